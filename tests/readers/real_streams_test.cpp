// SPDX-License-Identifier: BSD-2-Clause
// Picture sizes read from real encoded streams, checked against what libavcodec decodes from them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "h264/sps.h"
#include "host/input/demuxer.h"
#include "host/library/reference_decoder.h"
#include "mpeg4/headers.h"
#include "readers/test_bytes.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zorbit {
namespace {

// libavcodec's coded size after decoding the first picture: for H.264 whole
// macroblocks before cropping, for MPEG-4 Visual the VOL's own width and height.
FrameSize_t libavcodec_coded_size(const std::string& name) {
    av_log_set_level(AV_LOG_ERROR);
    host::Demuxer demuxer(std::string(ZORBIT_FIXTURE_DIR) + "/headers/" + name);
    // The codec alone: the plug-in's set-up would size the context with the readers under test.
    host::StreamDescription codec_only;
    codec_only.codec_id = demuxer.description().codec_id;
    host::ReferenceDecoder decoder(codec_only);
    std::optional<FrameSize_t> size;
    const auto first_picture = [&](const AVFrame&) {
        if (!size) size = decoder.coded_size();
    };
    host::Packet packet;
    while (!size && demuxer.read_packet(packet)) decoder.decode_frames(packet, first_picture);
    if (!size) decoder.drain_frames(first_picture);
    return size.value_or(FrameSize_t{0, 0});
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
        const FrameSize_t reference = libavcodec_coded_size(c.name);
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
    // clang-format off
    const Case cases[] = {
        {.name = "mpeg4_352x288.m4v", .width = 352, .height = 288, .resolution = 25,
         .aspect_ratio_info = 1, .par_width = 0, .par_height = 0},
        // 7:5 is no table entry.
        {.name = "mpeg4_bf_par_322x242.m4v", .width = 322, .height = 242, .resolution = 30000,
         .aspect_ratio_info = 15, .par_width = 7, .par_height = 5},
        // Xvid writes even 1:1 as an extended PAR.
        {.name = "xvid_640x480.m4v", .width = 640, .height = 480, .resolution = 25,
         .aspect_ratio_info = 15, .par_width = 1, .par_height = 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        const test_bytes::Bytes stream = test_bytes::read_fixture(c.name);
        ASSERT_FALSE(stream.empty()) << c.name;
        const auto length = static_cast<uint32_t>(stream.size());
        const uint8_t* vol = mpeg4::find_vol_start(stream.data(), length);
        ASSERT_NE(vol, nullptr) << c.name;
        mpeg4::VolHeader_t header{};
        const auto from_vol = static_cast<uint32_t>(stream.data() + length - vol);
        ASSERT_TRUE(mpeg4::parse_vol_header(vol, from_vol, header)) << c.name;
        const FrameSize_t reference = libavcodec_coded_size(c.name);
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
