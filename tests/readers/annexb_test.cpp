// SPDX-License-Identifier: BSD-2-Clause
// Start codes, NAL unit types, the start code search and unescaping over Annex B bytes.
#include "h264/annexb.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "readers/start_code_reference.h"
#include "readers/test_bytes.h"

namespace zorbit::h264 {
namespace {

using Bytes = std::vector<uint8_t>;

// The answer is about the given position alone: 00 00 00 00 01 opens with four zeros and is
// refused, although a four-byte code begins one byte later.
TEST(IsStartCode, RecognisesBothFormsAndNothingElse) {
    struct Case {
        const char* name;
        Bytes bytes;  // padded to the four bytes the test may read
        bool expected;
    };
    const Case cases[] = {
        {"three-byte form", {0x00, 0x00, 0x01, 0x67}, true},
        {"four-byte form", {0x00, 0x00, 0x00, 0x01}, true},
        {"two bytes only", {0x00, 0x01, 0xAA, 0xAA}, false},
        {"02 after two zeros", {0x00, 0x00, 0x02, 0xAA}, false},
        {"five-byte run at its first byte", {0x00, 0x00, 0x00, 0x00, 0x01}, false},
        {"leading non-zero", {0xAA, 0x00, 0x00, 0x01}, false},
        {"00 00 00 02", {0x00, 0x00, 0x00, 0x02}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_start_code(c.bytes.data()), c.expected) << c.name;
}

// The header byte lies at offset 3 or 4, depending on the form. Masking with 0x1F gives the type:
// 0x67 and 0xE7 both give 7, 0x65 gives 5.
TEST(NalUnitType, ReadsLowFiveBitsBehindEitherForm) {
    struct Case {
        Bytes bytes;
        int expected;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x01, 0x67, 0x00}, 7},
        {{0x00, 0x00, 0x00, 0x01, 0x65}, 5},
        {{0x00, 0x00, 0x01, 0xE7, 0x00}, 7},  // forbidden bit and nal_ref_idc ignored
        {{0x00, 0x00, 0x01, 0x1F, 0x00}, 31},
    };
    for (const Case& c : cases) EXPECT_EQ(nal_unit_type(c.bytes.data()), c.expected);
}

// The argument is a bare type, not a header byte: 0x65 is refused as 101, even though its low five
// bits are 5. The loop covers the whole range of uint8_t.
TEST(IsSliceNal, OnlyTypesOneToFive) {
    for (int type = 0; type < 256; ++type) {
        EXPECT_EQ(is_slice_nal(static_cast<uint8_t>(type)), type >= 1 && type <= 5 ? 1 : 0) << type;
    }
}

// The expected value is the distance from the first byte to the next start code. A code at the
// position itself is not reported, which leaves 0 free to mean that none follows.
struct StartCodeCase {
    const char* name;
    Bytes bytes;
    uint32_t expected;
};

// Two rules explain the offsets. A code counts only with at least three bytes behind its 01: with
// the 01 at offset 7, eleven bytes give 5 and ten give 0. A zero before 00 00 01 belongs to the
// code, but further zeros do not: in the long run the 01 is at offset 11, so the answer is 8. The
// four-byte code at the position must not be found again at its own offset 1.
const StartCodeCase kStartCodeCases[] = {
    {"next three-byte code",
     {0x00, 0x00, 0x01, 0x67, 0xAA, 0xBB,  // start code at the position, payload
      0x00, 0x00, 0x01, 0x68, 0xCC, 0xDD, 0xEE},
     6},
    {"next four-byte code",
     {0x00, 0x00, 0x01, 0x67, 0xAA,  // start code at the position, payload
      0x00, 0x00, 0x00, 0x01, 0x68, 0xCC, 0xDD, 0xEE},
     5},
    {"01 with exactly three bytes behind it",
     {0x00, 0x00, 0x01, 0x67, 0xAA, 0x00, 0x00, 0x01, 0x68, 0xCC, 0xDD},
     5},
    {"01 with only two bytes behind it",
     {0x00, 0x00, 0x01, 0x67, 0xAA, 0x00, 0x00, 0x01, 0x68, 0xCC},
     0},
    {"position inside a NAL unit", {0xAA, 0x00, 0x00, 0x01, 0x67, 0xBB, 0xCC}, 1},
    {"four-byte code right after a four-byte code",
     {0x00, 0x00, 0x00, 0x01,  // start code at the position; its 01 is offset 3
      0x00, 0x00, 0x00, 0x01, 0x09, 0x10, 0x20, 0x30},
     4},
    {"three-byte code right after a three-byte code",
     {0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x67, 0x11, 0x22, 0x33},
     3},
    {"five zeros: the last four bytes form the code",
     {0x00, 0x00, 0x00, 0x00, 0x01, 0x67, 0x11, 0x22, 0x33},
     1},
    {"long zero run inside a NAL unit",
     {0x00, 0x00, 0x01, 0x67, 0xAA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x68, 0x11, 0x22},
     8},
    {"only a start code", {0x00, 0x00, 0x01, 0x67}, 0},
    {"three bytes", {0x00, 0x00, 0x01}, 0},
    {"empty", {}, 0},
    {"no start code", {0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x03, 0x01, 0xFF}, 0},
    {"zeros only", Bytes(40, 0x00), 0},
    {"code beyond the first sixteen triples",
     test_bytes::concat({Bytes(37, 0xAB), {0x00, 0x00, 0x01, 0x41, 0x00, 0x00}}), 37},
};

// The reference has to give the handwritten answers too, because the random and fixture tests
// below have nothing else to judge by.
TEST(NextStartCode, Cases) {
    for (const StartCodeCase& c : kStartCodeCases) {
        const auto length = static_cast<uint32_t>(c.bytes.size());
        EXPECT_EQ(next_start_code(c.bytes.data(), length), c.expected) << c.name;
        EXPECT_EQ(reference::next_start_code(c.bytes.data(), length), c.expected) << c.name;
    }
}

// Bytes drawn mostly from 00 and 01 so that start codes, long zero runs and near
// misses turn up often.
Bytes biased_bytes(std::mt19937& rng, size_t length, int zero_percent) {
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> any(0, 255);
    Bytes bytes(length);
    for (uint8_t& b : bytes) {
        // One roll splits the range in three. With zero_percent 50, rolls 0 to 49 give 00, 50 to
        // 64 give 01, and the remaining 35 percent draw from all byte values, which may again be
        // 00 or 01.
        const int roll = percent(rng);
        b = roll < zero_percent ? 0x00 : roll < zero_percent + 15 ? 0x01 : any(rng);
    }
    return bytes;
}

// Every suffix of the buffer, so that each byte takes a turn at the position.
void expect_same_as_reference(const Bytes& bytes) {
    const auto length = static_cast<uint32_t>(bytes.size());
    // The bound is inclusive, so the last suffix is empty and length 0 is tested as well. A failed
    // ASSERT leaves only this helper; the calling test goes on with its next buffer.
    for (uint32_t from = 0; from <= length; ++from) {
        const uint8_t* p = bytes.data() + from;
        ASSERT_EQ(next_start_code(p, length - from), reference::next_start_code(p, length - from))
            << "length " << length << " from " << from;
    }
}

TEST(NextStartCode, MatchesReferenceOnShortRandomBuffers) {
    std::mt19937 rng(1234);
    // Short lengths put the end of the buffer close to every position, where the rule about bytes
    // behind the 01 matters. Even rounds use half zeros, odd rounds 80 percent for longer runs.
    for (size_t length = 0; length <= 64; ++length) {
        for (int round = 0; round < 200; ++round) {
            // Exact-size heap copies let the sanitizer catch any read past the end.
            const Bytes bytes = biased_bytes(rng, length, round % 2 == 0 ? 50 : 80);
            expect_same_as_reference(bytes);
        }
    }
}

TEST(NextStartCode, MatchesReferenceOnLargeRandomBuffers) {
    std::mt19937 rng(99);
    for (int zero_percent : {2, 30, 70}) {
        const Bytes bytes = biased_bytes(rng, 200000, zero_percent);
        // Walk from start code to start code, then from a spread of other positions.
        const auto length = static_cast<uint32_t>(bytes.size());
        // The initial step of 1 only lets the loop begin. A step of 0 means no further code and
        // has to end the walk, since at would no longer move.
        for (uint32_t at = 0, step = 1; step != 0 && at < length; at += step) {
            step = next_start_code(bytes.data() + at, length - at);
            ASSERT_EQ(step, reference::next_start_code(bytes.data() + at, length - at)) << at;
        }
        // A fixed stride starts searches at offsets unrelated to the codes found, about 200 per
        // buffer.
        for (uint32_t from = 0; from < length; from += 997) {
            ASSERT_EQ(next_start_code(bytes.data() + from, length - from),
                      reference::next_start_code(bytes.data() + from, length - from));
        }
    }
    // Sparse codes far apart, as in real slices.
    Bytes sparse(300000, 0x5A);
    // The codes land at 1000, 71001, 141002, 211003 and 281004; the next offset would be past the
    // end. The bound also keeps the three writes inside the buffer.
    for (size_t at = 1000; at + 4 < sparse.size(); at += 70001) {
        sparse[at] = sparse[at + 1] = 0x00;
        sparse[at + 2] = 0x01;
    }
    uint32_t walked = 0;
    // The first search returns 1000 and the next four 70001 each. The sixth returns 0 but is still
    // counted, because the increment runs before the condition is tested again.
    for (uint32_t at = 0, step = 1; step != 0; at += step, ++walked) {
        step = next_start_code(sparse.data() + at, static_cast<uint32_t>(sparse.size()) - at);
        ASSERT_EQ(step, reference::next_start_code(sparse.data() + at,
                                                   static_cast<uint32_t>(sparse.size()) - at));
    }
    EXPECT_EQ(walked, 6u);  // the position itself, then five codes
}

TEST(NextStartCode, MatchesReferenceOnFixtureStreams) {
    for (const char* name : test_bytes::kH264Fixtures) {
        const Bytes stream = test_bytes::read_fixture(name);
        // Two empty buffers would agree trivially, so a fixture without bytes has to fail here.
        ASSERT_FALSE(stream.empty()) << name;
        expect_same_as_reference(stream);
    }
}

TEST(UnescapeNalPayload, Cases) {
    struct Case {
        const char* name;
        Bytes source;
        Bytes expected;
    };
    // A 03 behind two zeros is dropped only if another byte follows it, and counting zeros starts
    // afresh after the drop. In 00 00 03 00 03 07 the first 03 goes; the second has just one zero
    // since then and stays.
    const Case cases[] = {
        {"escape before 01", {0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}},
        {"escape ends the source", {0x00, 0x00, 0x03}, {0x00, 0x00, 0x03}},
        {"escape ends the source after a byte", {0xAA, 0x00, 0x00, 0x03}, {0xAA, 0x00, 0x00, 0x03}},
        {"three zeros then an escape", {0x00, 0x00, 0x00, 0x03, 0x05}, {0x00, 0x00, 0x00, 0x05}},
        {"test restarts after the dropped 03",
         {0x00, 0x00, 0x03, 0x00, 0x03, 0x07},
         {0x00, 0x00, 0x00, 0x03, 0x07}},
        {"two escapes in a row",
         {0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x01},
         {0x00, 0x00, 0x00, 0x00, 0x01}},
        {"escape at the start", {0x00, 0x00, 0x03, 0xFF, 0xEE}, {0x00, 0x00, 0xFF, 0xEE}},
        {"nothing to collapse",
         {0x00, 0x01, 0x03, 0x00, 0x00, 0x02},
         {0x00, 0x01, 0x03, 0x00, 0x00, 0x02}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        // Unescaping only removes bytes, so the source size is enough room; the extra byte gives
        // the empty case a real buffer. The 0xEE filling shows up in the comparison if the
        // returned count exceeds what was written.
        Bytes out(c.source.size() + 1, 0xEE);
        const uint32_t written = unescape_nal_payload(
            c.source.data(), static_cast<uint32_t>(c.source.size()), out.data());
        out.resize(written);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace zorbit::h264
