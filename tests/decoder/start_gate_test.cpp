// SPDX-License-Identifier: BSD-2-Clause
// The start gate: which packets may start decoding, asked directly and through decode.
#include <gtest/gtest.h>

#include "tests/support/loaded_plugin.h"
#include "tests/support/recording_host.h"

namespace zorbit::testing {
namespace {

using Bytes = std::vector<uint8_t>;

struct GateCase {
    const char* name;
    const char* fixture;  // the stream whose instance is asked
    Bytes packet;
    int32_t expected;
};

void PrintTo(const GateCase& c, std::ostream* os) {
    *os << c.name;
}

const char kH264[] = "h264_gop8_bframes.mp4";
const char kMpeg4[] = "mpeg4_bframes_gop8.mp4";
const char kMpeg2[] = "mpeg2_bframes_gop8.mpg";

const GateCase kHandMade[] = {
    {"h264_aud_then_sps",
     kH264,
     {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0,                           // access unit delimiter
      0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0xC0, 0x0B, 0xDA, 0x0B},  // SPS
     1},
    {"h264_sei_then_idr",
     kH264,
     {0x00, 0x00, 0x01, 0x06, 0x05, 0x01, 0xFF, 0x80,  // SEI
      0x00, 0x00, 0x01, 0x65, 0x88, 0x84, 0x00},       // IDR slice
     1},
    {"h264_pps_then_idr",
     kH264,
     {0x00, 0x00, 0x01, 0x68, 0xCE, 0x3C, 0x80,   // PPS
      0x00, 0x00, 0x01, 0x65, 0x88, 0x84, 0x00},  // IDR slice
     1},
    {"h264_non_idr_slice_before_sps",
     kH264,
     {0x00, 0x00, 0x01, 0x41, 0x9A, 0x02, 0x03,                     // non-IDR slice
      0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0xC0, 0x0B, 0xDA, 0x0B},  // SPS comes too late
     0},
    {"h264_pps_alone", kH264, {0x00, 0x00, 0x01, 0x68, 0xCE, 0x3C, 0x80}, 0},
    {"h264_three_bytes", kH264, {0x00, 0x00, 0x01}, 0},
    {"h264_four_byte_start_code_without_header", kH264, {0x00, 0x00, 0x00, 0x01}, 0},
    {"h264_idr_header_is_the_last_byte", kH264, {0x00, 0x00, 0x01, 0x65}, 1},
    // The 01 of the second start code has only two bytes behind it: not reported.
    {"h264_idr_too_close_to_the_end",
     kH264,
     {0x00, 0x00, 0x01, 0x09, 0xF0, 0x00, 0x00, 0x01, 0x65, 0xAA},
     0},
    {"h264_empty", kH264, {}, 0},
    {"mpeg4_i_vop", kMpeg4, {0x00, 0x00, 0x01, 0xB6, 0x10, 0x00}, 1},
    {"mpeg4_p_vop", kMpeg4, {0x00, 0x00, 0x01, 0xB6, 0x50, 0x00}, 0},
    {"mpeg4_b_vop", kMpeg4, {0x00, 0x00, 0x01, 0xB6, 0x90, 0x00}, 0},
    {"mpeg4_s_vop", kMpeg4, {0x00, 0x00, 0x01, 0xB6, 0xD0, 0x00}, 0},
    {"mpeg4_group_of_vop_then_i_vop",
     kMpeg4,
     {0x00, 0x00, 0x01, 0xB3, 0x00, 0x10, 0x07,  // group_of_vop header
      0x00, 0x00, 0x01, 0xB6, 0x10, 0x00},       // I-VOP
     1},
    {"mpeg4_p_then_i_in_one_packet",
     kMpeg4,
     {0x00, 0x00, 0x01, 0xB6, 0x50, 0x00, 0x00, 0x00, 0x01, 0xB6, 0x10, 0x00},
     0},
    {"mpeg4_vop_start_code_alone", kMpeg4, {0x00, 0x00, 0x01, 0xB6}, 0},
    {"mpeg4_no_vop", kMpeg4, {0x00, 0x00, 0x01, 0xB3, 0x00, 0x10, 0x07}, 0},
    {"other_codecs_take_anything", kMpeg2, {0xDE, 0xAD}, 1},
    {"other_codecs_take_empty_packets", kMpeg2, {}, 1},
};

class StartGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(StartGate, AnswersForThePacket) {
    const GateCase& c = GetParam();
    const FixtureStream stream = load_fixture(c.fixture);
    RecordingHost host;
    DecoderInstance_t* instance = create_for(stream.description, host.callbacks(), host.handle());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(loaded_plugin().is_start_point(instance, c.packet.data(), uint32_t(c.packet.size()),
                                             -12345),
              c.expected);
    loaded_plugin().destroy(instance);
}

INSTANTIATE_TEST_SUITE_P(HandMade, StartGate, ::testing::ValuesIn(kHandMade),
                         [](const auto& info) { return std::string(info.param.name); });

// Packets cut from real streams: only key packets may start decoding, and a
// stream fed from a non-key packet on decodes exactly as libavcodec does from
// the next key packet, whatever was refused before it.
class RealStreamGate : public ::testing::TestWithParam<const char*> {};

TEST_P(RealStreamGate, RefusedPacketsNeverReachTheDecoder) {
    const FixtureStream stream = load_fixture(GetParam());
    RecordingHost host;
    DecoderInstance_t* instance = create_for(stream.description, host.callbacks(), host.handle());
    ASSERT_NE(instance, nullptr);
    size_t first_key = stream.packets.size();
    for (size_t i = 1; i < stream.packets.size(); ++i) {
        const host::Packet& packet = stream.packets[i];
        const bool starts = loaded_plugin().is_start_point(instance, packet.data.data(),
                                                           uint32_t(packet.data.size()), 0) == 1;
        EXPECT_EQ(starts, packet.keyframe) << "packet " << i;
        if (starts && first_key == stream.packets.size()) first_key = i;
    }
    ASSERT_LT(first_key, stream.packets.size());

    for (size_t i = 1; i < stream.packets.size(); ++i) decode(host, instance, stream.packets[i]);
    loaded_plugin().destroy(instance);

    EXPECT_EQ(host.md5s(), last_picture_md5s(stream.description, stream.packets, first_key));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealStreamGate, ::testing::Values(kH264, kMpeg4));

}  // namespace
}  // namespace zorbit::testing
