// SPDX-License-Identifier: BSD-2-Clause
// A table of the 256 byte values that is a straight line in fixed point, applied with vectors.
#pragma once

#include <cstdint>

namespace zorbit::sample_line {

// offset + (((value << 8 | addend) * multiplier) >> (16 + shift)), each value's table entry:
// one unsigned 16-bit high multiply per sample.
struct Line {
    uint16_t multiplier = 0;
    uint8_t addend = 0;
    int16_t offset = 0;
    int shift = 0;
    bool exact = false;  // equals its table at every value
    // When the table is value << shifted_by (limited-range chroma entering the filter), widening
    // needs no multiply.
    int shifted_by = -1;
};
// The line through a table, or one that is not exact.
Line fit(const int16_t table[256]) noexcept;

// One row of bytes through the table into 16-bit samples, and into bytes (entries 0 to 255):
// the references look the table up, the fast ones apply `line` when it is exact.
void widen_reference(const uint8_t* in, int16_t* out, int width, const int16_t table[256]) noexcept;
void widen_fast(const uint8_t* in, int16_t* out, int width, const int16_t table[256],
                const Line& line) noexcept;
void map_reference(const uint8_t* in, uint8_t* out, int width, const int16_t table[256]) noexcept;
void map_fast(const uint8_t* in, uint8_t* out, int width, const int16_t table[256],
              const Line& line) noexcept;

}  // namespace zorbit::sample_line
