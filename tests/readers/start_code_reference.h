// SPDX-License-Identifier: BSD-2-Clause
// The byte-at-a-time 24-bit window that defines next_start_code's result, kept as a test oracle.
#pragma once

#include <cstdint>

namespace zorbit::h264::reference {

inline uint32_t next_start_code(const uint8_t* p, uint32_t length) {
    if (length <= 3) return 0;
    const bool at_start_code = p[0] == 0 && p[1] == 0 && (p[2] == 1 || (p[2] == 0 && p[3] == 1));
    // The kept bytes start out non-zero, so nothing before the first examined byte matches.
    uint32_t window = 0xFFFFFF;
    uint32_t shifted_out = 0xFF;
    for (uint32_t k = at_start_code ? 3 : 0; k <= length - 4; ++k) {
        shifted_out = window >> 16;
        window = ((window << 8) | p[k]) & 0xFFFFFF;
        if (window == 0x000001) return shifted_out == 0 ? k - 3 : k - 2;
    }
    return 0;
}

}  // namespace zorbit::h264::reference
