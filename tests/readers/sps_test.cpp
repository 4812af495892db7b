// SPDX-License-Identifier: BSD-2-Clause
// Sequence parameter set parsing, the High-profile fields included, and the search for the first
// good SPS.
#include "h264/sps.h"

#include <gtest/gtest.h>

#include <vector>

#include "readers/test_bytes.h"

namespace zorbit::h264 {
namespace {

using test_bytes::BitWriter;
using test_bytes::Bytes;
using test_bytes::concat;

// Both constants include the 0x67 header byte, so a test appends just the payload. As that byte is
// not zero, escaped_rbsp can start counting zeros at the payload without missing a run that began
// before it.
const Bytes kStartCode4 = {0x00, 0x00, 0x00, 0x01, 0x67};  // 4-byte start code, SPS header
const Bytes kStartCode3 = {0x00, 0x00, 0x01, 0x67};        // 3-byte start code, SPS header

// Baseline 176x144, pic_order_cnt_type 2.
const Bytes kSps176x144 = {0x00, 0x00, 0x00, 0x01, 0x67,  // start code, NAL header
                           0x42,                          // profile_idc 66
                           0xC0,                          // constraint flags
                           0x0B,                          // level_idc 11
                           0xDA, 0x0B, 0x13, 0x90};  // ids, poc type 2, 11 x 9 MBs, frame_mbs_only
// Main 720x576 interlaced, pic_order_cnt_type 0.
const Bytes kSps720x576 = {0x00, 0x00, 0x01, 0x67,         // start code, NAL header
                           0x4D,                           // profile_idc 77
                           0x40,                           // constraint flags
                           0x1E,                           // level_idc 30
                           0xED, 0x01, 0x68, 0x48, 0x90};  // poc type 0, 45 x 18 map units, fields

// The structure is reset before the parse, so a field the stream leaves out cannot show a value
// from an earlier call or from uninitialised memory. The callers declare their SpsInfo_t without
// an initializer and rely on this.
int parse(const Bytes& bytes, SpsInfo_t& sps) {
    sps = SpsInfo_t{};
    return parse_sps(bytes.data(), static_cast<uint32_t>(bytes.size()), sps);
}

TEST(ParseSps, Examples) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint8_t profile_idc, level_idc;
        uint32_t pic_order_cnt_type, log2_max_pic_order_cnt_lsb_minus4;
        uint8_t frame_mbs_only_flag;
        int32_t width, height;
    };
    // Sizes come from macroblock counts times 16: 11 x 9 gives 176x144. With frame_mbs_only_flag 0
    // a map unit row covers both fields, so 18 rows give 18 * 16 * 2 = 576. In the emulation
    // prevention case the 0x03 has to be dropped before the bits are read; otherwise it would be
    // taken for the start of seq_parameter_set_id and every later field would shift by eight bits.
    const Case cases[] = {
        {.name = "Baseline, 4-byte start code",
         .bytes = kSps176x144,
         .profile_idc = 66,
         .level_idc = 11,
         .pic_order_cnt_type = 2,
         .log2_max_pic_order_cnt_lsb_minus4 = 0,
         .frame_mbs_only_flag = 1,
         .width = 176,
         .height = 144},
        {.name = "Main, interlaced: height counts both fields",
         .bytes = kSps720x576,
         .profile_idc = 77,
         .level_idc = 30,
         .pic_order_cnt_type = 0,
         .log2_max_pic_order_cnt_lsb_minus4 = 2,
         .frame_mbs_only_flag = 0,
         .width = 720,
         .height = 576},
        {.name = "emulation prevention inside the payload",
         .bytes = {0x00, 0x00, 0x01, 0x67,   // start code, NAL header
                   0x42,                     // profile_idc 66
                   0x00, 0x00, 0x03,         // constraint flags 00, level_idc 00, emulation
                                             // prevention
                   0xDA, 0x0B, 0x13, 0x90},  // as in the 176x144 SPS
         .profile_idc = 66,
         .level_idc = 0,
         .pic_order_cnt_type = 2,
         .log2_max_pic_order_cnt_lsb_minus4 = 0,
         .frame_mbs_only_flag = 1,
         .width = 176,
         .height = 144},
    };
    for (const Case& c : cases) {
        SpsInfo_t sps;
        // ASSERT leaves the whole test at the first case that does not parse, since the fields
        // checked below mean nothing after a failure.
        ASSERT_EQ(parse(c.bytes, sps), 0) << c.name;
        EXPECT_EQ(sps.profile_idc, c.profile_idc) << c.name;
        EXPECT_EQ(sps.level_idc, c.level_idc) << c.name;
        // None of these profiles carries chroma_format_idc in the stream, so the parser has to
        // supply 1 (4:2:0) by itself.
        EXPECT_EQ(sps.chroma_format_idc, 1u) << c.name;
        EXPECT_EQ(sps.log2_max_frame_num_minus4, 0u) << c.name;
        EXPECT_EQ(sps.pic_order_cnt_type, c.pic_order_cnt_type) << c.name;
        EXPECT_EQ(sps.log2_max_pic_order_cnt_lsb_minus4, c.log2_max_pic_order_cnt_lsb_minus4)
            << c.name;
        EXPECT_EQ(sps.frame_mbs_only_flag, c.frame_mbs_only_flag) << c.name;
        EXPECT_EQ(sps.width, c.width) << c.name;
        EXPECT_EQ(sps.height, c.height) << c.name;
    }
}

