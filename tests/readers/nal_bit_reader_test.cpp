// SPDX-License-Identifier: BSD-2-Clause
// NalBitReader: fixed-width reads, peeks, Exp-Golomb codes, errors and the trace lines.
#include "h264/nal_bit_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/test_bytes.h"

namespace zorbit::h264 {
namespace {

using test_bytes::Bytes;
using test_bytes::from_bits;

// Exercises NalBitReader on short byte arrays, many of them built from strings of 0 and 1
// characters in which spaces merely group the digits; this helper counts the digits so that a test
// knows how many bits a string stands for. The reader's position is split between bits_left for
// the current byte and bits_remaining for the bytes not yet fetched, so most position checks
// compare the sum. Fixed-width reads and peeks come first, then the Exp-Golomb codes, and last the
// trace output. Errors arrive as thrown BitstreamErr_t values.
size_t from_bits_count(const std::string& text) {
    size_t count = 0;
    for (char c : text) count += c == '0' || c == '1';
    return count;
}

TEST(NalBitReaderTables, MaskAndLeadingZeroEntries) {
    // Entry n has its n low bits set. The last entry must be all ones, a value that a plain 32-bit
    // shift by 32 cannot produce, since such a shift is undefined in C++.
    EXPECT_EQ(kBitMask.entries[0], 0u);
    EXPECT_EQ(kBitMask.entries[1], 1u);
    EXPECT_EQ(kBitMask.entries[31], 0x7FFFFFFFu);
    EXPECT_EQ(kBitMask.entries[32], 0xFFFFFFFFu);
    // Zeros above the highest set bit of a byte; 0 itself has no set bit and counts as 8.
    EXPECT_EQ(kLeadingZeros.entries[0], 8);
    EXPECT_EQ(kLeadingZeros.entries[1], 7);
    EXPECT_EQ(kLeadingZeros.entries[0x7F], 1);
    EXPECT_EQ(kLeadingZeros.entries[0x80], 0);
    EXPECT_EQ(kLeadingZeros.entries[0xFF], 0);
}

// One read in a sequence: the count asked for and the value, or the error, expected.
struct Read {
    uint32_t n;
    uint32_t value;
    // When set, the value above is ignored and the error below is what the read must throw.
    bool throws = false;
    BitstreamErr_t error = BitstreamErr_EndOfData;
};

TEST(NalBitReader, ReadSequences) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<Read> reads;
        uint32_t bits_after;  // bits_left + bits_remaining after the last read
    };
    // In the byte boundary case the 24 bits split as 101, 0101111, 001101111 and 01111, which use
    // up the data exactly. The failing reads also fix what is left behind: 33 bits leaves all 40
    // in place, and asking for two bits when one is left keeps that one.
    const Case cases[] = {
        {"32 bits big-endian, then nothing left",
         {0x12, 0x34, 0x56, 0x78},
         {{32, 0x12345678}, {1, 0, true}},
         0},
        {"32-bit read from mid-byte",
         {0xAB, 0xCD, 0xEF, 0x01, 0x23},
         {{4, 0xA}, {32, 0xBCDEF012}},
         4},
        {"reads across byte boundaries",
         {0xAB, 0xCD, 0xEF},  // 1010 1011 1100 1101 1110 1111
         {{3, 0x5}, {7, 0x2F}, {9, 0x6F}, {5, 0xF}},
         0},
        {"17 and 25 bits",
         {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x80},
         {{17, 0x1FE01}, {25, 0x1FC03FE}},
         6},
        {"zero bits on an empty reader", {}, {{0, 0}, {1, 0, true}}, 0},
        {"33 bits is too many",
         {0x12, 0x34, 0x56, 0x78, 0x9A},
         {{33, 0, true, BitstreamErr_TooManyBits}},
         40},
        {"zero bits after the data is used up exactly", {0xC3}, {{8, 0xC3}, {0, 0}}, 0},
        {"read one bit past the end of the data", {0xC3}, {{7, 0x61}, {2, 0, true}}, 1},
    };
    for (const Case& c : cases) {
        NalBitReader reader(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        for (const Read& r : c.reads) {
            if (r.throws) {
                try {
                    reader.read_bits(r.n);
                    ADD_FAILURE() << c.name << ": no error for " << r.n << " bits";
                } catch (BitstreamErr_t error) {
                    EXPECT_EQ(error, r.error) << c.name;
                }
            } else {
                EXPECT_EQ(reader.read_bits(r.n), r.value) << c.name << ", " << r.n << " bits";
            }
        }
        // The sum is the number of unread bits, whichever of the two counters holds them.
        EXPECT_EQ(reader.bits_left + reader.bits_remaining, c.bits_after) << c.name;
    }
}

// Reading the whole first byte must leave the second unfetched. A reader that loaded it early
// would have next_byte at the end of the data and bits_remaining at 0, with the same sum, so the
// fields are checked one by one.
TEST(NalBitReader, ReadEndingOnByteBoundaryFetchesNothing) {
    const Bytes bytes = {0xF0, 0x0F};
    NalBitReader reader(bytes.data(), 2);
    EXPECT_EQ(reader.read_bits(8), 0xF0u);
    EXPECT_EQ(reader.bits_left, 0u);
    EXPECT_EQ(reader.next_byte, bytes.data() + 1);
    EXPECT_EQ(reader.bits_remaining, 8u);
}

TEST(NalBitReader, TooManyBitsLeavesPositionUnchanged) {
    const Bytes bytes = {0xAB, 0xCD};
    NalBitReader reader(bytes.data(), 2);
    reader.read_bits(3);
    EXPECT_THROW(reader.read_bits(33), BitstreamErr_t);
    // Of 0xABCD the first three bits are gone, and the remaining 13 are 0 1011 1100 1101.
    EXPECT_EQ(reader.read_bits(13), 0xBCDu);
}

TEST(NalBitReader, PeekThenReadGiveTheSameValueAndOnePosition) {
    const Bytes bytes = {0xAB, 0xCD, 0xEF, 0x01, 0x23};
    // The offsets cover a fresh reader, mid-byte and a byte boundary. The largest pair, 8 + 32,
    // ends exactly at the 40 bits of data, so a peek may reach the end but needs nothing beyond
    // it.
    for (uint32_t offset : {0u, 3u, 8u}) {
        for (uint32_t n : {1u, 5u, 8u, 13u, 32u}) {
            NalBitReader reader(bytes.data(), 5);
            reader.read_bits(offset);
            const uint32_t peeked = reader.peek_bits(n);
            // Peeking twice shows that the first peek did not move the position.
            EXPECT_EQ(reader.peek_bits(n), peeked);
            EXPECT_EQ(reader.read_bits(n), peeked) << offset << "+" << n;
            EXPECT_EQ(reader.bits_left + reader.bits_remaining, 40 - offset - n);
        }
    }
}

TEST(NalBitReader, ReadUe) {
    struct Case {
        std::string before;  // bits read first
        std::string code;
        std::string after;  // what follows the code; the data ends there (after zero padding)
        uint32_t expected;
    };
    // Ones after a code make an overlong read visible, as they would change the value, unlike zero
    // padding.
    const std::string ones(32, '1');
    // A code of k zeros, a one and k information bits has the value 2^k - 1 plus those bits. Ten
    // zeros and the information 1 give 1023 + 1 = 1024. The longest prefix accepted is 31 zeros,
    // whose largest value is 2^32 - 2, or 0xFFFFFFFE.
    const Case cases[] = {
        {"", "1", ones, 0},
        {"", "010", ones, 1},
        {"", "011", ones, 2},
        {"", "00100", ones, 3},
        {"", "00111", ones, 6},
        {"", "0001000", ones, 7},
        {"111", "011", "00", 2},                         // the byte EC: 2 bits stay after the code
        {"101", "0000000000 1 0000000001", ones, 1024},  // zero run from mid-byte
        {"", "0000000 0000000 1 0000000 0000000", "", 0x3FFF},
        {"", std::string(31, '0') + "1" + std::string(31, '1'), "", 0xFFFFFFFE},
    };
    for (const Case& c : cases) {
        const Bytes bytes = from_bits(c.before + c.code + c.after);
        NalBitReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
        reader.read_bits(static_cast<uint32_t>(from_bits_count(c.before)));
        EXPECT_EQ(reader.read_ue(), c.expected) << c.code;
        // The zero padding that from_bits adds belongs to the data, so the total comes from the
        // byte count and not from the strings.
        EXPECT_EQ(reader.bits_left + reader.bits_remaining,
                  bytes.size() * 8 - from_bits_count(c.before) - from_bits_count(c.code))
            << c.code;
    }
}

TEST(NalBitReader, ReadUeErrors) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t skip;
        BitstreamErr_t error;
    };
    // In the cases with 32 zeros, 40 bits follow the one, so the error comes from the prefix
    // length and not from missing data. In the last case four zeros ask for four information bits,
    // but just 010 is left.
    const Case cases[] = {
        {"only zero bits left, fewer than 8", {0xE0}, 3, BitstreamErr_EndOfData},
        {"no bits left", {0xFF}, 8, BitstreamErr_EndOfData},
        {"empty data", {}, 0, BitstreamErr_EndOfData},
        {"zeros to the end of several bytes", {0x00, 0x00, 0x00}, 0, BitstreamErr_EndOfData},
        {"32 leading zeros", from_bits(std::string(32, '0') + "1" + std::string(40, '1')), 0,
         BitstreamErr_TooManyBits},
        {"32 leading zeros from mid-byte",
         from_bits("11" + std::string(32, '0') + "1" + std::string(40, '1')), 2,
         BitstreamErr_TooManyBits},
        {"prefix fine, information bits cut short", from_bits("0000 1010"), 0,
         BitstreamErr_EndOfData},
    };
    for (const Case& c : cases) {
        NalBitReader reader(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        reader.read_bits(c.skip);
        try {
            reader.read_ue();
            ADD_FAILURE() << c.name << ": no error";
        } catch (BitstreamErr_t error) {
            EXPECT_EQ(error, c.error) << c.name;
        }
    }
}

