// Picture sizes read from real encoded streams, checked against what libavcodec decodes from them.
#include <gtest/gtest.h>

#include <string>

#include "h264/sps.h"
#include "mpeg4/headers.h"
#include "readers/test_bytes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace zorbit {
namespace {

struct CodedSize {
    int width = 0;
    int height = 0;
};

// libavcodec's coded size after decoding the first picture: for H.264 whole
// macroblocks before cropping, for MPEG-4 Visual the VOL's own width and height.
CodedSize libavcodec_coded_size(const std::string& name) {
    const std::string path = std::string(ZORBIT_FIXTURE_DIR) + "/headers/" + name;
    CodedSize size;
    // Raw streams carry no signature to probe, so the demuxer is named from the extension.
    const bool is_h264 = name.size() > 5 && name.compare(name.size() - 5, 5, ".h264") == 0;
    const AVInputFormat* input = av_find_input_format(is_h264 ? "h264" : "m4v");
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), input, nullptr) < 0) return size;
    AVCodecContext* context = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream >= 0 && (context = avcodec_alloc_context3(codec)) != nullptr &&
        avcodec_parameters_to_context(context, format->streams[stream]->codecpar) >= 0 &&
        avcodec_open2(context, codec, nullptr) >= 0) {
        bool got = false;
        while (!got && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream) avcodec_send_packet(context, packet);
            av_packet_unref(packet);
            got = avcodec_receive_frame(context, frame) == 0;
        }
        if (!got) {
            avcodec_send_packet(context, nullptr);
            got = avcodec_receive_frame(context, frame) == 0;
        }
        if (got) size = {context->coded_width, context->coded_height};
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return size;
}

TEST(RealStreams, SpsPictureSizeMatchesLibavcodec) {
    struct Case {
        const char* name;
        int32_t width, height;  // what the encoder was asked for, coded in whole macroblocks
    };
    const Case cases[] = {
        {"high_1920x1080.h264", 1920, 1088},
        {"high_sps_lists_1920x1080.h264", 1920, 1088},
        {"high10_320x240.h264", 320, 240},
        {"high444_352x288.h264", 352, 288},
        {"high444_sps_lists_352x288.h264", 352, 288},
        {"high_cqm_jvt_640x360.h264", 640, 368},
        {"main_interlaced_1280x720.h264", 1280, 736},
    };
    for (const Case& c : cases) {
        const test_bytes::Bytes stream = test_bytes::read_fixture(c.name);
        ASSERT_FALSE(stream.empty()) << c.name;
        const auto size =
            h264::find_sps_picture_size(stream.data(), static_cast<uint32_t>(stream.size()));
        ASSERT_TRUE(size.has_value()) << c.name;
        const CodedSize reference = libavcodec_coded_size(c.name);
        EXPECT_EQ(size->width, reference.width) << c.name;
        EXPECT_EQ(size->height, reference.height) << c.name;
        EXPECT_EQ(size->width, c.width) << c.name;
        EXPECT_EQ(size->height, c.height) << c.name;
    }
}

TEST(RealStreams, VolPictureSizeMatchesLibavcodec) {
    struct Case {
        const char* name;
        uint16_t width, height;
        uint16_t resolution;
        uint8_t aspect_ratio_info, par_width, par_height;
    };
    const Case cases[] = {
        {"mpeg4_352x288.m4v", 352, 288, 25, 1, 0, 0},
        {"mpeg4_bf_par_322x242.m4v", 322, 242, 30000, 15, 7, 5},  // 7:5 is no table entry
        {"xvid_640x480.m4v", 640, 480, 25, 15, 1, 1},  // Xvid writes even 1:1 as extended PAR
    };
    for (const Case& c : cases) {
        const test_bytes::Bytes stream = test_bytes::read_fixture(c.name);
        ASSERT_FALSE(stream.empty()) << c.name;
        const auto length = static_cast<uint32_t>(stream.size());
        const uint8_t* vol = mpeg4::find_vol_start(stream.data(), length);
        ASSERT_NE(vol, nullptr) << c.name;
        mpeg4::VolHeader_t header{};
        const auto from_vol = static_cast<uint32_t>(stream.data() + length - vol);
        ASSERT_TRUE(mpeg4::parse_vol_header(vol, from_vol, header)) << c.name;
        const CodedSize reference = libavcodec_coded_size(c.name);
        EXPECT_EQ(header.video_object_layer_width, reference.width) << c.name;
        EXPECT_EQ(header.video_object_layer_height, reference.height) << c.name;
        EXPECT_EQ(header.video_object_layer_width, c.width) << c.name;
        EXPECT_EQ(header.video_object_layer_height, c.height) << c.name;
        EXPECT_EQ(header.vop_time_increment_resolution, c.resolution) << c.name;
        EXPECT_EQ(header.aspect_ratio_info, c.aspect_ratio_info) << c.name;
        EXPECT_EQ(header.par_width, c.par_width) << c.name;
        EXPECT_EQ(header.par_height, c.par_height) << c.name;

        // The first picture of each stream is intra-coded.
        const uint8_t* vop = mpeg4::find_vop_start(stream.data(), length);
        ASSERT_NE(vop, nullptr) << c.name;
        EXPECT_EQ(mpeg4::vop_frame_type(vop, static_cast<uint32_t>(stream.data() + length - vop)),
                  mpeg4::kVopTypeI)
            << c.name;
    }
}

}  // namespace
}  // namespace zorbit
