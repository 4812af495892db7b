// SPDX-License-Identifier: BSD-2-Clause
// HEVC: the start gate over Annex B and length-prefixed packets, and hvcC's NAL length size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hevc/nal_units.h"
#include "readers/test_bytes.h"

namespace zorbit::hevc {
namespace {

using test_bytes::Bytes;

// nal_unit_type values, ITU-T H.265 Table 7-1.
enum : uint8_t {
    // The enum is unscoped so that the values go straight into byte lists and shifts. Types 0 to
    // 31 are VCL units, which carry slice data.
    TRAIL_N = 0,
    TRAIL_R = 1,
    RASL_N = 8,
    RSV_VCL_N14 = 14,
    // The range 16 to 23 is IRAP, and the gate accepts all of it, including the reserved 22 and
    // 23. RSV_VCL24 tests the upper edge.
    BLA_W_LP = 16,
    BLA_W_RADL = 17,
    BLA_N_LP = 18,
    IDR_W_RADL = 19,
    IDR_N_LP = 20,
    CRA_NUT = 21,
    RSV_IRAP_VCL22 = 22,
    RSV_IRAP_VCL23 = 23,
    RSV_VCL24 = 24,
    // From 32 on the units are not VCL. Of these, only VPS and SPS can make a packet a start
    // point; the others listed here are passed over.
    VPS_NUT = 32,
    SPS_NUT = 33,
    PPS_NUT = 34,
    AUD_NUT = 35,
    EOS_NUT = 36,
    PREFIX_SEI_NUT = 39,
    SUFFIX_SEI_NUT = 40,
    UNSPEC48 = 48,
};

// A NAL unit: forbidden_zero_bit 0, the type, nuh_layer_id 0, nuh_temporal_id_plus1 1, and
// a few payload bytes without emulation.
Bytes nal(uint8_t type) {
    // The type fills bits 1 to 6 of the first byte; bit 0 is the top bit of nuh_layer_id.
    // IDR_W_RADL, 19, thus becomes 0x26, the value some packets below spell out.
    return {static_cast<uint8_t>(type << 1), 0x01, 0xAF, 0x12, 0x34};
}

// Each unit brings three bytes behind its two-byte header. The gate wants at least one there in
// this form, so even the last unit of a packet counts.
Bytes annexb(const std::vector<uint8_t>& types) {
    Bytes out;
    for (size_t i = 0; i < types.size(); ++i) {
        // The first unit takes the 4-byte start code, the rest the 3-byte one, as encoders do.
        if (i == 0) out.push_back(0x00);
        out.insert(out.end(), {0x00, 0x00, 0x01});
        const Bytes unit = nal(types[i]);
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

Bytes length_prefixed(const std::vector<uint8_t>& types, int nal_length_size) {
    Bytes out;
    for (uint8_t type : types) {
        const Bytes unit = nal(type);
        // Writes the length with its high byte first: the test sees i before the decrement, the
        // body after it. With two-byte lengths the shifts are 8 and 0, and a five-byte unit gets
        // 00 05.
        for (int i = nal_length_size; i-- > 0;) out.push_back(uint8_t(unit.size() >> (8 * i)));
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

// A nal_length_size of 0 selects Annex B, 1 to 4 the width of the length fields.
bool gate(const Bytes& packet, int nal_length_size) {
    return is_start_point(packet.data(), static_cast<uint32_t>(packet.size()), nal_length_size);
}

// Units are judged in order, and the first decisive one settles the answer: a VPS or SPS passes
// the packet at once, a VCL unit passes it only if it is IRAP. So SPS, PPS, TRAIL_R passes, while
// TRAIL_R, VPS, SPS does not. A packet that runs out without either is refused.
TEST(HevcStartPoint, FirstVclUnitOrParameterSetsInEitherPacketForm) {
    struct Case {
        const char* name;
        std::vector<uint8_t> types;
        bool expected;
    };
    const Case cases[] = {
        {"IDR_W_RADL", {IDR_W_RADL}, true},
        {"IDR_N_LP", {IDR_N_LP}, true},
        {"CRA", {CRA_NUT}, true},
        {"BLA_W_LP", {BLA_W_LP}, true},
        {"BLA_W_RADL", {BLA_W_RADL}, true},
        {"BLA_N_LP", {BLA_N_LP}, true},
        {"reserved IRAP 22", {RSV_IRAP_VCL22}, true},
        {"reserved IRAP 23", {RSV_IRAP_VCL23}, true},
        {"TRAIL_R", {TRAIL_R}, false},
        {"TRAIL_N", {TRAIL_N}, false},
        {"RASL_N", {RASL_N}, false},
        {"reserved non-IRAP VCL 14", {RSV_VCL_N14}, false},
        {"reserved VCL 24 is no IRAP", {RSV_VCL24}, false},
        {"AUD and prefix SEI before an IDR", {AUD_NUT, PREFIX_SEI_NUT, IDR_W_RADL}, true},
        {"AUD and prefix SEI before a CRA", {AUD_NUT, PREFIX_SEI_NUT, CRA_NUT}, true},
        {"AUD and prefix SEI before a TRAIL", {AUD_NUT, PREFIX_SEI_NUT, TRAIL_R}, false},
        {"VPS, SPS, PPS before an IDR", {VPS_NUT, SPS_NUT, PPS_NUT, IDR_W_RADL}, true},
        {"VPS first, whatever slice follows", {VPS_NUT, SPS_NUT, PPS_NUT, TRAIL_R}, true},
        {"SPS first", {SPS_NUT, PPS_NUT, TRAIL_R}, true},
        {"AUD then SPS", {AUD_NUT, SPS_NUT}, true},
        {"PPS alone", {PPS_NUT}, false},
        {"PPS before a TRAIL", {PPS_NUT, TRAIL_R}, false},
        {"VPS after the first slice", {TRAIL_R, VPS_NUT, SPS_NUT}, false},
        {"IDR after the first slice", {TRAIL_R, IDR_W_RADL}, false},
        {"suffix SEI, end of sequence and unspecified types are passed over",
         {SUFFIX_SEI_NUT, EOS_NUT, UNSPEC48, IDR_N_LP},
         true},
        {"no VCL unit", {AUD_NUT, PREFIX_SEI_NUT, EOS_NUT}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gate(annexb(c.types), 0), c.expected) << c.name << ", Annex B";
        // Each list is packed in five ways, so a failure in just one of them points at the packet
        // walk and not at the rule about types.
        for (int size = 1; size <= 4; ++size) {
            EXPECT_EQ(gate(length_prefixed(c.types, size), size), c.expected)
                << c.name << ", " << size << "-byte lengths";
        }
    }
}

// Units with a nuh_layer_id other than 0 are passed over, slices and parameter sets alike. The id
// is bit 0 of the first byte followed by the top five bits of the second: 0x09 there gives layer
// 1, and a set bit 0 with 0x01 behind it gives layer 32. The forbidden bit is masked away: 0x80 |
// 21 << 1 is 0xAA, which still reads as type 21.
TEST(HevcStartPoint, NalUnitHeaderFields) {
    struct Case {
        const char* name;
        Bytes packet;
        bool expected;
    };
    const Case cases[] = {
        {"forbidden_zero_bit set: the type is still read",
         {0x00, 0x00, 0x01, 0x80 | CRA_NUT << 1, 0x01, 0xAA, 0xBB},
         true},
        {"nuh_temporal_id_plus1 7", {0x00, 0x00, 0x01, CRA_NUT << 1, 0x07, 0xAA, 0xBB}, true},
        {"an IDR of layer 1 before the base layer's TRAIL",
         {0x00, 0x00, 0x01, IDR_W_RADL << 1, 0x09, 0xAA,  // nuh_layer_id 1
          0x00, 0x00, 0x01, TRAIL_R << 1, 0x01, 0xAA},
         false},
        {"an SPS of layer 1 before the base layer's TRAIL",
         {0x00, 0x00, 0x01, SPS_NUT << 1, 0x09, 0xAA,  // nuh_layer_id 1
          0x00, 0x00, 0x01, TRAIL_R << 1, 0x01, 0xAA},
         false},
        {"a TRAIL of layer 32 before the base layer's IDR",
         {0x00, 0x00, 0x01, TRAIL_R << 1 | 0x01, 0x01, 0xAA,  // nuh_layer_id 32
          0x00, 0x00, 0x01, IDR_N_LP << 1, 0x01, 0xAA},
         true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gate(c.packet, 0), c.expected) << c.name;
    }
}

// A unit needs its two header bytes and one more byte: 00 00 01 26 01 is refused, and adding AF
// makes it pass. Without a start code nothing is read, even if the packet opens with what looks
// like an IDR header.
TEST(HevcStartPoint, AnnexBEdges) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool expected;
    };
    const Case cases[] = {
        {"empty", {}, false},
        {"one zero", {0x00}, false},
        {"3-byte start code alone", {0x00, 0x00, 0x01}, false},
        {"4-byte start code alone", {0x00, 0x00, 0x00, 0x01}, false},
        {"3-byte start code, an IDR header and one byte",
         {0x00, 0x00, 0x01, IDR_W_RADL << 1, 0x01, 0xAF},
         true},
        {"4-byte start code, an IDR header and one byte",
         {0x00, 0x00, 0x00, 0x01, IDR_W_RADL << 1, 0x01, 0xAF},
         true},
        {"start code and IDR header, nothing more",
         {0x00, 0x00, 0x01, IDR_W_RADL << 1, 0x01},
         false},
        {"no start code at all", {0x26, 0x01, 0xAF, 0x12, 0x34, 0x56}, false},
        {"bytes before the first start code",
         {0xAA, 0xBB,                               // garbage
          0x00, 0x00, 0x01, IDR_W_RADL << 1, 0x01,  // start code, IDR_W_RADL header
          0xAF, 0x12, 0x34},                        // slice data
         true},
        {"a run of zeros before the start code",
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, CRA_NUT << 1, 0x01, 0xAF, 0x12, 0x34},
         true},
        {"AUD, then a start code too close to the end for a header",
         {0x00, 0x00, 0x01, AUD_NUT << 1, 0x01, 0x50,  // AUD, pic_type
          0x00, 0x00, 0x01, IDR_W_RADL << 1, 0x01},    // an IDR header with nothing behind it
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gate(c.bytes, 0), c.expected) << c.name;
    }
}

// Here the length bounds the unit, so two header bytes alone are enough, unlike in Annex B.
// Shorter units are stepped over by their stated length, and a length beyond the packet ends the
// walk. The one near 2^32 guards against wrapping: its unit starts at offset 11, and 11 +
// 0xFFFFFFFF is 10 in 32 bits, which would seem to fit the twelve-byte packet. With a width of 5
// accepted, the refused packet would read as a two-byte IDR unit.
TEST(HevcStartPoint, LengthPrefixedEdges) {
    struct Case {
        const char* name;
        int nal_length_size;
        Bytes bytes;
        bool expected;
    };
    const Case cases[] = {
        {"empty", 4, {}, false},
        {"a length field alone", 4, {0x00, 0x00, 0x00, 0x05}, false},
        {"a short length field", 4, {0x00, 0x00, 0x05}, false},
        {"two-byte unit", 1, {0x02, IDR_W_RADL << 1, 0x01}, true},
        {"empty and one-byte units passed over",
         2,
         {0x00, 0x00,                       // an empty unit
          0x00, 0x01, IDR_N_LP << 1,        // half a header
          0x00, 0x02, TRAIL_R << 1, 0x01},  // TRAIL_R
         false},
        {"unit running past the packet",
         4,
         {0x00, 0x00, 0x00, 0x09, IDR_W_RADL << 1, 0x01, 0xAF},  // 9 bytes promised, 3 there
         false},
        {"AUD, then a length that runs past the packet",
         4,
         {0x00, 0x00, 0x00, 0x03, AUD_NUT << 1, 0x01, 0x50,  // AUD
          0xFF, 0xFF, 0xFF, 0xFF, IDR_W_RADL << 1},          // a length near 2^32
         false},
        {"nal_length_size 5 is refused", 5, {0x00, 0x00, 0x00, 0x00, 0x02, 0x26, 0x01}, false},
        {"nal_length_size -1 is refused", -1, {0x00, 0x00, 0x01, 0x26, 0x01}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gate(c.bytes, c.nal_length_size), c.expected) << c.name;
    }
}

// The answer is the low two bits of byte 21 plus one, so 0x0F gives 4 and 0x0D gives 2; the upper
// bits of that byte play no part.
TEST(HevcNalLengthSize, FromHvcc) {
    // The 23 fixed bytes of an HEVCDecoderConfigurationRecord, numOfArrays 0.
    const Bytes hvcc = {
        0x01,                                // configurationVersion
        0x01, 0x60, 0x00, 0x00, 0x00,        // profile space, tier, profile_idc; compatibility
        0x90, 0x00, 0x00, 0x00, 0x00, 0x00,  // constraint indicator flags
        0x3C,                                // general_level_idc
        0xF0, 0x00,                          // min_spatial_segmentation_idc
        0xFC,                                // parallelismType
        0xFD,                                // chroma_format_idc 1
        0xF8, 0xF8,                          // bit depths 8
        0x00, 0x00,                          // avgFrameRate
        0x0F,                                // constantFrameRate .. lengthSizeMinusOne 3
        0x00,                                // numOfArrays
    };
    struct Case {
        const char* name;
        Bytes bytes;
        int expected;
    };
    Bytes two_byte_lengths = hvcc;
    two_byte_lengths[21] = 0x0D;  // lengthSizeMinusOne 1
    // Early muxers wrote configurationVersion 0; libavcodec takes any first three bytes but
    // a start code's for hvcC.
    Bytes version_0 = hvcc;
    version_0[0] = 0x00;
    Bytes version_2 = hvcc;
    version_2[0] = 0x02;
    // Built on version_0, so the record opens with two zeros and only its third byte tells it from
    // a start code.
    Bytes opens_00_00_02 = version_0;
    opens_00_00_02[1] = 0x00;
    opens_00_00_02[2] = 0x02;
    Bytes three_byte_start_code = annexb({VPS_NUT, SPS_NUT, PPS_NUT});
    // Removing the leading zero turns the first start code into its three-byte form. The assertion
    // below fails if annexb ever stops opening with four bytes, as this case would then test
    // something else.
    three_byte_start_code.erase(three_byte_start_code.begin());
    ASSERT_EQ(three_byte_start_code[2], 0x01);
    // The 21-byte record ends just before byte 21, which then counts as 0 and gives length 1. Four
    // bytes are the least that is taken for a record; three give 0.
    const Case cases[] = {
        {"4-byte lengths", hvcc, 4},
        {"2-byte lengths", two_byte_lengths, 2},
        {"configurationVersion 0", version_0, 4},
        {"configurationVersion 2", version_2, 4},
        {"00 00 02: no start code", opens_00_00_02, 4},
        // A record cut short: libavcodec reads the missing bytes as 0.
        {"without numOfArrays", Bytes(hvcc.begin(), hvcc.end() - 1), 4},
        {"without lengthSizeMinusOne", Bytes(hvcc.begin(), hvcc.begin() + 21), 1},
        {"four bytes", Bytes(hvcc.begin(), hvcc.begin() + 4), 1},
        {"three bytes", Bytes(hvcc.begin(), hvcc.begin() + 3), 0},
        {"Annex B parameter sets", annexb({VPS_NUT, SPS_NUT, PPS_NUT, PREFIX_SEI_NUT}), 0},
        {"Annex B with a 3-byte start code", three_byte_start_code, 0},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        // A result of 0 is a usable answer: handed to the gate as nal_length_size, it means Annex
        // B.
        EXPECT_EQ(nal_length_size_from_hvcc(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())),
                  c.expected)
            << c.name;
    }
}

}  // namespace
}  // namespace zorbit::hevc