TEST(NalBitReader, ReadSe) {
    struct Case {
        std::string code;
        int32_t expected;
    };
    // Odd code numbers k map to (k + 1) / 2 and even ones to -k / 2: 00110 is 5 and gives 3, 00101
    // is 4 and gives -2. The two longest codes reach plus and minus 2147483647, so the smallest
    // int32_t does not occur.
    const Case cases[] = {
        {"1", 0},
        {"010", 1},
        {"011", -1},
        {"00100", 2},
        {"00101", -2},
        {"00110", 3},
        {std::string(31, '0') + "1" + std::string(30, '1') + "0", 2147483647},  // codeNum 2^32 - 3
        {std::string(31, '0') + "1" + std::string(31, '1'), -2147483647},       // codeNum 2^32 - 2
    };
    for (const Case& c : cases) {
        const Bytes bytes = from_bits(c.code + "1111 1111");
        NalBitReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(reader.read_se(), c.expected) << c.code;
    }
}

TEST(NalBitReader, TraceLinesGoToStandardOutput) {
    const Bytes bytes = {0xFF, 0x00};
    NalBitReader reader(bytes.data(), 2);
    EXPECT_EQ(reader.trace, 0);
    reader.trace = 1;
    testing::internal::CaptureStdout();
    reader.read_bits(3);
    reader.peek_bits(2);
    reader.read_bits(0);
    std::fflush(stdout);
    // The peek accounts for the last three lines: it brackets its inner two-bit read with a
    // bookmark before and after. The zero-bit read leaves no line at all.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "bits 3 value 7\n"
              "bookmark\n"
              "bits 2 value 3\n"
              "bookmark\n");
}

// The trace field keeps its initial 0 here, and read_ue is included so that its inner reads are
// covered too.
TEST(NalBitReader, QuietWithTraceOff) {
    const Bytes bytes = {0x5A, 0x00, 0x80};
    NalBitReader reader(bytes.data(), 3);
    testing::internal::CaptureStdout();
    reader.read_bits(3);
    reader.peek_bits(2);
    reader.read_ue();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace zorbit::h264
