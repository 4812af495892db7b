// SPDX-License-Identifier: BSD-2-Clause
// The check of a row for samples past its depth, sixteen bytes at a time where SSE2 is there.
#include "decoder/sample_depth.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorbit {

bool row_within_depth(const uint16_t* row, int count, uint16_t past) noexcept {
    int x = 0;
#if defined(__SSE2__)
    __m128i any = _mm_setzero_si128(), more = _mm_setzero_si128();
    for (; x + 16 <= count; x += 16) {
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
        more = _mm_or_si128(more, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 8)));
    }
    const __m128i found = _mm_and_si128(_mm_or_si128(any, more), _mm_set1_epi16(int16_t(past)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(found, _mm_setzero_si128())) != 0xFFFF) return false;
#endif
    uint16_t rest = 0;
    for (; x < count; ++x) rest = uint16_t(rest | row[x]);
    return (rest & past) == 0;
}

}  // namespace zorbit
