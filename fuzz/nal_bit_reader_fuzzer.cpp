// SPDX-License-Identifier: BSD-2-Clause
// NalBitReader driven by a script of reads, peeks and Exp-Golomb codes, checked bit by bit.
//
// Input: one byte n, then n script bytes, then the data the reader runs over.
// Script byte: top two bits pick the operation (read_bits, peek_bits then
// read_bits, read_ue, read_se); the low six bits are the width for the first two.
#include <cstdint>

#include "exact_copy.h"
#include "h264/nal_bit_reader.h"

using zorbit::fuzz::ExactCopy;
using zorbit::fuzz::require;
using zorbit::h264::BitstreamErr_EndOfData;
using zorbit::h264::BitstreamErr_t;
using zorbit::h264::BitstreamErr_TooManyBits;
using zorbit::h264::NalBitReader;

namespace {

// The data as a plain bit string: the oracle for every read.
class BitString {
  public:
    BitString(const uint8_t* bytes, uint32_t size) : bytes_(bytes), bits_(uint64_t(size) * 8) {}
    uint64_t bits() const { return bits_; }
    uint32_t get(uint64_t from, uint32_t n) const {
        uint32_t value = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t k = from + i;
            value = (value << 1) | ((bytes_[k / 8] >> (7 - k % 8)) & 1);
        }
        return value;
    }
    uint32_t leading_zeros(uint64_t from) const {
        uint32_t zeros = 0;
        while (from + zeros < bits_ && get(from + zeros, 1) == 0) ++zeros;
        return zeros;
    }

  private:
    const uint8_t* bytes_;
    uint64_t bits_;
};

uint64_t unread(const NalBitReader& reader) {
    return uint64_t(reader.bits_left) + reader.bits_remaining;
}

// An Exp-Golomb code at `at`: its codeNum and length, or false when the
// reader must fail (the data ends, or 32 leading zeros or more).
bool expected_ue(const BitString& bits, uint64_t at, uint32_t& code_num, uint32_t& length) {
    const uint32_t zeros = bits.leading_zeros(at);
    if (zeros >= 32 || at + 2 * uint64_t(zeros) + 1 > bits.bits()) return false;
    code_num = uint32_t((uint64_t(1) << zeros) - 1 + bits.get(at + zeros + 1, zeros));
    length = 2 * zeros + 1;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const uint32_t script_length = data[0] < size - 1 ? data[0] : uint32_t(size - 1);
    const uint8_t* script = data + 1;
    const ExactCopy input(data + 1 + script_length, size - 1 - script_length);
    const BitString bits(input.data(), input.size());
    NalBitReader reader(input.data(), input.size());

    for (uint32_t i = 0; i < script_length; ++i) {
        const uint32_t op = script[i] >> 6;
        const uint32_t n = script[i] & 0x3F;
        const uint64_t at = bits.bits() - unread(reader);
        try {
            if (op == 0 || op == 1) {
                uint32_t value;
                if (op == 1) {
                    value = reader.peek_bits(n);
                    require(bits.bits() - unread(reader) == at);
                    require(reader.read_bits(n) == value);
                } else {
                    value = reader.read_bits(n);
                }
                require(n <= 32 && at + n <= bits.bits());
                require(value == bits.get(at, n));
                require(bits.bits() - unread(reader) == at + n);
            } else {
                uint32_t code_num = 0, length = 0;
                const bool readable = expected_ue(bits, at, code_num, length);
                if (op == 2) {
                    require(reader.read_ue() == code_num);
                } else {
                    const int32_t value = reader.read_se();
                    const int64_t expected =
                        (code_num & 1) ? (int64_t(code_num) + 1) / 2 : -(int64_t(code_num) / 2);
                    require(value == expected);
                }
                require(readable);
                require(bits.bits() - unread(reader) == at + length);
            }
        } catch (BitstreamErr_t error) {
            if (op <= 1) {
                require(error == (n > 32 ? BitstreamErr_TooManyBits : BitstreamErr_EndOfData));
                if (error == BitstreamErr_EndOfData) require(at + n > bits.bits());
                // Too wide a read is refused before anything moves.
                if (error == BitstreamErr_TooManyBits) require(bits.bits() - unread(reader) == at);
            } else {
                uint32_t code_num, length;
                require(!expected_ue(bits, at, code_num, length));
                // 32 zeros or more with a 1 behind them make a code too wide to
                // read; every other failure is the end of the data.
                const uint32_t zeros = bits.leading_zeros(at);
                const bool too_wide = zeros >= 32 && at + zeros < bits.bits();
                require(error == (too_wide ? BitstreamErr_TooManyBits : BitstreamErr_EndOfData));
            }
            return 0;  // a reader is not read from again after an error
        }
        require(unread(reader) <= bits.bits());
    }
    return 0;
}
