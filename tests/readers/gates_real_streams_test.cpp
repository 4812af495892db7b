// SPDX-License-Identifier: BSD-2-Clause
// The codec rules' start gates over every packet of real clips, against the demuxer's
// key-frame flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "av1/obus.h"
#include "hevc/nal_units.h"
#include "host/input/demuxer.h"
#include "host/library/host_error.h"
#include "host/library/reference_decoder.h"
#include "plugin/codec_selection.h"
#include "readers/test_bytes.h"
#include "vp9/frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zorbit {
namespace {

using test_bytes::Bytes;

struct Clip {
    host::StreamDescription description;  // codec and codec-private bytes as the demuxer gives
    std::vector<Bytes> packets;
    std::vector<bool> key;  // AV_PKT_FLAG_KEY of each packet
};

Clip read_clip(const std::string& name) {
    av_log_set_level(AV_LOG_ERROR);
    host::Demuxer demuxer(std::string(ZORBIT_FIXTURE_DIR) + "/streams/" + name);
    Clip clip{demuxer.description(), {}, {}};
    for (host::Packet& packet : host::read_all_packets(demuxer)) {
        clip.packets.push_back(std::move(packet.data));
        clip.key.push_back(packet.keyframe);
    }
    return clip;
}

uint32_t size_of(const Bytes& bytes) {
    return static_cast<uint32_t>(bytes.size());
}

// Length-prefixed NAL units rewritten with 4-byte start codes.
Bytes to_annexb(const Bytes& packet, int nal_length_size) {
    Bytes out;
    size_t at = 0;
    while (at + nal_length_size <= packet.size()) {
        size_t unit = 0;
        for (int i = 0; i < nal_length_size; ++i) unit = unit << 8 | packet[at + i];
        at += nal_length_size;
        out.insert(out.end(), {0x00, 0x00, 0x00, 0x01});
        out.insert(out.end(), packet.begin() + at, packet.begin() + at + unit);
        at += unit;
    }
    return out;
}

// The gate of the row that the clip's description selects, fed with the facts that its
// codec-private bytes give.
bool gate(const Clip& clip, const Bytes& packet) {
    const host::StreamDescription& d = clip.description;
    const CodecRules* rules =
        select_codec(d.container_kind.c_str(), d.fourcc.c_str(), d.object_type);
    if (rules == nullptr) {
        ADD_FAILURE() << "no row answers to " << d.container_kind << " " << d.fourcc;
        return false;
    }
    const StreamFacts facts =
        plan_set_up(*rules, nullptr, d.codec_private.data(), size_of(d.codec_private)).facts;
    return starts_here(*rules, facts, packet.data(), size_of(packet));
}

struct DecodedFrom {
    int pictures = 0;
    bool first_is_key = false;
    bool error = false;
};

// A fresh libavcodec decoder fed from packet `first` to the end, as after a seek there.
DecodedFrom decode_from(const Clip& clip, size_t first) {
    DecodedFrom result;
    const auto count = [&result](const AVFrame& frame) {
#ifdef AV_FRAME_FLAG_KEY
        const bool key = (frame.flags & AV_FRAME_FLAG_KEY) != 0;
#else
        const bool key = frame.key_frame != 0;
#endif
        if (result.pictures++ == 0) result.first_is_key = key;
    };
    try {
        // Damage from missing references is an error.
        host::ReferenceDecoder decoder(clip.description, {.errors_are_fatal = true});
        for (size_t i = first; !result.error && i < clip.packets.size(); ++i) {
            // Without the demuxer's key flag: the key picture must be the decoder's own finding.
            result.error = !decoder.decode_frames(host::Packet{clip.packets[i], i, false}, count);
        }
        if (!result.error) result.error = !decoder.drain_frames(count);
    } catch (const host::HostError&) {
        result.error = true;  // no decoder, or it does not open
    }
    return result;
}

struct RealClip {
    const char* name;
    AVCodecID codec_id;
};

const RealClip kClips[] = {
    {"hevc_main_bframes_hvc1.mp4", AV_CODEC_ID_HEVC},
    {"hevc_main_bframes_hev1.mp4", AV_CODEC_ID_HEVC},
    {"hevc_main_bframes.mkv", AV_CODEC_ID_HEVC},
    {"hevc_main_bframes.hevc", AV_CODEC_ID_HEVC},
    {"hevc_main10.mp4", AV_CODEC_ID_HEVC},
    {"av1_8bit.mp4", AV_CODEC_ID_AV1},
    {"av1_10bit.mp4", AV_CODEC_ID_AV1},
    {"vp9_profile0_superframes.webm", AV_CODEC_ID_VP9},
    {"vp9_profile2.webm", AV_CODEC_ID_VP9},
    {"vp8.webm", AV_CODEC_ID_VP8},
};

// Every gate, fed what its clip's codec-private bytes say, passes exactly the packets that
// the demuxer flags as key.
TEST(GatesOnRealStreams, AnswerAsTheDemuxerFlags) {
    for (const RealClip& real : kClips) {
        SCOPED_TRACE(real.name);
        const Clip clip = read_clip(real.name);
        ASSERT_EQ(clip.description.codec_id, real.codec_id);
        ASSERT_FALSE(clip.packets.empty());
        for (size_t i = 0; i < clip.packets.size(); ++i) {
            EXPECT_EQ(gate(clip, clip.packets[i]), clip.key[i]) << "packet " << i;
        }
    }
}

// The other direction of the flag tests: from every packet that passes, libavcodec decodes
// to the end without an error (AV_EF_EXPLODE) and shows a key picture first. Started at
// any refused packet of these clips, it fails at least one of the three.
TEST(GatesOnRealStreams, LibavcodecStartsCleanlyAtEveryStartPoint) {
    for (const RealClip& real : kClips) {
        SCOPED_TRACE(real.name);
        const Clip clip = read_clip(real.name);
        ASSERT_FALSE(clip.packets.empty());
        int start_points = 0;
        for (size_t i = 0; i < clip.packets.size(); ++i) {
            if (!gate(clip, clip.packets[i])) continue;
            ++start_points;
            const DecodedFrom decoded = decode_from(clip, i);
            EXPECT_FALSE(decoded.error) << "from packet " << i;
            EXPECT_GT(decoded.pictures, 0) << "from packet " << i;
            EXPECT_TRUE(decoded.first_is_key) << "from packet " << i;
        }
        // Each clip has a second key picture, so a start in mid-stream is tried too.
        EXPECT_GE(start_points, 2);
    }
}

// hvcC gives the length size, and the same packets rewritten as Annex B pass alike.
TEST(GatesOnRealStreams, HevcAnswersAlikeInBothPacketForms) {
    struct Case {
        const char* name;
        int nal_length_size;  // what hvcC says; 0 for Annex B
    };
    const Case cases[] = {
        {"hevc_main_bframes_hvc1.mp4", 4},
        {"hevc_main_bframes_hev1.mp4", 4},
        {"hevc_main_bframes.mkv", 4},
        {"hevc_main_bframes.hevc", 0},
        {"hevc_main10.mp4", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Clip clip = read_clip(c.name);
        ASSERT_EQ(clip.description.codec_id, AV_CODEC_ID_HEVC);
        ASSERT_FALSE(clip.packets.empty());
        const int nal_length_size = hevc::nal_length_size_from_hvcc(
            clip.description.codec_private.data(), size_of(clip.description.codec_private));
        EXPECT_EQ(nal_length_size, c.nal_length_size);
        if (nal_length_size == 0) continue;
        for (size_t i = 0; i < clip.packets.size(); ++i) {
            const Bytes annexb = to_annexb(clip.packets[i], nal_length_size);
            EXPECT_EQ(hevc::is_start_point(annexb.data(), size_of(annexb), 0), clip.key[i])
                << "packet " << i << " as Annex B";
        }
    }
}

TEST(GatesOnRealStreams, Av1CodecPrivateBytesSayNoReducedStillPictureHeader) {
    for (const char* name : {"av1_8bit.mp4", "av1_10bit.mp4"}) {
        SCOPED_TRACE(name);
        const Clip clip = read_clip(name);
        ASSERT_EQ(clip.description.codec_id, AV_CODEC_ID_AV1);
        EXPECT_FALSE(av1::reduced_still_picture_header_from_av1c(
            clip.description.codec_private.data(), size_of(clip.description.codec_private)));
    }
}

TEST(GatesOnRealStreams, Av1KeyFrameWithItsSequenceHeaderOnlyInTheCodecPrivateBytes) {
    const Clip clip = read_clip("av1_8bit.mp4");
    ASSERT_FALSE(clip.packets.empty());
    const Bytes& key = clip.packets[0];
    // libaom's key temporal unit opens with the sequence header OBU: type 1, a size field,
    // and a size below 128.
    ASSERT_GE(key.size(), 2u);
    ASSERT_EQ(key[0], 0x0A);
    const Bytes without(key.begin() + 2 + key[1], key.end());
    EXPECT_TRUE(av1::is_start_point(without.data(), size_of(without), false));
}

// The clips hold superframes, whose first frame the gate reads.
TEST(GatesOnRealStreams, Vp9SuperframesGiveTheirFirstFrame) {
    for (const char* name : {"vp9_profile0_superframes.webm", "vp9_profile2.webm"}) {
        SCOPED_TRACE(name);
        const Clip clip = read_clip(name);
        ASSERT_EQ(clip.description.codec_id, AV_CODEC_ID_VP9);
        ASSERT_FALSE(clip.packets.empty());
        int superframes = 0;
        for (size_t i = 0; i < clip.packets.size(); ++i) {
            const Bytes& packet = clip.packets[i];
            const uint32_t first = vp9::first_frame_size(packet.data(), size_of(packet));
            EXPECT_NE(first, 0u) << "packet " << i;
            if (first < packet.size()) ++superframes;
        }
        EXPECT_GT(superframes, 0);
    }
}

}  // namespace
}  // namespace zorbit
