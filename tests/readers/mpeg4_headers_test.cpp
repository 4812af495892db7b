// SPDX-License-Identifier: BSD-2-Clause
// MPEG-4 Visual: the bit reader, start code searches, VOL headers of every shape, VOP types.
#include <gtest/gtest.h>

#include <vector>

#include "mpeg4/headers.h"
#include "mpeg4/mpeg4_bit_reader.h"
#include "readers/test_bytes.h"

namespace zorbit::mpeg4 {
namespace {

using test_bytes::Bytes;

// Hand-built byte arrays go through the bit reader, the two start code searches, the VOL header
// parser and the VOP type lookup, and the results are compared with fixed expectations. The
// searches yield a pointer to the start code itself, and the parser and the type lookup are given
// data that begins with that same start code. The VOL arrays at namespace scope are shared: a
// field-by-field check, a truncation sweep and a table of chosen cut points use them, so changing
// the length of one also moves the cut points. Failures show up as an int thrown by the reader, a
// null pointer, a false return or kVopTypeNone.
TEST(Mpeg4BitReader, ReadsAndSkips) {
    const Bytes bytes = {0xAB, 0xCD, 0xEF, 0x01, 0x23};
    Mpeg4BitReader reader(bytes.data(), 5);
    EXPECT_EQ(reader.read(0), 0u);
    EXPECT_EQ(reader.read(4), 0xAu);
    // A full 32-bit read from mid-byte touches five bytes: the low nibble B, then CD EF 01, then
    // the high nibble 2 of the last byte.
    EXPECT_EQ(reader.read(32), 0xBCDEF012u);
    // The four bits left are 0011; dropping one leaves 011, which is the 3 read next.
    reader.skip(1);
    EXPECT_EQ(reader.read(3), 0x3u);
    EXPECT_EQ(reader.bits_available(), 0u);
    // With no bits left, a count of zero must still succeed for both read and skip, since it needs
    // no data.
    EXPECT_EQ(reader.read(0), 0u);
    reader.skip(0);
}

TEST(Mpeg4BitReader, ErrorsThrowFiveAndLeaveThePosition) {
    // Sixteen bits, of which the loop skips three, so 13 remain and a request for 14 is the
    // smallest that must fail.
    const Bytes bytes = {0xFF, 0x00};
    struct Case {
        const char* name;
        bool skip;
        uint32_t n;
    };
    // The last count tests the range check itself: 3 + 0xFFFFFFFF wraps to 2 in 32 bits, so
    // comparing the wrapped sum with the 16 bits available would wrongly accept it.
    const Case cases[] = {
        {"read past the end", false, 14},
        {"more than 32 bits", false, 33},
        {"skip past the end", true, 14},
        {"skip that would wrap the position", true, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        Mpeg4BitReader reader(bytes.data(), 2);
        reader.skip(3);
        try {
            if (c.skip) {
                reader.skip(c.n);
            } else {
                reader.read(c.n);
            }
            // Reached when the call returns normally; without it a missing error would pass, as
            // the position checks below do not look for an exception.
            ADD_FAILURE() << c.name << ": no error";
        } catch (int error) {
            EXPECT_EQ(error, 5) << c.name;
        }
        // A failed call must not consume anything. The 13 bits after position 3 are 1 1111 0000
        // 0000, or 0x1F00, so reading them also shows that the reader is still usable.
        EXPECT_EQ(reader.bit_pos, 3u) << c.name;
        EXPECT_EQ(reader.read(13), 0x1F00u) << c.name;
    }
}

TEST(StartCodeSearch, Cases) {
    struct Case {
        const char* name;
        bool vop;  // find_vop_start, else find_vol_start
        Bytes bytes;
        int expected;  // offset of the result, -1 for null
    };
    // A VOL start code ends in 0x20 to 0x2F, so 0x1F and 0x30 check both sides of that range. Both
    // searches also want at least one byte behind the four-byte code: a code that ends the data
    // gives null, while one more byte makes it count. In the first case the offset is 5 + 5 + 4 =
    // 14, past three start codes of other kinds.
    const Case cases[] = {
        {"VOL after the sequence, object and video object headers",
         false,
         {0x00, 0x00, 0x01, 0xB0, 0x01,   // visual_object_sequence_start_code, profile
          0x00, 0x00, 0x01, 0xB5, 0x09,   // visual_object_start_code, verid and type
          0x00, 0x00, 0x01, 0x00,         // video_object_start_code: not a VOL
          0x00, 0x00, 0x01, 0x20, 0x08},  // video_object_layer_start_code
         14},
        {"VOL id 15", false, {0x00, 0x00, 0x01, 0x2F, 0x00}, 0},
        {"VOL one byte in", false, {0xAA, 0x00, 0x00, 0x01, 0x21, 0x00}, 1},
        {"VOL ending the data", false, {0x00, 0x00, 0x01, 0x20}, -1},
        {"0x30 is no VOL", false, {0x00, 0x00, 0x01, 0x30, 0x00}, -1},
        {"0x1F is no VOL", false, {0x00, 0x00, 0x01, 0x1F, 0x00}, -1},
        {"empty", false, {}, -1},
        {"VOP after a group of VOP",
         true,
         {0x12, 0x00, 0x00, 0x01, 0xB3,  // group_of_vop_start_code
          0x00, 0x00, 0x01, 0xB6, 0x50, 0x00},
         5},
        {"VOP at the position", true, {0x00, 0x00, 0x01, 0xB6, 0x10}, 0},
        {"VOP ending the data", true, {0x00, 0x00, 0x01, 0xB6}, -1},
        {"VOP with one byte behind it at the end",
         true,
         {0xAA, 0xAA, 0x00, 0x00, 0x01, 0xB6, 0x10},
         2},
        {"VOL is not a VOP", true, {0x00, 0x00, 0x01, 0x20, 0x00}, -1},
    };
    for (const Case& c : cases) {
        const auto length = static_cast<uint32_t>(c.bytes.size());
        const uint8_t* found =
            c.vop ? find_vop_start(c.bytes.data(), length) : find_vol_start(c.bytes.data(), length);
        // Null is mapped to -1 before any subtraction, because the distance from a null pointer to
        // the array would be meaningless.
        EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - c.bytes.data()), c.expected)
            << c.name;
    }
}

// The headers that the cut-short cases below cut again.
const Bytes kRectangularVol = {
    0x00, 0x00, 0x01, 0x20,         // video_object_layer_start_code
    0x00, 0xC4, 0x8D,               // random access 0, type 1, identifier 1 verid 2 priority 1,
                                    // aspect 1, control 0, shape 0 (rectangular)
    0x8B, 0xA9, 0x85,               // marker, resolution 30000, marker, fixed rate 0, marker
    0x05, 0x84, 0x12, 0x14, 0x60};  // width 176, marker, height 144, marker
// clang-format off
const Bytes kVbvVol = {
    0x00, 0x00, 0x01, 0x20,                                      // video_object_layer_start_code
    0x00, 0xC4, 0x8D, 0x41,                                      // identifier, aspect 1, control 1,
                                                                 // chroma, low delay, VBV 1
    0xF4, 0x40, 0x00, 0x40, 0x64, 0x40, 0x64, 0x80, 0x00, 0x97,  // the 79-bit VBV block
    0x53, 0x0A, 0x28, 0x08, 0x78, 0x28, 0xC0};                   // resolution 30000, 640x480
// clang-format on
const Bytes kBinaryShapeVol = {0x00, 0x00, 0x01, 0x20, 0x00,
                               0x84, 0xC0, 0x06, 0x60};  // shape 1, resolution 25
// The fields through the height take 71 bits after the start code, leaving one bit of the ninth
// byte. That bit is 0 (0x20 is the seven low height bits 0010000 and then 0), yet the header is
// expected to parse, so the marker has to be present but its value is not checked.
const Bytes kOneBitAfterHeightVol = {0x00, 0x00, 0x01, 0x20, 0x00, 0xC4, 0x88,
                                     0x80, 0x0C, 0xD0, 0x58, 0x41, 0x20};

constexpr uint8_t kParUnset = 0xEE;  // left as the caller set it

// The defaults describe a header with no fixed rate, no picture size and aspect ratio code 1, so a
// case names just the fields that differ. Sizes stay 0 for the shapes that are not rectangular.
struct VolCase {
    const char* name;
    Bytes bytes;
    uint16_t resolution;
    uint8_t increment_bits;
    uint16_t fixed_increment = 0;
    uint16_t width = 0, height = 0;
    uint8_t aspect_ratio_info = 1;
    uint8_t par_width = kParUnset, par_height = kParUnset;
};

// Two tests walk this table, so a new entry is checked for its field values and for truncation as
// well. In the resolution 0 entry, the byte 0x38 holds the two last resolution bits, a marker, the
// fixed rate flag, and directly the next marker: no increment bits lie between them, and reading
// even one would shift the width away from 176.
const VolCase kVolCases[] = {
    {.name = "rectangular 176x144",
     .bytes = kRectangularVol,
     .resolution = 30000,
     .increment_bits = 15,
     .width = 176,
     .height = 144},
    {.name = "fixed VOP rate",
     .bytes = {0x00, 0x00, 0x01, 0x20,         // video_object_layer_start_code
               0x00, 0x84, 0x40, 0x04, 0x31,   // no identifier, aspect 1, resolution 16,
               0x85, 0x02, 0x0F, 0x0A, 0x30},  // fixed rate 1, increment 1 in 4 bits, size
     .resolution = 16,
     .increment_bits = 4,
     .fixed_increment = 1,
     .width = 320,
     .height = 240},
    {.name = "extended PAR",
     .bytes = {0x00, 0x00, 0x01, 0x20,                           // video_object_layer_start_code
               0x00, 0xBC, 0x30, 0x2C,                           // aspect 15, par 12:11
               0x40, 0x06, 0x68, 0x58, 0x21, 0x20, 0xA3, 0x00},  // resolution 25, 352x288
     .resolution = 25,
     .increment_bits = 5,
     .width = 352,
     .height = 288,
     .aspect_ratio_info = 15,
     .par_width = 12,
     .par_height = 11},
    {.name = "VBV parameters passed over",
     .bytes = kVbvVol,
     .resolution = 30000,
     .increment_bits = 15,
     .width = 640,
     .height = 480},
    {.name = "binary shape", .bytes = kBinaryShapeVol, .resolution = 25, .increment_bits = 5},
    {.name = "grayscale shape, verid 2: shape extension passed over",
     .bytes = {0x00, 0x00, 0x01, 0x20, 0x00, 0xC8, 0x8B, 0x08, 0x00, 0xCC},
     .resolution = 25,
     .increment_bits = 5},
    {.name = "grayscale shape, verid 1: no shape extension",
     .bytes = {0x00, 0x00, 0x01, 0x20, 0x00, 0x85, 0xC0, 0x06, 0x60},
     .resolution = 25,
     .increment_bits = 5},
    {.name = "exactly one bit after the height",
     .bytes = kOneBitAfterHeightVol,
     .resolution = 25,
     .increment_bits = 5,
     .width = 176,
     .height = 144},
    {.name = "resolution 0 with fixed rate: the increment takes no bits",
     .bytes = {0x00, 0x00, 0x01, 0x20, 0x00, 0x84, 0x40, 0x00, 0x38, 0x2C, 0x20, 0x90, 0xA3, 0x00},
     .resolution = 0,
     .increment_bits = 0,
     .width = 176,
     .height = 144},
};

TEST(ParseVolHeader, Shapes) {
    for (const VolCase& c : kVolCases) {
        VolHeader_t header{};
        // The braces above zero the whole header, so a parser that wrote 0 here would go
        // unnoticed. The sentinel shows that the PAR fields are touched just for the extended
        // aspect ratio code.
        header.par_width = header.par_height = kParUnset;
        // An assertion rather than an expectation, because the field checks that follow mean
        // nothing after a failed parse.
        ASSERT_TRUE(parse_vol_header(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), header))
            << c.name;
        EXPECT_EQ(header.vop_time_increment_resolution, c.resolution) << c.name;
        EXPECT_EQ(header.vop_time_increment_bits, c.increment_bits) << c.name;
        EXPECT_EQ(header.fixed_vop_time_increment, c.fixed_increment) << c.name;
        EXPECT_EQ(header.video_object_layer_width, c.width) << c.name;
        EXPECT_EQ(header.video_object_layer_height, c.height) << c.name;
        EXPECT_EQ(header.aspect_ratio_info, c.aspect_ratio_info) << c.name;
        EXPECT_EQ(header.par_width, c.par_width) << c.name;
        EXPECT_EQ(header.par_height, c.par_height) << c.name;
    }
}