TEST(ParseSps, Failures) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The first case stops on an exact field boundary: 0xDA 0x0B holds 1 + 1 + 3 + 3 + 1 + 7 = 16
    // bits, the last seven being the width, so the height has no bits at all. In the case with 32
    // leading zeros the code needs 32 + 33 = 65 bits and 72 are there, so the code itself is not
    // cut off.
    const Case cases[] = {
        {"cut short after the width", {0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0xC0, 0x0B, 0xDA, 0x0B}},
        {"header with nothing behind it", {0x00, 0x00, 0x00, 0x01, 0x67}},
        {"3-byte header with nothing behind it", {0x00, 0x00, 0x01, 0x67}},
        {"seq_parameter_set_id with 32 leading zeros",
         {0x00, 0x00, 0x01, 0x67, 0x42, 0xC0, 0x0B,  // start code, header, profile, flags, level
          0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"profile_idc only", {0x00, 0x00, 0x01, 0x67, 0x42}},
    };
    for (const Case& c : cases) {
        SpsInfo_t sps;
        EXPECT_EQ(parse(c.bytes, sps), -1) << c.name;
    }
}

TEST(ParseSps, PicOrderCntType1WithItsCycle) {
    const Bytes bytes = {0x00, 0x00, 0x01, 0x67,  // start code, NAL header
                         0x4D,                    // profile_idc 77
                         0x00,                    // constraint flags
                         0x1E,                    // level_idc 30
                         // ids, poc type 1, always_zero 1, offsets -3 and 5, a cycle of
                         // two (7, -1), then 20 x 15 MBs, frame_mbs_only
                         0xD4, 0xE2, 0x98, 0xE6, 0x81, 0x41, 0xF9};
    SpsInfo_t sps;
    ASSERT_EQ(parse(bytes, sps), 0);
    EXPECT_EQ(sps.pic_order_cnt_type, 1u);
    EXPECT_EQ(sps.delta_pic_order_always_zero_flag, 1);
    // Signed values travel as unsigned codes, odd for positive and even for zero or negative. Here
    // 00111 is code 6, giving -3, and 0001010 is code 9, giving 5, so both signs are covered.
    EXPECT_EQ(sps.offset_for_non_ref_pic, -3);
    EXPECT_EQ(sps.offset_for_top_to_bottom_field, 5);
    EXPECT_EQ(sps.num_ref_frames_in_pic_order_cnt_cycle, 2u);
    EXPECT_EQ(sps.offset_for_ref_frame[0], 7);
    EXPECT_EQ(sps.offset_for_ref_frame[1], -1);
    // The size comes after the cycle, so a right width also shows that both cycle entries were
    // consumed with their exact bit lengths.
    EXPECT_EQ(sps.width, 320);
    EXPECT_EQ(sps.height, 240);
}

// Everything after seq_parameter_set_id that every profile shares, for a 1280x720 frame.
void write_common_tail(BitWriter& w, uint32_t pic_order_cnt_type = 2) {
    // This stops before the offsets and cycle of pic_order_cnt_type 1, which a caller passing 1
    // must write next. In every case write_size has to come last, because the size follows the
    // picture order fields in the stream.
    w.ue(0);                               // log2_max_frame_num_minus4
    w.ue(pic_order_cnt_type);              // pic_order_cnt_type
    // The value 4 differs from 0 on purpose of the check in HighProfileFields: it is the first
    // non-zero field behind the scaling lists, so it comes out wrong if a list is read with too
    // many or too few bits.
    if (pic_order_cnt_type == 0) w.ue(4);  // log2_max_pic_order_cnt_lsb_minus4
}

