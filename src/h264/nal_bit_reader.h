// SPDX-License-Identifier: BSD-2-Clause
// MSB-first bit reader over the RBSP bytes of one NAL unit, with Exp-Golomb codes.
#pragma once

#include <cstdint>

namespace zorbit::h264 {

// Thrown by value; the SPS parser catches it and fails.
enum BitstreamErr_t : int32_t {
    BitstreamErr_TooManyBits = 0,
    BitstreamErr_EndOfData = 1,
};

namespace detail {

struct MaskTable {
    uint32_t entries[33];
};

struct LeadingZeroTable {
    uint8_t entries[256];
};

constexpr MaskTable make_mask_table() {
    MaskTable table{};
    for (int k = 0; k < 32; ++k) table.entries[k] = (uint32_t{1} << k) - 1;
    table.entries[32] = 0xFFFFFFFF;
    return table;
}

constexpr LeadingZeroTable make_leading_zero_table() {
    LeadingZeroTable table{};
    for (int b = 0; b < 256; ++b) {
        int length = 0;
        while ((b >> length) != 0) ++length;
        table.entries[b] = static_cast<uint8_t>(8 - length);
    }
    return table;
}

}  // namespace detail

// Entry k is 2^k - 1.
inline constexpr detail::MaskTable kBitMask = detail::make_mask_table();
// Entry b is the number of zero bits above the highest set bit of b (8 for 0).
inline constexpr detail::LeadingZeroTable kLeadingZeros = detail::make_leading_zero_table();

class NalBitReader {
  public:
    // `size` must stay below 2^29 bytes so that its bit count fits 32 bits.
    NalBitReader(const uint8_t* data, uint32_t size) noexcept
        : next_byte(data), bits_remaining(size * 8) {}

    uint32_t read_bits(uint32_t n);
    uint32_t peek_bits(uint32_t n);
    uint32_t read_ue();
    int32_t read_se();

    uint32_t bits_left = 0;  // unread low bits of current_byte
    const uint8_t* next_byte;
    uint8_t current_byte = 0;
    uint8_t saved_current_byte = 0;
    uint32_t bits_remaining;  // bits not yet fetched from next_byte on
    uint32_t saved_bits_left = 0;
    const uint8_t* saved_next_byte = nullptr;
    uint32_t saved_bits_remaining = 0;
    int32_t trace = 0;  // debugging aid: prints every read; off in every reader we build
};

}  // namespace zorbit::h264
