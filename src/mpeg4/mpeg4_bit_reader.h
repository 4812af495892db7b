// SPDX-License-Identifier: BSD-2-Clause
// MSB-first bit reader over MPEG-4 Visual header bytes; running out of data throws the int 5.
#pragma once

#include <cstdint>

namespace zorbit::mpeg4 {

// The reader's only error, thrown as a plain int and caught by the header parsers.
constexpr int kMpeg4ReaderError = 5;

class Mpeg4BitReader {
  public:
    // Lengths of 2^29 bytes or more wrap the limit downwards, which only shortens it.
    Mpeg4BitReader(const uint8_t* data, uint32_t length) noexcept
        : bytes(data), bit_pos(0), bit_limit(length * 8) {}

    // The next n bits (0 to 32), first bit most significant.
    uint32_t read(uint32_t n) {
        if (n > 32 || n > bit_limit - bit_pos) throw kMpeg4ReaderError;
        uint32_t value = 0;
        for (uint32_t i = 0; i < n; ++i, ++bit_pos) {
            value = (value << 1) | ((bytes[bit_pos / 8] >> (7 - bit_pos % 8)) & 1u);
        }
        return value;
    }

    void skip(uint32_t n) {
        // Compared as a difference so that a huge n cannot wrap past the limit.
        if (n > bit_limit - bit_pos) throw kMpeg4ReaderError;
        bit_pos += n;
    }

    uint32_t bits_available() const noexcept { return bit_limit - bit_pos; }

    const uint8_t* bytes;
    uint32_t bit_pos;
    uint32_t bit_limit;
};

}  // namespace zorbit::mpeg4