// The macroblock counts are 80 and 45, and 80 * 16 = 1280, 45 * 16 = 720. No cropping or VUI flags
// are written, so the bit after these fields is already the stop bit that escaped_rbsp adds. A
// test that needs later fields must write them after this call.
void write_size(BitWriter& w) {
    w.ue(1);       // num_ref_frames
    w.bits(1, 0);  // gaps_in_frame_num_value_allowed_flag
    w.ue(79);      // pic_width_in_mbs_minus1: 1280
    w.ue(44);      // pic_height_in_map_units_minus1: 720
    w.bits(1, 1);  // frame_mbs_only_flag
    w.bits(1, 1);  // direct_8x8_inference_flag, not read
}

TEST(ParseSps, CycleLongerThan256KeepsTheLastValueInEntry255) {
    BitWriter w;
    w.bits(8, 77);  // profile_idc
    w.bits(8, 0);   // constraint flags
    w.bits(8, 30);  // level_idc
    w.ue(0);        // seq_parameter_set_id
    write_common_tail(w, 1);
    w.bits(1, 0);  // delta_pic_order_always_zero_flag
    w.se(-1);      // offset_for_non_ref_pic
    w.se(0);       // offset_for_top_to_bottom_field
    w.ue(300);     // num_ref_frames_in_pic_order_cnt_cycle
    // Entries run from -150 to 148 and each differs from its neighbours, so a value stored at the
    // wrong index is noticed.
    for (int i = 0; i < 299; ++i) w.se(i - 150);
    w.se(32768);  // the 300th: only its low 16 bits are kept
    write_size(w);
    SpsInfo_t sps;
    ASSERT_EQ(parse(concat({kStartCode3, w.escaped_rbsp()}), sps), 0);
    EXPECT_EQ(sps.num_ref_frames_in_pic_order_cnt_cycle, 300u);
    // The loop ends before entry 255 because that entry is shared: the values with index 255 to
    // 299 all land there and each overwrites the one before. Entry 254 still holds its own value,
    // 104.
    for (int i = 0; i < 255; ++i) ASSERT_EQ(sps.offset_for_ref_frame[i], i - 150) << i;
    // 32768 is 0x8000, and its low 16 bits read as a signed number are -32768.
    EXPECT_EQ(sps.offset_for_ref_frame[255], -32768);
    // The size is right only if all 300 codes were read, including those that no longer have an
    // entry of their own.
    EXPECT_EQ(sps.width, 1280);
    EXPECT_EQ(sps.height, 720);
}

TEST(ParseSps, CycleCountBeyondTheDataFails) {
    BitWriter w;
    w.bits(24, 0x4D001E);  // profile_idc 77, constraint flags, level_idc 30
    w.ue(0);               // seq_parameter_set_id
    write_common_tail(w, 1);
    w.bits(1, 1);      // delta_pic_order_always_zero_flag
    w.se(0);           // offset_for_non_ref_pic
    w.se(0);           // offset_for_top_to_bottom_field
    // This code has 31 leading zeros, one fewer than the seq_parameter_set_id that fails in the
    // Failures test, so the count itself is readable. As a signed 32-bit number it would be -16.
    // Just the size fields follow, so the parse has to give up when the bits run out.
    w.ue(0xFFFFFFF0);  // num_ref_frames_in_pic_order_cnt_cycle
    write_size(w);
    SpsInfo_t sps;
    EXPECT_EQ(parse(concat({kStartCode3, w.escaped_rbsp()}), sps), -1);
}

// delta_scale values, written one after another; parsing stops where next_scale reaches 0.
using ScalingList = std::vector<int>;

// Each list starts from a scale of 8, and each delta is added to the last scale modulo 256. The
// writer emits exactly the deltas given, so a list must either fill its 16 or 64 entries or end on
// the delta that gives 0. Otherwise the parser would take the fields behind it for more deltas.
const ScalingList kFull16(16, 1);  // next_scale 9, 10, ..., 24: all 16 entries
// Sixty-four deltas fit only an 8x8 list, which means index 6 or higher. At index 0 to 5 the
// parser would stop after 16 and read the rest as other fields.
const ScalingList kFull64 = [] {
    ScalingList list;
    for (int j = 0; j < 64; ++j) list.push_back(j % 2 == 0 ? 1 : -1);  // 9, 8, 9, 8, ...
    return list;
}();
const ScalingList kStopsEarly = {1, 1, -10};     // 9, 10, then 0: the last value repeats
const ScalingList kUseDefault = {-8};            // 0 at the first entry: the default list
// Without the modulo the third scale would be 256 rather than 0, and the parser would go on
// reading deltas that are not there.
const ScalingList kStopsByWrap = {120, 120, 8};  // 128, 248, then (248 + 8) mod 256 = 0