// Every header above, cut anywhere short of the bits it needs, fails; the rectangular
// ones need the marker bit after the height, the others end at the time increment.
TEST(ParseVolHeader, CutShortAtEveryByteFails) {
    // Takes the shortest length that parses from the parser itself, then requires failure for all
    // lengths below it, so success may not come back at some smaller cut. The rectangular header
    // needs 76 bits after its start code, hence 14 of its 15 bytes.
    for (const VolCase& c : kVolCases) {
        // The shortest length that still parses, found from the full header downwards.
        size_t shortest = c.bytes.size();
        // The decrement happens in the condition, so the first length tried is one less than the
        // full size and the last is 0, without the unsigned counter wrapping inside the body.
        for (size_t length = c.bytes.size(); length-- > 0;) {
            const Bytes cut(c.bytes.begin(), c.bytes.begin() + length);
            VolHeader_t header{};
            // The first failure ends the search; shortest keeps the last length that worked.
            if (!parse_vol_header(cut.data(), static_cast<uint32_t>(length), header)) break;
            shortest = length;
        }
        for (size_t length = 0; length < shortest; ++length) {
            const Bytes cut(c.bytes.begin(), c.bytes.begin() + length);
            VolHeader_t header{};
            EXPECT_FALSE(parse_vol_header(cut.data(), static_cast<uint32_t>(length), header))
                << c.name << " cut to " << length;
        }
    }
}

