// SPDX-License-Identifier: BSD-2-Clause
// Fixed-width reads, peeks and Exp-Golomb codes over a one-byte cache.
#include "h264/nal_bit_reader.h"

#include <cstdio>

namespace zorbit::h264 {

uint32_t NalBitReader::read_bits(uint32_t n) {
    if (n > 32) throw BitstreamErr_TooManyBits;
    if (n == 0) return 0;
    uint32_t value;
    if (bits_left >= n) {
        // A byte is fetched only by a read that needs bits from it.
        bits_left -= n;
        value = static_cast<uint32_t>(current_byte) >> bits_left;
    } else {
        uint32_t need = n - bits_left;
        value = need == 32 ? 0 : static_cast<uint32_t>(current_byte) << need;
        for (uint32_t whole = (need - 1) / 8; whole > 0; --whole) {
            need -= 8;
            if (bits_remaining < 8) throw BitstreamErr_EndOfData;
            value |= static_cast<uint32_t>(*next_byte) << need;
            ++next_byte;
            bits_remaining -= 8;
        }
        if (bits_remaining < need) throw BitstreamErr_EndOfData;
        current_byte = *next_byte++;
        bits_remaining -= 8;
        bits_left = 8 - need;
        value |= (static_cast<uint32_t>(current_byte) >> bits_left) & kBitMask.entries[need];
    }
    // Also clears the old current byte's already-read bits shifted above the n bits.
    value &= kBitMask.entries[n];
    if (trace) std::printf("bits %d value %x\n", static_cast<int>(n), value);
    return value;
}

uint32_t NalBitReader::peek_bits(uint32_t n) {
    if (trace) std::printf("bookmark\n");
    saved_bits_left = bits_left;
    saved_next_byte = next_byte;
    saved_bits_remaining = bits_remaining;
    saved_current_byte = current_byte;
    const uint32_t value = read_bits(n);
    if (trace) std::printf("bookmark\n");
    bits_left = saved_bits_left;
    next_byte = saved_next_byte;
    bits_remaining = saved_bits_remaining;
    current_byte = saved_current_byte;
    return value;
}

uint32_t NalBitReader::read_ue() {
    // The zero prefix goes 8 bits per step; one table look-up finds the last few zeros.
    uint32_t zeros = 0;
    uint32_t b;
    for (;;) {
        const uint32_t available = bits_left + bits_remaining;
        if (available < 8) {
            b = (peek_bits(available) << (8 - available)) & 0xFF;
            break;
        }
        b = peek_bits(8);
        if (b != 0) break;
        read_bits(8);
        zeros += 8;
    }
    const uint32_t lz = kLeadingZeros.entries[b];
    read_bits(lz);
    // 32 or more leading zeros ask for more than 32 bits here and throw.
    return read_bits(lz + zeros + 1) - 1;
}

int32_t NalBitReader::read_se() {
    const uint32_t k = read_ue();
    if (k & 1) return static_cast<int32_t>((k + 1) / 2);
    return -static_cast<int32_t>(k / 2);
}

}  // namespace zorbit::h264