// Describes one SPS for high_sps to write; the defaults give a plain High 4:2:0 stream. The tests
// fill it with designated initializers, which C++ requires in declaration order, so moving a
// member breaks them.
struct HighSps {
    uint8_t profile_idc = 100;
    uint32_t chroma_format_idc = 1;
    uint32_t separate_colour_plane_flag = 0;
    bool matrix = false;
    // high_sps writes one present flag per element and does not check the count. With matrix set
    // there must be 8 elements, or 12 when chroma_format_idc is 3; with matrix false the vector
    // must stay empty.
    std::vector<ScalingList> lists = {};  // one per list index; empty: not present
};

Bytes high_sps(const HighSps& s) {
    BitWriter w;
    w.bits(8, s.profile_idc);   // profile_idc
    w.bits(8, 0);               // constraint flags
    w.bits(8, 40);              // level_idc
    w.ue(0);                    // seq_parameter_set_id
    w.ue(s.chroma_format_idc);  // chroma_format_idc
    // The flag exists only for 4:4:4. Written for another format, it would shift everything behind
    // it by one bit.
    if (s.chroma_format_idc == 3) w.bits(1, s.separate_colour_plane_flag);
    // Both depths are non-zero, so each takes three bits (011) instead of one. A parser that skips
    // them by a fixed single bit loses its place.
    w.ue(2);              // bit_depth_luma_minus8
    w.ue(2);              // bit_depth_chroma_minus8
    w.bits(1, 0);         // qpprime_y_zero_transform_bypass_flag
    w.bits(1, s.matrix);  // seq_scaling_matrix_present_flag
    for (const ScalingList& list : s.lists) {
        // An empty list becomes a single 0 bit with no deltas behind it, which is how a list that
        // is not present looks in the stream.
        w.bits(1, !list.empty());            // seq_scaling_list_present_flag
        for (int delta : list) w.se(delta);  // delta_scale
    }
    write_common_tail(w, 0);
    write_size(w);
    return concat({kStartCode4, w.escaped_rbsp()});
}

TEST(ParseSps, HighProfileFields) {
    // Indexes 0 to 5 are 4x4 lists and 6 and 7 are 8x8, so kFull64 may stand at index 6. The set
    // mixes full, missing, early ending, default and wrapping lists.
    const std::vector<ScalingList> eight_lists = {kFull16,      {},      kStopsEarly, kUseDefault,
                                                  kStopsByWrap, kFull16, kFull64,     kStopsEarly};
    // Only 4:4:4 has the four extra 8x8 lists at indexes 8 to 11. Index 8 is a full list, so a
    // parser that stops after eight lists would read its bits as the common fields.
    const std::vector<ScalingList> twelve_lists = {kFull16, kStopsEarly, kFull16,     kUseDefault,
                                                   kFull16, kFull16,     kFull64,     kStopsByWrap,
                                                   kFull64, {},          kStopsEarly, kFull64};
    struct Case {
        const char* name;
        HighSps sps;
    };
    const Case cases[] = {
        {"High 4:2:0 without matrices", {.profile_idc = 100}},
        {"High 10 monochrome", {.profile_idc = 110, .chroma_format_idc = 0}},
        {"High 4:2:2 with eight lists of every kind",
         {.profile_idc = 122, .chroma_format_idc = 2, .matrix = true, .lists = eight_lists}},
        {"High 4:2:0 matrix flag set, no list present",
         {.profile_idc = 100, .matrix = true, .lists = std::vector<ScalingList>(8)}},
        {"High 4:4:4 with separate colour planes",
         {.profile_idc = 244, .chroma_format_idc = 3, .separate_colour_plane_flag = 1}},
        {"High 4:4:4 with twelve lists",
         {.profile_idc = 244, .chroma_format_idc = 3, .matrix = true, .lists = twelve_lists}},
        {"CAVLC 4:4:4 Intra",
         {.profile_idc = 44, .chroma_format_idc = 3, .matrix = true, .lists = twelve_lists}},
        {"Scalable High", {.profile_idc = 86, .matrix = true, .lists = eight_lists}},
        {"Multiview High", {.profile_idc = 118}},
        {"Stereo High",
         {.profile_idc = 128, .chroma_format_idc = 2, .matrix = true, .lists = eight_lists}},
    };
    for (const Case& c : cases) {
        SpsInfo_t sps;
        ASSERT_EQ(parse(high_sps(c.sps), sps), 0) << c.name;
        EXPECT_EQ(sps.profile_idc, c.sps.profile_idc) << c.name;
        EXPECT_EQ(sps.chroma_format_idc, c.sps.chroma_format_idc) << c.name;
        EXPECT_EQ(sps.log2_max_pic_order_cnt_lsb_minus4, 4u) << c.name;
        EXPECT_EQ(sps.width, 1280) << c.name;
        EXPECT_EQ(sps.height, 720) << c.name;
    }
}