TEST(ParseVolHeader, CutShortAtTheBoundariesThatMatter) {
    struct Case {
        const char* name;
        Bytes bytes;
        size_t length;
        bool expected;
    };
    // The cuts sit next to the limits. Without an identifier the fields through the height take
    // exactly 64 bits, so 12 bytes end right before the marker. In the VBV header 26 bits precede
    // the 79-bit block, which therefore ends at bit 105, and 17 bytes supply 104 after the start
    // code, one too few. The binary shape needs 36 bits, so its fifth byte after the start code is
    // required.
    const Case cases[] = {
        {"inside video_object_layer_height", kRectangularVol, 13, false},
        {"right after the height, marker bit missing",
         {0x00, 0x00, 0x01, 0x20, 0x00, 0x84, 0x40, 0x06, 0x68, 0x2C, 0x20, 0x90},
         12,
         false},
        {"marker bit present", kOneBitAfterHeightVol, 13, true},
        {"inside the VBV block", kVbvVol, 17, false},
        {"start code only", kRectangularVol, 4, false},
        {"binary shape ends with the fixed_vop_rate bit", kBinaryShapeVol, 9, true},
    };
    for (const Case& c : cases) {
        // The length must not exceed the size of the array, or the end iterator would lie outside
        // it.
        const Bytes cut(c.bytes.begin(), c.bytes.begin() + c.length);
        VolHeader_t header{};
        EXPECT_EQ(parse_vol_header(cut.data(), static_cast<uint32_t>(c.length), header), c.expected)
            << c.name;
    }
}

