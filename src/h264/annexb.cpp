// SPDX-License-Identifier: BSD-2-Clause
// Annex B byte-level operations: start code tests, the start code search and unescaping.
#include "h264/annexb.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorbit::h264 {

namespace {

// Offset of the first 00 00 01 whose first byte lies in [from, last_start], or -1.
// Every byte read lies at or below last_start + 2.
int64_t find_zero_zero_one(const uint8_t* p, uint32_t from, uint32_t last_start) noexcept {
    uint32_t i = from;
#if defined(__SSE2__)
    // Three overlapping loads test sixteen triples at once. A block at `at` reads up to
    // at + 17, so blocks run only while their last triple starts by last_start.
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    const auto triples = [&](uint32_t at) {
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 1));
        const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 2));
        return _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(b0, zero), _mm_cmpeq_epi8(b1, zero)),
                             _mm_cmpeq_epi8(b2, one));
    };
    // Two blocks per turn share one branch; a hit is then located block by block.
    while (last_start >= 31 && i <= last_start - 31) {
        if (_mm_movemask_epi8(_mm_or_si128(triples(i), triples(i + 16))) != 0) break;
        i += 32;
    }
    while (last_start >= 15 && i <= last_start - 15) {
        const int mask = _mm_movemask_epi8(triples(i));
        if (mask != 0) return i + static_cast<uint32_t>(__builtin_ctz(mask));
        i += 16;
    }
#endif
    for (; i <= last_start; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) return i;
    }
    return -1;
}

}  // namespace

bool is_start_code(const uint8_t* p) noexcept {
    if (p[0] != 0 || p[1] != 0) return false;
    if (p[2] == 1) return true;
    return p[2] == 0 && p[3] == 1;
}

int nal_unit_type(const uint8_t* p) noexcept {
    return (p[2] == 1 ? p[3] : p[4]) & 0x1F;
}

int is_slice_nal(uint8_t type) noexcept {
    return type >= 1 && type <= 5 ? 1 : 0;
}

// The result is that of a 24-bit window shifted one byte at a time over offsets
// [begin, length - 4]; the triple search finds the same first match much faster.
uint32_t next_start_code(const uint8_t* p, uint32_t length) noexcept {
    if (length <= 3) return 0;
    const uint32_t begin = is_start_code(p) ? 3 : 0;
    // The 01 byte must sit at or before length - 4, so the triple starts by length - 6.
    if (length < begin + 6) return 0;
    const int64_t found = find_zero_zero_one(p, begin, length - 6);
    if (found < 0) return 0;
    const uint32_t at = static_cast<uint32_t>(found);
    // A zero in front of the triple counts only if the window had examined it.
    if (at > begin && p[at - 1] == 0) return at - 1;
    return at;
}

uint32_t unescape_nal_payload(const uint8_t* src, uint32_t length, uint8_t* dst) noexcept {
    uint32_t written = 0;
    uint32_t k = 0;
    while (k < length) {
        // k + 3 < length: a 03 that ends the source is kept.
        if (length - k > 3 && src[k] == 0 && src[k + 1] == 0 && src[k + 2] == 3) {
            dst[written++] = 0;
            dst[written++] = 0;
            k += 3;
        } else {
            dst[written++] = src[k++];
        }
    }
    return written;
}

}  // namespace zorbit::h264