TEST(ParseSps, EveryProfileWithChromaFieldsReadsThem) {
    // chroma_format_idc is 2 here because 1 is what a profile without the field reports. A profile
    // missing from the parser's set could therefore not pass by accident.
    for (int profile : {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135}) {
        SpsInfo_t sps;
        // The cast is needed: braces do not allow a narrowing conversion from a non-constant int
        // to uint8_t.
        ASSERT_EQ(parse(high_sps({.profile_idc = uint8_t(profile), .chroma_format_idc = 2}), sps),
                  0);
        EXPECT_EQ(sps.chroma_format_idc, 2u) << profile;
        EXPECT_EQ(sps.width, 1280) << profile;
        EXPECT_EQ(sps.height, 720) << profile;
    }
}

TEST(ParseSps, OtherProfilesHaveNoChromaFields) {
    // 99 and 101 sit on both sides of 100, and 0 and 255 are the ends of the byte, so testing for
    // a range instead of the exact profile values would fail here.
    for (int profile : {66, 77, 88, 0, 99, 101, 255}) {
        BitWriter w;
        w.bits(8, profile);  // profile_idc
        w.bits(8, 0);        // constraint flags
        w.bits(8, 30);       // level_idc
        w.ue(0);             // seq_parameter_set_id
        write_common_tail(w, 0);
        write_size(w);
        SpsInfo_t sps;
        ASSERT_EQ(parse(concat({kStartCode3, w.escaped_rbsp()}), sps), 0) << profile;
        EXPECT_EQ(sps.chroma_format_idc, 1u) << profile;
        EXPECT_EQ(sps.width, 1280) << profile;
        EXPECT_EQ(sps.height, 720) << profile;
    }
}

TEST(ParseSps, RealHighProfileSps) {
    // The SPS libx264 writes for High 1920x1080 (coded 1088), as in high_1920x1080.h264.
    const Bytes bytes = {0x00, 0x00, 0x00, 0x01, 0x67,  // start code, NAL header
                         0x64,                          // profile_idc 100
                         0x00,                          // constraint flags
                         0x28,                          // level_idc 40
                         // sps id 0, chroma_format_idc 1, 8-bit, no matrices, then the
                         // common fields: 120 x 68 MBs, frame_mbs_only, VUI (not read)
                         0xAC, 0xD9, 0x40, 0x78, 0x02, 0x27, 0xE5, 0xC0, 0x44, 0x00, 0x00, 0x03,
                         0x00, 0x04, 0x00, 0x00, 0x03, 0x00, 0xC8, 0x3C, 0x60, 0xC6, 0x58};
    SpsInfo_t sps;
    ASSERT_EQ(parse(bytes, sps), 0);
    EXPECT_EQ(sps.profile_idc, 100);
    EXPECT_EQ(sps.chroma_format_idc, 1u);
    EXPECT_EQ(sps.width, 1920);
    // The stream also carries a bottom crop of 4 units of two rows, and 68 * 16 - 8 = 1080. The
    // expected 1088 shows that the parser reports the coded height, without cropping.
    EXPECT_EQ(sps.height, 1088);
}

TEST(ParseSps, CutShortInsideAScalingListFails) {
    const HighSps s{
        .matrix = true,
        .lists = {kFull16, kFull16, kFull16, kFull16, kFull16, kFull16, kFull64, kFull64}};
    Bytes bytes = high_sps(s);
    // Five bytes are start code and header, which leaves 120 payload bits. The fields before the
    // lists take 36 and the first list 1 + 16 * 3 = 49, so the data ends 35 bits into the second
    // list.
    bytes.resize(20);  // well inside the second list
    SpsInfo_t sps;
    EXPECT_EQ(parse(bytes, sps), -1);
}