TEST(ParseVolHeader, TimeIncrementWidth) {
    struct Case {
        uint16_t resolution;
        uint8_t bits;
    };
    // The width is the number of bits that hold resolution - 1, with a minimum of one. So 16 needs
    // 4 bits (largest value 15) and 25 needs 5, while 32768 still fits in 15 and 32769 needs 16.
    // The pairs around powers of two catch a width computed from the resolution itself.
    const Case cases[] = {{1, 1},      {2, 1},      {3, 2},      {4, 2},     {5, 3},     {8, 3},
                          {9, 4},      {16, 4},     {25, 5},     {30, 5},    {1000, 10}, {1024, 10},
                          {30000, 15}, {32768, 15}, {32769, 16}, {65535, 16}};
    for (const Case& c : cases) {
        // The binary-shape header with another resolution: its last three bytes hold the
        // shape's low bit, a marker, the resolution, a marker and fixed_vop_rate 0.
        const uint32_t field = (1u << 23) | (1u << 22) | (uint32_t{c.resolution} << 6) | (1u << 5);
        const Bytes bytes = {0x00,
                             0x00,
                             0x01,
                             0x20,
                             0x00,
                             0x84,
                             static_cast<uint8_t>(field >> 16),
                             static_cast<uint8_t>(field >> 8),
                             static_cast<uint8_t>(field)};
        VolHeader_t header{};
        ASSERT_TRUE(parse_vol_header(bytes.data(), static_cast<uint32_t>(bytes.size()), header));
        EXPECT_EQ(header.vop_time_increment_resolution, c.resolution);
        EXPECT_EQ(header.vop_time_increment_bits, c.bits) << c.resolution;
    }
}

TEST(VopFrameType, CodingTypes) {
    struct Case {
        Bytes bytes;
        int32_t expected;
    };
    // The type is in the top two bits of the byte after the start code: 0x10, 0x50, 0x90 and 0xD0
    // begin with 00, 01, 10 and 11. If that byte is absent the answer is kVopTypeNone, which also
    // covers empty data.
    const Case cases[] = {
        {{0x00, 0x00, 0x01, 0xB6, 0x10}, kVopTypeI},
        {{0x00, 0x00, 0x01, 0xB6, 0x50}, kVopTypeP},
        {{0x00, 0x00, 0x01, 0xB6, 0x90}, kVopTypeB},
        {{0x00, 0x00, 0x01, 0xB6, 0xD0}, kVopTypeS},
        {{0x00, 0x00, 0x01, 0xB6, 0x3F, 0xFF}, kVopTypeI},  // only the top two bits count
        {{0x00, 0x00, 0x01, 0xB6}, kVopTypeNone},
        {{}, kVopTypeNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vop_frame_type(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.expected)
            << testing::PrintToString(c.bytes);
    }
}

}  // namespace
}  // namespace zorbit::mpeg4
