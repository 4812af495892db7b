// SPDX-License-Identifier: BSD-2-Clause
// The packets' key flag, which the host does not pass: which decoders read it, and that the rows
// of those codecs mark every packet key.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/md5.h>
}

#include "codecs/codec_rules.h"
#include "tests/support/decoded_file.h"

namespace {

enum class Flags { AsDemuxed, None, EveryPacketKey };

struct Decoded {
    AVCodecID codec_id = AV_CODEC_ID_NONE;
    std::vector<std::string> md5s;  // one for each picture, of its bytes as decoded
};

std::string md5_of(const AVFrame& frame) {
    const auto format = AVPixelFormat(frame.format);
    const int size = av_image_get_buffer_size(format, frame.width, frame.height, 1);
    if (size <= 0) return "";
    std::vector<uint8_t> bytes(size_t(size), 0);
    if (av_image_copy_to_buffer(bytes.data(), size, frame.data, frame.linesize, format, frame.width,
                                frame.height, 1) < 0)
        return "";
    uint8_t digest[16];
    av_md5_sum(digest, bytes.data(), size);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : digest) text += {kHex[byte >> 4], kHex[byte & 15]};
    return text;
}

// Every picture of the file, decoded as libavformat's users decode it, but for the flags.
Decoded decode_file(const std::string& path, Flags flags) {
    Decoded decoded;
    zorbit::testing::OpenedFile file = zorbit::testing::open_file(path);
    if (file.stream == nullptr) return decoded;
    decoded.codec_id = file.stream->codecpar->codec_id;
    zorbit::testing::decode_every_picture(
        file,
        [&](AVPacket& packet) {
            if (flags == Flags::None) packet.flags = 0;
            if (flags == Flags::EveryPacketKey) packet.flags = AV_PKT_FLAG_KEY;
        },
        [&](const AVFrame& frame) { decoded.md5s.push_back(md5_of(frame)); });
    return decoded;
}

std::string file_name(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// Whether any row of the codec marks its packets key, and whether all of them do.
struct Marking {
    bool any = false;
    bool all = true;
};

Marking rows_marking(AVCodecID codec_id) {
    Marking marking;
    for (const zorbit::CodecRules& rules : zorbit::all_codec_rules()) {
        if (rules.codec_id != codec_id) continue;
        marking.any = marking.any || rules.packets_are_whole_pictures;
        marking.all = marking.all && rules.packets_are_whole_pictures;
    }
    return marking;
}

// PNG takes a packet that is not marked key for a change to the previous picture, but under
// the tag MPNG. Every other codec of the clips, FFmpeg 5.1 to 9.0, ignores the flag.
const std::set<std::string> kDecodedOtherwiseUnmarked = {"png_rgba.mov"};

TEST(KeyFlag, ChangesThePicturesOfPngOnlyAndItsRowsMarkEveryPacket) {
    av_log_set_level(AV_LOG_QUIET);  // damage is the point, not news
    for (const std::string& path : zorbit::testing::every_fixture_stream()) {
        const std::string name = file_name(path);
        SCOPED_TRACE(name);
        const Decoded as_demuxed = decode_file(path, Flags::AsDemuxed);
        ASSERT_FALSE(as_demuxed.md5s.empty());
        const bool changed = decode_file(path, Flags::None).md5s != as_demuxed.md5s;
        EXPECT_EQ(changed, kDecodedOtherwiseUnmarked.count(name) == 1);
        if (changed) {
            EXPECT_TRUE(rows_marking(as_demuxed.codec_id).all);
        }
    }
}

// The rows that mark every packet key mark the key packets of files that store their own
// flags too, and those without them (MPNG): each of their clips decodes as libavformat gives it.
TEST(KeyFlag, MarkingEveryPacketOfTheRowsThatDoSoChangesNothing) {
    av_log_set_level(AV_LOG_QUIET);
    size_t marked = 0;
    for (const std::string& path : zorbit::testing::every_fixture_stream()) {
        SCOPED_TRACE(file_name(path));
        const Decoded as_demuxed = decode_file(path, Flags::AsDemuxed);
        if (!rows_marking(as_demuxed.codec_id).any) continue;
        ++marked;
        EXPECT_EQ(decode_file(path, Flags::EveryPacketKey).md5s, as_demuxed.md5s);
    }
    EXPECT_GE(marked, 2u);  // PNG in QuickTime and in AVI
}

}  // namespace