TEST(ParseSps, WindowIsCappedAt2048Bytes) {
    // A cycle whose offsets fill more than the window: the size that follows is out of reach.
    BitWriter w;
    w.bits(24, 0x4D001E);  // profile_idc 77, constraint flags, level_idc 30
    w.ue(0);               // seq_parameter_set_id
    write_common_tail(w, 1);
    w.bits(1, 1);  // delta_pic_order_always_zero_flag
    w.se(0);       // offset_for_non_ref_pic
    w.se(0);       // offset_for_top_to_bottom_field
    w.ue(2100);    // num_ref_frames_in_pic_order_cnt_cycle: 2100 codes of 8 bits
    for (int i = 0; i < 2100; ++i) w.se(-8);  // 0001 0001
    write_size(w);
    const Bytes bytes = concat({kStartCode3, w.escaped_rbsp()});
    // The size fields fill just the last few bytes, so a total above 2100 puts them behind the
    // 2048-byte window. The data is complete and a long cycle alone is accepted, as the 300-entry
    // test shows, so the cap is what makes this parse fail.
    ASSERT_GT(bytes.size(), 2100u);
    SpsInfo_t sps;
    EXPECT_EQ(parse(bytes, sps), -1);
}

TEST(FindSpsPictureSize, Buffers) {
    const Bytes aud = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0};           // access unit delimiter
    const Bytes bad_sps = {0x00, 0x00, 0x01, 0x67, 0x42, 0xC0, 0x0B,  // start code ... level
                           0x00, 0x00, 0x00, 0x00, 0x80};  // sps id with 32 leading zeros
    const Bytes cut_sps = {0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0xC0, 0x0B, 0xDA, 0x0B};
    const Bytes slice = {0x00, 0x00, 0x01, 0x65, 0x88, 0x84, 0x21, 0xA0};  // IDR slice
    struct Case {
        const char* name;
        Bytes buffer;
        // The defaults describe a buffer without a usable SPS, so such cases give just a name and
        // a buffer.
        bool found = false;
        int32_t width = 0, height = 0;
    };
    // A failing SPS must not end the search, and the first one that parses decides the result even
    // if another follows. The length-prefixed case holds the same SPS bytes as kSps176x144, but
    // behind the length 8 instead of a start code, so nothing may be found.
    const Case cases[] = {
        {.name = "delimiter, failing SPS, good SPS",
         .buffer = concat({aud, bad_sps, kSps720x576}),
         .found = true,
         .width = 720,
         .height = 576},
        {.name = "first good SPS wins",
         .buffer = concat({kSps720x576, kSps176x144}),
         .found = true,
         .width = 720,
         .height = 576},
        {.name = "garbage before the SPS",
         .buffer = concat({{0xAB, 0xCD}, kSps176x144}),
         .found = true,
         .width = 176,
         .height = 144},
        {.name = "SPS after a slice",
         .buffer = concat({slice, kSps176x144, slice}),
         .found = true,
         .width = 176,
         .height = 144},
        {.name = "High-profile SPS",
         .buffer = {0x00, 0x00, 0x00, 0x01, 0x67, 0x64, 0x00, 0x28, 0xAC, 0xD9, 0x40, 0x78, 0x02,
                    0x27, 0xE5, 0xC0, 0x44},
         .found = true,
         .width = 1920,
         .height = 1088},
        {.name = "only SPS is last and fails", .buffer = concat({aud, slice, cut_sps})},
        {.name = "length-prefixed NAL units",
         .buffer = {0x00, 0x00, 0x00, 0x08, 0x67, 0x42, 0xC0, 0x0B, 0xDA, 0x0B, 0x13, 0x90}},
        {.name = "4-byte start code whose header byte is missing",
         .buffer = {0xAA, 0x00, 0x00, 0x00, 0x01}},
        {.name = "three bytes", .buffer = {0x00, 0x00, 0x01}},
        {.name = "empty", .buffer = {}},
    };
    for (const Case& c : cases) {
        // For the empty buffer data() may be null, so the function has to look at the length
        // before it reads a byte.
        const auto size =
            find_sps_picture_size(c.buffer.data(), static_cast<uint32_t>(c.buffer.size()));
        ASSERT_EQ(size.has_value(), c.found) << c.name;
        // Cases that expect nothing end here, because dereferencing an empty optional is
        // undefined.
        if (!size) continue;
        EXPECT_EQ(size->width, c.width) << c.name;
        EXPECT_EQ(size->height, c.height) << c.name;
    }
}

}  // namespace
}  // namespace zorbit::h264
