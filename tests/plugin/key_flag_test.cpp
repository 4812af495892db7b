// SPDX-License-Identifier: BSD-2-Clause
// The packets' key flag, which the host does not pass: which decoders read it, and that the rows
// of those codecs mark every packet key.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/md5.h>
}

#include "codecs/codec_rules.h"
#include "host/library/av_owners.h"

namespace {

using zorbit::host::CodecContextPtr;
using zorbit::host::FormatContextPtr;
using zorbit::host::FramePtr;
using zorbit::host::PacketPtr;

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
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return decoded;
    FormatContextPtr format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return decoded;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return decoded;
    const AVCodecParameters& parameters = *format->streams[index]->codecpar;
    decoded.codec_id = parameters.codec_id;
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    CodecContextPtr context(avcodec_alloc_context3(codec));
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (codec == nullptr || !context || !frame || !packet ||
        avcodec_parameters_to_context(context.get(), &parameters) < 0)
        return decoded;
    context->thread_count = 1;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return decoded;
    const auto receive = [&] {
        while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
            decoded.md5s.push_back(md5_of(*frame));
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == index) {
            if (flags == Flags::None) packet->flags = 0;
            if (flags == Flags::EveryPacketKey) packet->flags = AV_PKT_FLAG_KEY;
            avcodec_send_packet(context.get(), packet.get());
            receive();
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(context.get(), nullptr);
    receive();
    return decoded;
}

std::vector<std::string> every_clip() {
    std::vector<std::string> paths;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ZORBIT_FIXTURE_DIR) + "/streams"))
        paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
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
    for (const std::string& path : every_clip()) {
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
    for (const std::string& path : every_clip()) {
        SCOPED_TRACE(file_name(path));
        const Decoded as_demuxed = decode_file(path, Flags::AsDemuxed);
        if (!rows_marking(as_demuxed.codec_id).any) continue;
        ++marked;
        EXPECT_EQ(decode_file(path, Flags::EveryPacketKey).md5s, as_demuxed.md5s);
    }
    EXPECT_GE(marked, 2u);  // PNG in QuickTime and in AVI
}

}  // namespace
