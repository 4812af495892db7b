// SPDX-License-Identifier: BSD-2-Clause
// Which decoders keep every sample within its format's depth, even on damaged packets: the rows
// that say so skip the depth check before the fast conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include "codecs/codec_rules.h"
#include "tests/support/decoded_file.h"

namespace {

// Whether the picture is planar, of 9 to 15 bits, and has a sample of its first three
// components at or past 1 << depth.
bool deep(const AVFrame& frame) {
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    return layout != nullptr && (layout->flags & AV_PIX_FMT_FLAG_PLANAR) &&
           !(layout->flags & AV_PIX_FMT_FLAG_BE) && layout->nb_components >= 3 &&
           layout->comp[0].depth > 8 && layout->comp[0].depth < 16;
}

bool has_sample_past_depth(const AVFrame& frame) {
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    for (int component = 0; component < 3; ++component) {
        const AVComponentDescriptor& c = layout->comp[component];
        const bool subsampled = component > 0 && !(layout->flags & AV_PIX_FMT_FLAG_RGB);
        const int width =
            subsampled ? AV_CEIL_RSHIFT(frame.width, layout->log2_chroma_w) : frame.width;
        const int height =
            subsampled ? AV_CEIL_RSHIFT(frame.height, layout->log2_chroma_h) : frame.height;
        for (int row = 0; row < height; ++row) {
            const auto* samples = reinterpret_cast<const uint16_t*>(
                frame.data[c.plane] + ptrdiff_t(row) * frame.linesize[c.plane]);
            if (std::any_of(samples, samples + width,
                            [&](uint16_t sample) { return sample >> c.depth != 0; }))
                return true;
        }
    }
    return false;
}

struct Decoded {
    AVCodecID codec_id = AV_CODEC_ID_NONE;
    int deep_pictures = 0;
    int pictures_past_depth = 0;
};

// Every packet after the first with one bit in every 64 bytes flipped at random (none with
// seed 0), through libavcodec as libavformat's users set it up.
Decoded decode_damaged(const std::string& path, uint32_t seed) {
    Decoded decoded;
    zorbit::testing::OpenedFile file = zorbit::testing::open_file(path);
    if (file.stream == nullptr) return decoded;
    decoded.codec_id = file.stream->codecpar->codec_id;
    std::mt19937 random(seed);
    bool first = true;
    zorbit::testing::decode_every_picture(
        file,
        [&](AVPacket& packet) {
            if (first || seed == 0 || packet.size <= 0) {
                first = false;
                return;
            }
            if (av_packet_make_writable(&packet) < 0) return;
            for (int flips = packet.size / 64 + 1; flips > 0; --flips)
                packet.data[random() % unsigned(packet.size)] ^= uint8_t(1u << (random() % 8));
        },
        [&](const AVFrame& frame) {
            if (!deep(frame)) return;
            ++decoded.deep_pictures;
            if (has_sample_past_depth(frame)) ++decoded.pictures_past_depth;
        });
    return decoded;
}

bool row_keeps_depth(AVCodecID codec_id) {
    for (const zorbit::CodecRules& rules : zorbit::all_codec_rules())
        if (rules.codec_id == codec_id && rules.keeps_samples_within_depth) return true;
    return false;
}

TEST(SampleDepth, DecodersTheRowsTrustStayWithinTheDepthOnDamagedPackets) {
    av_log_set_level(AV_LOG_QUIET);  // damage is the point, not news
    std::set<AVCodecID> trusted_with_deep_clips;
    bool some_clip_past_depth = false;
    for (const std::string& path : zorbit::testing::every_fixture_stream()) {
        SCOPED_TRACE(path.substr(path.rfind('/') + 1));
        for (uint32_t seed = 0; seed < 16; ++seed) {
            const Decoded decoded = decode_damaged(path, seed);
            if (decoded.deep_pictures == 0) continue;
            some_clip_past_depth = some_clip_past_depth || decoded.pictures_past_depth > 0;
            if (!row_keeps_depth(decoded.codec_id)) continue;
            trusted_with_deep_clips.insert(decoded.codec_id);
            EXPECT_EQ(decoded.pictures_past_depth, 0) << "seed " << seed;
        }
    }
    // Every trusted row is held to a deep clip of its codec, and the check above can fail.
    for (const zorbit::CodecRules& rules : zorbit::all_codec_rules()) {
        if (rules.keeps_samples_within_depth) {
            EXPECT_EQ(trusted_with_deep_clips.count(rules.codec_id), 1u) << rules.name;
        }
    }
    EXPECT_TRUE(some_clip_past_depth);
}

}  // namespace
