// SPDX-License-Identifier: BSD-2-Clause
// libswscale's 4:4:4 and 4:1:1 to 4:2:0: its 2:1 and 1:2 horizontal chroma filters, read back
// per width and applied with vectors (products of bytes for 8-bit samples, of pairs of 16-bit
// samples otherwise), then the vertical filter and dithers of the 4:2:2 families.
#include "decoder/horizontal_chroma_conversion.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "decoder/dither_conversion.h"
#include "decoder/sample_depth.h"
#include "decoder/scaler.h"
#include "decoder/vector_level.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZORBIT_X86 1
#endif

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace zorbit {
namespace horizontal_kernels {
namespace {

using halving_kernels::Taps;

// The source columns an output column's taps lie within: from twice its index less this, for
// kHorizontalWindow columns.
constexpr int kHorizontalWindow = 32;
constexpr int kHorizontalBefore = 15;

template <class Sample>
void columns_reference(const Sample* in, int16_t* out, const HorizontalFilter& filter, int shift,
                       int begin, int end) noexcept {
    for (int i = begin; i < end; ++i) {
        const Taps& taps = filter.taps[i];
        const Sample* from = in + filter.first_columns[i];
        int32_t sum = 0;
        for (int j = 0; j < taps.count; ++j) sum += int32_t(from[j]) * taps.coefficients[j];
        out[i] = int16_t(std::min(sum >> shift, 32767));
    }
}

#if ZORBIT_X86
bool has_avx2() noexcept {
    return vector_level() >= VectorLevel::kAvx2;
}
bool has_avx512() noexcept {
    return vector_level() >= VectorLevel::kAvx512bw;
}

// Columns from i by steps of Lanes up to `end`, the last step overlapping the one before where
// the columns do not fill it: the end, or i where not one step fits.
template <int Lanes, class Step>
__attribute__((always_inline)) inline int steps(int i, int end, Step&& step) {
    if (i + Lanes > end) return i;
    for (; i + Lanes <= end; i += Lanes) step(i);
    if (i < end) step(end - Lanes);
    return end;
}

// The interior columns that steps of `lanes` columns may take from a row of `width` samples
// without margins, reading `pairs` pairs from twice the column plus `start` on: from
// reach_begin to reach_end.
int reach_begin(const HorizontalFilter& filter, int start) noexcept {
    return std::clamp((1 - start) / 2, filter.interior_begin, filter.interior_end);
}
int reach_end(const HorizontalFilter& filter, int start, int pairs, int width, int lanes) noexcept {
    // A step at i reads up to sample 2 i + start + 2 (pairs - 1) + 2 lanes - 1.
    const int room = width - start - 2 * pairs - 2 * lanes + 3;
    return std::min(filter.interior_end, room >= 0 ? room / 2 + lanes : 0);
}

// Eight columns a step by pairs of 16-bit samples: lane k of a load at 2 (i + k) + pair_start +
// 2m holds the pair m of column i + k. Pairs = the filter's pairs when known at compile time
// (the pairs' loop then unrolled, so that the coefficients stay in registers rather than being
// loaded from the stack for every product), 0 otherwise.
template <int Pairs>
int pairs_sse2(const int16_t* in, int16_t* out, const HorizontalFilter& filter, int shift, int i,
               int end) noexcept {
    const int pairs = Pairs > 0 ? Pairs : filter.pairs;
    __m128i coefficients[9];
    for (int m = 0; m < pairs; ++m) coefficients[m] = _mm_set1_epi32(filter.pair_coefficients[m]);
    const __m128i count = _mm_cvtsi32_si128(shift);
    return steps<8>(i, end, [&](int at) {
        const int16_t* from = in + 2 * at + filter.pair_start;
        __m128i first = _mm_setzero_si128(), second = first;
#pragma GCC unroll 9
        for (int m = 0; m < pairs; ++m) {
            auto products = [&](int offset) {
                return _mm_madd_epi16(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * m + offset)),
                    coefficients[m]);
            };
            first = _mm_add_epi32(first, products(0));
            second = _mm_add_epi32(second, products(8));
        }
        // packs saturates at 32767, as libswscale clips.
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + at),
            _mm_packs_epi32(_mm_sra_epi32(first, count), _mm_sra_epi32(second, count)));
    });
}

// Sixteen columns a step, then eight.
template <int Pairs>
__attribute__((target("avx2"))) int pairs_avx2(const int16_t* in, int16_t* out,
                                               const HorizontalFilter& filter, int shift, int i,
                                               int end) noexcept {
    const int pairs = Pairs > 0 ? Pairs : filter.pairs;
    __m256i coefficients[9];
    for (int m = 0; m < pairs; ++m)
        coefficients[m] = _mm256_set1_epi32(filter.pair_coefficients[m]);
    const __m128i count = _mm_cvtsi32_si128(shift);
    i = steps<16>(
        i, end, [&](int at) __attribute__((target("avx2"))) {
            const int16_t* from = in + 2 * at + filter.pair_start;
            __m256i first = _mm256_setzero_si256(), second = first;
#pragma GCC unroll 9
            for (int m = 0; m < pairs; ++m) {
                auto products = [&](int offset) __attribute__((target("avx2"))) {
                    return _mm256_madd_epi16(
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 2 * m + offset)),
                        coefficients[m]);
                };
                first = _mm256_add_epi32(first, products(0));
                second = _mm256_add_epi32(second, products(16));
            }
            const __m256i packed =
                _mm256_packs_epi32(_mm256_sra_epi32(first, count), _mm256_sra_epi32(second, count));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at),
                                _mm256_permute4x64_epi64(packed, 0xD8));
        });
    return pairs_sse2<Pairs>(in, out, filter, shift, i, end);
}

// Sixteen columns' sums from the pairs of 32 samples `low` and the pairs after them in `high`
// (of which the first Pairs - 1 count): pair m of the sixteen columns is `low` moved along by m
// pairs, which valignd does from registers, where a load from each pair on would split cache
// lines and bound the step.
template <int... M>
__attribute__((target("avx512bw"), always_inline)) inline __m512i moved_sums(
    __m512i low, __m512i high, const __m512i coefficients[],
    std::integer_sequence<int, M...>) noexcept {
    __m512i sums = _mm512_madd_epi16(low, coefficients[0]);
    ((sums = _mm512_add_epi32(sums,
                              _mm512_madd_epi16(_mm512_maskz_alignr_epi32(0xFFFF, high, low, M + 1),
                                                coefficients[M + 1]))),
     ...);
    return sums;
}

// Thirty-two columns a step, then sixteen.
template <int Pairs>
__attribute__((target("avx512bw"))) int pairs_avx512(const int16_t* in, int16_t* out,
                                                     const HorizontalFilter& filter, int shift,
                                                     int i, int end) noexcept {
    const int pairs = Pairs > 0 ? Pairs : filter.pairs;
    __m512i coefficients[9];
    for (int m = 0; m < pairs; ++m)
        coefficients[m] = _mm512_set1_epi32(filter.pair_coefficients[m]);
    const __m128i count = _mm_cvtsi32_si128(shift);
    // The packed halves' 128-bit quarters back in order.
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    // Masked with every lane here and below: GCC 12 warns of the undefined source within the
    // unmasked forms.
    auto shifted = [&](__m512i sums) __attribute__((target("avx512bw"))) {
        return _mm512_maskz_sra_epi32(0xFFFF, sums, count);
    };
    i = steps<32>(
        i, end, [&](int at) __attribute__((target("avx512bw"))) {
            const int16_t* from = in + 2 * at + filter.pair_start;
            __m512i first, second;
            if constexpr (Pairs > 0) {
                // The samples after the 64 only as far as the last pair reaches, which the end
                // keeps within the row.
                const __m512i low = _mm512_loadu_si512(from),
                              middle = _mm512_loadu_si512(from + 32);
                const __m512i high =
                    _mm512_maskz_loadu_epi16((uint32_t(1) << (2 * (Pairs - 1))) - 1, from + 64);
                first = moved_sums(low, middle, coefficients,
                                   std::make_integer_sequence<int, Pairs - 1>());
                second = moved_sums(middle, high, coefficients,
                                    std::make_integer_sequence<int, Pairs - 1>());
            } else {
                first = _mm512_setzero_si512(), second = first;
                for (int m = 0; m < pairs; ++m) {
                    first = _mm512_add_epi32(
                        first,
                        _mm512_madd_epi16(_mm512_loadu_si512(from + 2 * m), coefficients[m]));
                    second = _mm512_add_epi32(
                        second,
                        _mm512_madd_epi16(_mm512_loadu_si512(from + 2 * m + 32), coefficients[m]));
                }
            }
            const __m512i packed = _mm512_packs_epi32(shifted(first), shifted(second));
            _mm512_storeu_si512(out + at, _mm512_maskz_permutexvar_epi64(0xFF, order, packed));
        });
    return pairs_avx2<Pairs>(in, out, filter, shift, i, end);
}

// The interior columns from i to end by pairs of 16-bit samples.
int pairs_fast(const int16_t* in, int16_t* out, const HorizontalFilter& filter, int shift, int i,
               int end) noexcept {
    // Most filters have eight taps.
    if (filter.pairs == 4)
        return has_avx512() ? pairs_avx512<4>(in, out, filter, shift, i, end)
               : has_avx2() ? pairs_avx2<4>(in, out, filter, shift, i, end)
                            : pairs_sse2<4>(in, out, filter, shift, i, end);
    return has_avx512() ? pairs_avx512<0>(in, out, filter, shift, i, end)
           : has_avx2() ? pairs_avx2<0>(in, out, filter, shift, i, end)
                        : pairs_sse2<0>(in, out, filter, shift, i, end);
}

// Four pairs of output columns from one set of loads: lane i of the unpacked loads at
// k + start + 2m holds source columns k + i + start + 2m and the one after.
int doubling_sse2(const int16_t* in, int16_t* out, const HorizontalFilter& filter, int shift,
                  int k) noexcept {
    const __m128i count = _mm_cvtsi32_si128(shift);
    for (; k + 4 <= filter.doubling_end; k += 4) {
        __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
        for (int m = 0; m < 3; ++m) {
            const int16_t* from = in + k + filter.doubling_start + 2 * m;
            const __m128i pairs =
                _mm_unpacklo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 1)));
            even = _mm_add_epi32(even, _mm_madd_epi16(pairs, _mm_set1_epi32(filter.even_pairs[m])));
            odd = _mm_add_epi32(odd, _mm_madd_epi16(pairs, _mm_set1_epi32(filter.odd_pairs[m])));
        }
        // packs saturates at 32767, as libswscale clips; then even, odd, even, odd.
        const __m128i packed =
            _mm_packs_epi32(_mm_sra_epi32(even, count), _mm_sra_epi32(odd, count));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k),
                         _mm_unpacklo_epi16(packed, _mm_srli_si128(packed, 8)));
    }
    return k;
}

// The same straight from a row of bytes, which no store has just written: a row that widening
// has just stored would stall the overlapping loads. Stops where a load would pass the row.
int doubling_bytes_sse2(const uint8_t* in, int width, int16_t* out, const HorizontalFilter& filter,
                        int shift, int k) noexcept {
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m128i zero = _mm_setzero_si128();
    auto four = [&](const uint8_t* from) {
        int32_t bytes;
        std::memcpy(&bytes, from, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero);
    };
    // The last load reads bytes k + start + 5 to k + start + 8, the last pair's last column.
    const int end = std::min(filter.doubling_end, width - 5 - filter.doubling_start);
    for (; k + 4 <= end; k += 4) {
        __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
        for (int m = 0; m < 3; ++m) {
            const uint8_t* from = in + k + filter.doubling_start + 2 * m;
            const __m128i pairs = _mm_unpacklo_epi16(four(from), four(from + 1));
            even = _mm_add_epi32(even, _mm_madd_epi16(pairs, _mm_set1_epi32(filter.even_pairs[m])));
            odd = _mm_add_epi32(odd, _mm_madd_epi16(pairs, _mm_set1_epi32(filter.odd_pairs[m])));
        }
        const __m128i packed =
            _mm_packs_epi32(_mm_sra_epi32(even, count), _mm_sra_epi32(odd, count));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k),
                         _mm_unpacklo_epi16(packed, _mm_srli_si128(packed, 8)));
    }
    return k;
}

// Sixteen pairs of output columns a step, straight from the bytes: lane i of the widened loads
// at k + start + j holds source column k + i + start + j, six loads serving all three pairs of
// taps of both output columns. Stops where a load would pass the row.
__attribute__((target("avx2"))) int doubling_bytes_avx2(const uint8_t* in, int width, int16_t* out,
                                                        const HorizontalFilter& filter, int shift,
                                                        int k) noexcept {
    const __m128i count = _mm_cvtsi32_si128(shift);
    __m256i even_pairs[3], odd_pairs[3];
    for (int m = 0; m < 3; ++m) {
        even_pairs[m] = _mm256_set1_epi32(filter.even_pairs[m]);
        odd_pairs[m] = _mm256_set1_epi32(filter.odd_pairs[m]);
    }
    // The last load reads bytes k + start + 5 to k + start + 20.
    const int end = std::min(filter.doubling_end, width - 5 - filter.doubling_start);
    for (; k + 16 <= end; k += 16) {
        const uint8_t* from = in + k + filter.doubling_start;
        __m256i samples[6];
        for (int j = 0; j < 6; ++j)
            samples[j] =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + j)));
        // Within each 128-bit half: low for lanes 0-3 (8-11), high for 4-7 (12-15).
        __m256i even_low = _mm256_setzero_si256(), even_high = even_low, odd_low = even_low,
                odd_high = even_low;
        for (int m = 0; m < 3; ++m) {
            const __m256i low = _mm256_unpacklo_epi16(samples[2 * m], samples[2 * m + 1]);
            const __m256i high = _mm256_unpackhi_epi16(samples[2 * m], samples[2 * m + 1]);
            even_low = _mm256_add_epi32(even_low, _mm256_madd_epi16(low, even_pairs[m]));
            even_high = _mm256_add_epi32(even_high, _mm256_madd_epi16(high, even_pairs[m]));
            odd_low = _mm256_add_epi32(odd_low, _mm256_madd_epi16(low, odd_pairs[m]));
            odd_high = _mm256_add_epi32(odd_high, _mm256_madd_epi16(high, odd_pairs[m]));
        }
        // packs saturates at 32767, as libswscale clips, and keeps each half's columns in order.
        const __m256i even = _mm256_packs_epi32(_mm256_sra_epi32(even_low, count),
                                                _mm256_sra_epi32(even_high, count));
        const __m256i odd =
            _mm256_packs_epi32(_mm256_sra_epi32(odd_low, count), _mm256_sra_epi32(odd_high, count));
        const __m256i first = _mm256_unpacklo_epi16(even, odd);   // pairs 0-3 | 8-11
        const __m256i second = _mm256_unpackhi_epi16(even, odd);  // pairs 4-7 | 12-15
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k),
                            _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k + 16),
                            _mm256_permute2x128_si256(first, second, 0x31));
    }
    return k;
}

bool has_ssse3() noexcept {
    return vector_level() >= VectorLevel::kSsse3;
}

// Eight columns at `at` by byte products: lane k of a load at 2 (at + k) + start + 2m holds
// the samples of pair m of column at + k.
template <int Pairs>
__attribute__((target("ssse3"), always_inline)) inline void split_step_ssse3(
    const uint8_t* in, int16_t* out, const HorizontalFilter& filter, const __m128i high[],
    const __m128i low[], __m128i count, int at) noexcept {
    const uint8_t* from = in + 2 * at + filter.pair_start;
    __m128i first = _mm_setzero_si128(), second = first, lows = first;
#pragma GCC unroll 8
    for (int m = 0; m < Pairs; ++m) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * m));
        const __m128i products = _mm_maddubs_epi16(bytes, high[m]);
        if (m < Pairs / 2)
            first = _mm_add_epi16(first, products);
        else
            second = _mm_add_epi16(second, products);
        lows = _mm_add_epi16(lows, _mm_maddubs_epi16(bytes, low[m]));
    }
    // adds saturates at 32767, as libswscale clips.
    second = _mm_add_epi16(second, _mm_srl_epi16(lows, count));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_adds_epi16(first, second));
}

template <int Pairs>
__attribute__((target("avx2"), always_inline)) inline void split_step_avx2(
    const uint8_t* in, int16_t* out, const HorizontalFilter& filter, const __m256i high[],
    const __m256i low[], __m128i count, int at) noexcept {
    const uint8_t* from = in + 2 * at + filter.pair_start;
    __m256i first = _mm256_setzero_si256(), second = first, lows = first;
#pragma GCC unroll 8
    for (int m = 0; m < Pairs; ++m) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 2 * m));
        const __m256i products = _mm256_maddubs_epi16(bytes, high[m]);
        if (m < Pairs / 2)
            first = _mm256_add_epi16(first, products);
        else
            second = _mm256_add_epi16(second, products);
        lows = _mm256_add_epi16(lows, _mm256_maddubs_epi16(bytes, low[m]));
    }
    second = _mm256_add_epi16(second, _mm256_srl_epi16(lows, count));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), _mm256_adds_epi16(first, second));
}

template <int Pairs>
__attribute__((target("ssse3"))) int split_ssse3(const uint8_t* in, int width, int16_t* out,
                                                 const HorizontalFilter& filter, int i) noexcept {
    __m128i high[Pairs], low[Pairs];
    for (int m = 0; m < Pairs; ++m) {
        high[m] = _mm_set1_epi16(filter.high[m]);
        low[m] = _mm_set1_epi16(filter.low[m]);
    }
    const __m128i count = _mm_cvtsi32_si128(filter.low_shift);
    return steps<8>(
        i, reach_end(filter, filter.pair_start, Pairs, width, 8),
        [&](int at) __attribute__((target("ssse3"))) {
            split_step_ssse3<Pairs>(in, out, filter, high, low, count, at);
        });
}

// By sixteen a step, then by eight.
template <int Pairs>
__attribute__((target("avx2"))) int split_avx2(const uint8_t* in, int width, int16_t* out,
                                               const HorizontalFilter& filter, int i) noexcept {
    __m256i high[Pairs], low[Pairs];
    for (int m = 0; m < Pairs; ++m) {
        high[m] = _mm256_set1_epi16(filter.high[m]);
        low[m] = _mm256_set1_epi16(filter.low[m]);
    }
    const __m128i count = _mm_cvtsi32_si128(filter.low_shift);
    i = steps<16>(
        i, reach_end(filter, filter.pair_start, Pairs, width, 16),
        [&](int at) __attribute__((target("avx2"))) {
            split_step_avx2<Pairs>(in, out, filter, high, low, count, at);
        });
    return split_ssse3<Pairs>(in, width, out, filter, i);
}

// 4:1:1's doubling by byte products, eight source columns (sixteen output columns) a step:
// lane i of the bytes from k + start shuffled by these holds the pair of source columns
// (i, i + 2), (i + 1, i + 3) or (i + 2, i + 4) from there.
constexpr int8_t kDoublingPatterns[3][16] = {{0, 2, 1, 3, 2, 4, 3, 5, 4, 6, 5, 7, 6, 8, 7, 9},
                                             {1, 3, 2, 4, 3, 5, 4, 6, 5, 7, 6, 8, 7, 9, 8, 10},
                                             {2, 4, 3, 5, 4, 6, 5, 7, 6, 8, 7, 9, 8, 10, 9, 11}};

// The last source column a step at k reads is k + start + 15 (the AVX2 one's second half,
// k + start + 23): steps end by width - 8 - start. The last SSSE3 step loads the row's last 16
// columns instead, reaching up to width - 4 - start.
int doubling_reach(const HorizontalFilter& filter, int width) noexcept {
    return std::min(filter.doubling_end, width - 8 - filter.doubling_start);
}

__attribute__((target("ssse3"))) int doubling_split_ssse3(const uint8_t* in, int width,
                                                          int16_t* out,
                                                          const HorizontalFilter& filter,
                                                          int k) noexcept {
    __m128i c[8], patterns[3];
    for (int j = 0; j < 8; ++j) c[j] = _mm_set1_epi16(filter.doubling_split[j]);
    for (int j = 0; j < 3; ++j)
        patterns[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kDoublingPatterns[j]));
    // The step at `at` from the 16 columns at `loaded` (up to four before at + start).
    auto step = [&](int at, int loaded) __attribute__((target("ssse3"))) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + loaded));
        const __m128i moved = _mm_set1_epi8(int8_t(at + filter.doubling_start - loaded));
        __m128i pairs[3];
        for (int j = 0; j < 3; ++j)
            pairs[j] = _mm_shuffle_epi8(bytes, _mm_add_epi8(patterns[j], moved));
        __m128i columns[2];
        for (int odd = 0; odd < 2; ++odd) {
            const __m128i* taps = c + 4 * odd;
            const __m128i lows = _mm_add_epi16(_mm_maddubs_epi16(pairs[odd], taps[2]),
                                               _mm_maddubs_epi16(pairs[odd + 1], taps[3]));
            // adds saturates at 32767, as libswscale clips.
            columns[odd] = _mm_adds_epi16(
                _mm_maddubs_epi16(pairs[odd], taps[0]),
                _mm_add_epi16(_mm_maddubs_epi16(pairs[odd + 1], taps[1]), _mm_srai_epi16(lows, 7)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * at),
                         _mm_unpacklo_epi16(columns[0], columns[1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * at + 8),
                         _mm_unpackhi_epi16(columns[0], columns[1]));
    };
    // The columns before k may be done already, but not the ones before the row.
    const int first = std::max(filter.doubling_begin, -filter.doubling_start);
    k = steps<8>(
        k, doubling_reach(filter, width), [&](int at) __attribute__((target("ssse3"))) {
            step(at, at + filter.doubling_start);
        });
    const int end = std::min(filter.doubling_end, width - 4 - filter.doubling_start);
    if (k < end && end - 8 >= first && width >= 16) {
        step(end - 8, width - 16);
        k = end;
    }
    return k;
}

// Sixteen source columns a step, eight in each half.
__attribute__((target("avx2"))) int doubling_split_avx2(const uint8_t* in, int width, int16_t* out,
                                                        const HorizontalFilter& filter,
                                                        int k) noexcept {
    __m256i c[8], patterns[3];
    for (int j = 0; j < 8; ++j) c[j] = _mm256_set1_epi16(filter.doubling_split[j]);
    for (int j = 0; j < 3; ++j)
        patterns[j] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(kDoublingPatterns[j])));
    k = steps<16>(
        k, doubling_reach(filter, width), [&](int at) __attribute__((target("avx2"))) {
            const uint8_t* from = in + at + filter.doubling_start;
            const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(from + 8),
                                                      reinterpret_cast<const __m128i*>(from));
            const __m256i pairs[3] = {_mm256_shuffle_epi8(bytes, patterns[0]),
                                      _mm256_shuffle_epi8(bytes, patterns[1]),
                                      _mm256_shuffle_epi8(bytes, patterns[2])};
            __m256i columns[2];
            for (int odd = 0; odd < 2; ++odd) {
                const __m256i* taps = c + 4 * odd;
                const __m256i lows =
                    _mm256_add_epi16(_mm256_maddubs_epi16(pairs[odd], taps[2]),
                                     _mm256_maddubs_epi16(pairs[odd + 1], taps[3]));
                columns[odd] = _mm256_adds_epi16(
                    _mm256_maddubs_epi16(pairs[odd], taps[0]),
                    _mm256_add_epi16(_mm256_maddubs_epi16(pairs[odd + 1], taps[1]),
                                     _mm256_srai_epi16(lows, 7)));
            }
            // Within each half: low for source columns 0-3 (8-11), high for 4-7 (12-15).
            const __m256i first = _mm256_unpacklo_epi16(columns[0], columns[1]);
            const __m256i second = _mm256_unpackhi_epi16(columns[0], columns[1]);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * at),
                                _mm256_permute2x128_si256(first, second, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * at + 16),
                                _mm256_permute2x128_si256(first, second, 0x31));
        });
    return doubling_split_ssse3(in, width, out, filter, k);
}

// Thirty-two source columns a step, eight in each quarter, then by sixteen.
__attribute__((target("avx512bw"))) int doubling_split_avx512(const uint8_t* in, int width,
                                                              int16_t* out,
                                                              const HorizontalFilter& filter,
                                                              int k) noexcept {
    __m512i c[8], patterns[3];
    for (int j = 0; j < 8; ++j) c[j] = _mm512_set1_epi16(filter.doubling_split[j]);
    for (int j = 0; j < 3; ++j)
        patterns[j] = _mm512_maskz_broadcast_i32x4(
            0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kDoublingPatterns[j])));
    const __m512i spread = _mm512_setr_epi64(0, 1, 1, 2, 2, 3, 3, 4);
    // (Masked with every lane here: GCC 12 warns of the undefined source within the unmasked
    // forms.) The quarters of the unpacked columns in order: low and high of the first, the
    // second...
    const __m512i first_order = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
    const __m512i second_order = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
    k = steps<32>(
        k, doubling_reach(filter, width), [&](int at) __attribute__((target("avx512bw"))) {
            const uint8_t* from = in + at + filter.doubling_start;
            // Columns 8j to 8j + 15 in quarter j, from a load of the 40 that the masked bytes
            // keep within the row.
            const __m512i bytes = _mm512_maskz_permutexvar_epi64(
                0xFF, spread, _mm512_maskz_loadu_epi8((uint64_t(1) << 40) - 1, from));
            const __m512i pairs[3] = {_mm512_shuffle_epi8(bytes, patterns[0]),
                                      _mm512_shuffle_epi8(bytes, patterns[1]),
                                      _mm512_shuffle_epi8(bytes, patterns[2])};
            __m512i columns[2];
            for (int odd = 0; odd < 2; ++odd) {
                const __m512i* taps = c + 4 * odd;
                const __m512i lows =
                    _mm512_add_epi16(_mm512_maddubs_epi16(pairs[odd], taps[2]),
                                     _mm512_maddubs_epi16(pairs[odd + 1], taps[3]));
                columns[odd] = _mm512_adds_epi16(
                    _mm512_maddubs_epi16(pairs[odd], taps[0]),
                    _mm512_add_epi16(_mm512_maddubs_epi16(pairs[odd + 1], taps[1]),
                                     _mm512_srai_epi16(lows, 7)));
            }
            const __m512i low = _mm512_unpacklo_epi16(columns[0], columns[1]);
            const __m512i high = _mm512_unpackhi_epi16(columns[0], columns[1]);
            _mm512_storeu_si512(out + 2 * at, _mm512_permutex2var_epi64(low, first_order, high));
            _mm512_storeu_si512(out + 2 * at + 32,
                                _mm512_permutex2var_epi64(low, second_order, high));
        });
    return doubling_split_avx2(in, width, out, filter, k);
}

// Thirty-two columns a step, then by sixteen.
template <int Pairs>
__attribute__((target("avx512bw"))) int split_avx512(const uint8_t* in, int width, int16_t* out,
                                                     const HorizontalFilter& filter,
                                                     int i) noexcept {
    __m512i high[Pairs], low[Pairs];
    for (int m = 0; m < Pairs; ++m) {
        high[m] = _mm512_set1_epi16(filter.high[m]);
        low[m] = _mm512_set1_epi16(filter.low[m]);
    }
    const __m128i count = _mm_cvtsi32_si128(filter.low_shift);
    i = steps<32>(
        i, reach_end(filter, filter.pair_start, Pairs, width, 32),
        [&](int at) __attribute__((target("avx512bw"))) {
            const uint8_t* from = in + 2 * at + filter.pair_start;
            __m512i first = _mm512_setzero_si512(), second = first, lows = first;
#pragma GCC unroll 8
            for (int m = 0; m < Pairs; ++m) {
                const __m512i bytes = _mm512_loadu_si512(from + 2 * m);
                const __m512i products = _mm512_maddubs_epi16(bytes, high[m]);
                if (m < Pairs / 2)
                    first = _mm512_add_epi16(first, products);
                else
                    second = _mm512_add_epi16(second, products);
                lows = _mm512_add_epi16(lows, _mm512_maddubs_epi16(bytes, low[m]));
            }
            second = _mm512_add_epi16(second, _mm512_srl_epi16(lows, count));
            _mm512_storeu_si512(out + at, _mm512_adds_epi16(first, second));
        });
    return split_avx2<Pairs>(in, width, out, filter, i);
}

// The interior by byte products where the filter has them for these pairs; `i` where not.
template <int Pairs>
int split_pairs(const uint8_t* in, int width, int16_t* out, const HorizontalFilter& filter,
                int i) noexcept {
    if (!filter.byte_products || filter.pairs != Pairs) return i;
    if (has_avx512()) return split_avx512<Pairs>(in, width, out, filter, i);
    return has_avx2() ? split_avx2<Pairs>(in, width, out, filter, i)
                      : split_ssse3<Pairs>(in, width, out, filter, i);
}
#endif

}  // namespace

void filter_reference(const int16_t* in, int16_t* out, const HorizontalFilter& filter,
                      int shift) noexcept {
    columns_reference(in, out, filter, shift, 0, int(filter.taps.size()));
}

void widen_bytes(const uint8_t* in, int16_t* out, int width) noexcept {
    int x = 0;
#if ZORBIT_X86
    for (; x + 16 <= width; x += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8),
                         _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
    }
#endif
    for (; x < width; ++x) out[x] = in[x];
}

void filter_bytes_reference(const uint8_t* in, int16_t* out, const HorizontalFilter& filter,
                            int shift) noexcept {
    columns_reference(in, out, filter, shift, 0, int(filter.taps.size()));
}

bool filter_bytes_fast(const uint8_t* in, int width, int16_t* out, const HorizontalFilter& filter,
                       int shift) noexcept {
#if ZORBIT_X86
    if (filter.doubling_end > filter.doubling_begin) {
        int k = filter.doubling_begin;
        columns_reference(in, out, filter, shift, 0, 2 * k);
        if (has_ssse3() && shift == 7 && filter.doubling_products) {
            // The steps start where their loads are within the row.
            const int begin = std::clamp(-filter.doubling_start, k, filter.doubling_end);
            columns_reference(in, out, filter, shift, 2 * k, 2 * begin);
            k = has_avx512() ? doubling_split_avx512(in, width, out, filter, begin)
                : has_avx2() ? doubling_split_avx2(in, width, out, filter, begin)
                             : doubling_split_ssse3(in, width, out, filter, begin);
        } else if (has_avx2()) {
            k = doubling_bytes_avx2(in, width, out, filter, shift, k);
        }
        k = doubling_bytes_sse2(in, width, out, filter, shift, k);
        columns_reference(in, out, filter, shift, 2 * k, int(filter.taps.size()));
        return true;
    }
    // libswscale's 8-bit horizontal filter shifts by 7, which the split of the taps serves.
    if (has_ssse3() && shift == 7 && filter.byte_products) {
        const int begin = reach_begin(filter, filter.pair_start);
        columns_reference(in, out, filter, shift, 0, begin);
        int i = split_pairs<4>(in, width, out, filter, begin);
        i = split_pairs<5>(in, width, out, filter, i);
        columns_reference(in, out, filter, shift, i, int(filter.taps.size()));
        return true;
    }
#endif
    (void)width;
    return false;
}

bool filter_samples_fast(const uint16_t* in, int width, int16_t* out,
                         const HorizontalFilter& filter, int shift) noexcept {
    // 4:1:1 comes in bytes only.
    if (filter.doubling_end > filter.doubling_begin) return false;
    const int begin = reach_begin(filter, filter.pair_start);
    columns_reference(in, out, filter, shift, 0, begin);
    int i = begin;
#if ZORBIT_X86
    // The samples of up to 15 bits are the same as signed.
    i = pairs_fast(reinterpret_cast<const int16_t*>(in), out, filter, shift, i,
                   reach_end(filter, filter.pair_start, filter.pairs, width, 8));
#endif
    columns_reference(in, out, filter, shift, i, int(filter.taps.size()));
    return true;
}

void filter_fast(const int16_t* in, int16_t* out, const HorizontalFilter& filter,
                 int shift) noexcept {
#if ZORBIT_X86
    if (filter.doubling_end > filter.doubling_begin) {
        int k = filter.doubling_begin;
        columns_reference(in, out, filter, shift, 0, 2 * k);
        k = doubling_sse2(in, out, filter, shift, k);
        columns_reference(in, out, filter, shift, 2 * k, int(filter.taps.size()));
        return;
    }
#endif
    int i = filter.interior_begin;
    columns_reference(in, out, filter, shift, 0, i);
#if ZORBIT_X86
    i = pairs_fast(in, out, filter, shift, i, filter.interior_end);
#endif
    columns_reference(in, out, filter, shift, i, int(filter.taps.size()));
}

namespace {

// The pairs of output columns around the middle whose taps are the middle pair's, moved by one
// source column a pair, with both windows in six columns from a common start.
void find_doubling(HorizontalFilter& filter) {
    const int pairs = int(filter.taps.size()) / 2;
    if (pairs < 2) return;
    const int middle = pairs / 2;
    const Taps& even = filter.taps[2 * middle];
    const Taps& odd = filter.taps[2 * middle + 1];
    const int even_start = filter.first_columns[2 * middle] - middle;
    const int odd_start = filter.first_columns[2 * middle + 1] - middle;
    const int start = std::min(even_start, odd_start);
    if (std::max(even_start + even.count, odd_start + odd.count) - start > 6) return;
    auto same = [&](int k) {
        for (int half = 0; half < 2; ++half) {
            const Taps& taps = filter.taps[2 * k + half];
            const Taps& model = half ? odd : even;
            if (filter.first_columns[2 * k + half] - k != (half ? odd_start : even_start) ||
                taps.count != model.count ||
                !std::equal(taps.coefficients, taps.coefficients + taps.count, model.coefficients))
                return false;
        }
        return true;
    };
    int begin = middle, end = middle + 1;
    while (begin > 0 && same(begin - 1)) --begin;
    while (end < pairs && same(end)) ++end;
    auto pair_of = [&](const Taps& taps, int taps_start, int m) {
        int16_t pair[2] = {};
        for (int half = 0; half < 2; ++half) {
            const int k = start + 2 * m + half - taps_start;
            if (k >= 0 && k < taps.count) pair[half] = taps.coefficients[k];
        }
        return int32_t(uint32_t(uint16_t(pair[1])) << 16 | uint16_t(pair[0]));
    };
    for (int m = 0; m < 3; ++m) {
        filter.even_pairs[m] = pair_of(even, even_start, m);
        filter.odd_pairs[m] = pair_of(odd, odd_start, m);
    }
    filter.doubling_start = start;
    filter.doubling_begin = begin;
    filter.doubling_end = end;
}

constexpr int kMost = 255;  // the largest 8-bit sample

// A range of sums of products of 8-bit samples.
struct Range {
    int64_t least = 0, most = 0;
    void add(int coefficient) { (coefficient < 0 ? least : most) += int64_t(coefficient) * kMost; }
    void add(const Range& other) {
        least += other.least;
        most += other.most;
    }
    bool fits() const { return least >= -32768 && most <= 32767; }
};

// Two taps as pmaddubsw takes them: (second << 8) | first, signed bytes.
int16_t byte_pair(int first, int second) {
    return int16_t(uint16_t(uint8_t(int8_t(second))) << 8 | uint8_t(int8_t(first)));
}

// The doubling's split for products of bytes, when its taps lie where the vectors take them
// and every sum fits its 16 bits.
void find_doubling_split(HorizontalFilter& filter) {
    int taps[2][6] = {};  // even, odd: the coefficients of the six columns from the start
    for (int m = 0; m < 3; ++m)
        for (int half = 0; half < 2; ++half) {
            const int shift = 16 * half;
            taps[0][2 * m + half] = int16_t(uint32_t(filter.even_pairs[m]) >> shift);
            taps[1][2 * m + half] = int16_t(uint32_t(filter.odd_pairs[m]) >> shift);
        }
    // The even column's columns (0, 2) and (1, 3), the odd one's (1, 3) and (2, 4).
    if (taps[0][4] != 0 || taps[0][5] != 0 || taps[1][0] != 0 || taps[1][5] != 0) return;
    int16_t* const highs[2] = {filter.doubling_split, filter.doubling_split + 4};
    int16_t* const lows[2] = {filter.doubling_split + 2, filter.doubling_split + 6};
    for (int column = 0; column < 2; ++column) {
        Range first, second, low_sum, lowest;
        for (int pair = 0; pair < 2; ++pair) {
            Range high_range, low_range;
            int high[2], low[2];
            for (int half = 0; half < 2; ++half) {
                const int c = taps[column][column + pair + 2 * half];
                high[half] = (c + 64) >> 7;
                low[half] = c - 128 * high[half];
                if (high[half] < -128 || high[half] > 127) return;
                high_range.add(high[half]);
                low_range.add(low[half]);
                lowest.add(c);
            }
            if (!high_range.fits() || !low_range.fits()) return;
            (pair == 0 ? first : second).add(high_range);
            low_sum.add(low_range);
            highs[column][pair] = byte_pair(high[0], high[1]);
            lows[column][pair] = byte_pair(low[0], low[1]);
        }
        second.least += low_sum.least >> 7;
        second.most += low_sum.most >> 7;
        if (!low_sum.fits() || !first.fits() || !second.fits() || (lowest.least >> 7) < -32768)
            return;
    }
    filter.doubling_products = true;
}

// The split of the common taps for products of 8-bit samples, when every sum the vectors form
// fits its 16 bits.
void find_byte_split(HorizontalFilter& filter, const Taps& common) {
    const int pairs = (common.count + 1) / 2;
    if (pairs != 4 && pairs != 5) return;
    int high[10] = {}, low[10] = {};
    int zeros = 7;  // the low parts' common trailing zero bits
    for (int j = 0; j < common.count; ++j) {
        high[j] = common.coefficients[j] >> 7;  // rounding down, so that low is not negative
        low[j] = common.coefficients[j] - 128 * high[j];
        if (high[j] < -128 || high[j] > 127) return;
        while (zeros > 0 && low[j] % (1 << zeros) != 0) --zeros;
    }
    int64_t lows = 0, lowest_column = 0;
    for (int j = 0; j < common.count; ++j) {
        lows += int64_t(low[j] >> zeros) * kMost;
        if (common.coefficients[j] < 0) lowest_column += int64_t(common.coefficients[j]) * kMost;
    }
    // The low sum is unsigned; a column may not fall below what 16 bits hold.
    if (lows > 65535 || (lowest_column >> 7) < -32768) return;
    Range pair_ranges[5];
    for (int m = 0; m < pairs; ++m) {
        Range low_range;
        for (int half = 0; half < 2; ++half) {
            pair_ranges[m].add(high[2 * m + half]);
            low_range.add(low[2 * m + half] >> zeros);
        }
        if (!pair_ranges[m].fits() || !low_range.fits()) return;
    }
    // The first half of the pairs in one sum and the rest with the shifted low sum in the
    // other, each within 16 bits.
    {
        const int split = pairs / 2;
        Range first, second;
        for (int m = 0; m < pairs; ++m) {
            Range& into = m < split ? first : second;
            into.least += pair_ranges[m].least;
            into.most += pair_ranges[m].most;
        }
        second.most += lows >> (7 - zeros);
        if (!first.fits() || !second.fits()) return;
        for (int m = 0; m < pairs; ++m) {
            filter.high[m] = byte_pair(high[2 * m], high[2 * m + 1]);
            filter.low[m] = int16_t((low[2 * m + 1] >> zeros) << 8 | (low[2 * m] >> zeros));
        }
        filter.low_shift = 7 - zeros;
        filter.byte_products = true;
        return;
    }
}

}  // namespace

// Read through libswscale's 16-bit 4:4:4 to 4:2:2, where the chroma is filtered horizontally
// only and comes out as sum / 16384 exactly: every row holds 32768, raised by 16384 in row r
// at the source columns congruent to r modulo kHorizontalWindow, so each output sample is 32768
// plus one coefficient.
std::unique_ptr<const HorizontalFilter> read_horizontal_filter(int width) {
    return read_horizontal_filter(AV_PIX_FMT_YUV444P16, width, width, AV_PIX_FMT_YUV422P16, width,
                                  (width + 1) / 2);
}

std::unique_ptr<const HorizontalFilter> read_horizontal_filter(AVPixelFormat from, int from_width,
                                                               int chroma_from, AVPixelFormat to,
                                                               int to_width, int chroma_width) {
    const FramePtr frame = new_picture(from, from_width, kHorizontalWindow);
    if (!frame) return nullptr;
    for (int plane = 0; plane < 3; ++plane)
        for (int row = 0; row < kHorizontalWindow; ++row) {
            uint16_t* samples = reinterpret_cast<uint16_t*>(frame->data[plane] +
                                                            size_t(row) * frame->linesize[plane]);
            for (int x = 0; x < (plane > 0 ? chroma_from : from_width); ++x)
                samples[x] =
                    uint16_t(32768 + (plane > 0 && x % kHorizontalWindow == row ? 16384 : 0));
        }
    const int stride = 2 * (to_width + 64);
    std::vector<uint8_t> out[3];
    for (std::vector<uint8_t>& plane : out)
        plane.assign(size_t(stride) * (kHorizontalWindow + 1), 0);
    uint8_t* const planes[4] = {out[0].data(), out[1].data(), out[2].data(), nullptr};
    const int strides[4] = {stride, stride, stride, 0};
    const ScalerPtr scaler =
        make_scaler(from_width, kHorizontalWindow, from, to_width, kHorizontalWindow, to);
    if (!scaler ||
        !scale_picture(*scaler, frame->data, frame->linesize, kHorizontalWindow, planes, strides))
        return nullptr;
    const int width = chroma_from;

    auto filter = std::make_unique<HorizontalFilter>();
    filter->first_columns.assign(chroma_width, 0);
    filter->taps.assign(chroma_width, Taps{});
    for (int i = 0; i < chroma_width; ++i) {
        int coefficients[kHorizontalWindow] = {};
        int first = -1, last = -1, sum = 0;
        const int window_start = int(int64_t(i) * width / chroma_width) - kHorizontalBefore;
        for (int k = 0; k < kHorizontalWindow; ++k) {
            const int column = window_start + k;
            if (column < 0 || column >= width) continue;
            uint16_t sample;
            std::memcpy(&sample,
                        out[1].data() + size_t(column % kHorizontalWindow) * stride + 2 * i, 2);
            coefficients[k] = int(sample) - 32768;
            sum += coefficients[k];
            if (coefficients[k] != 0) {
                if (first < 0) first = k;
                last = k;
            }
        }
        if (first < 0 || sum != 16384 || last - first + 1 > 16) return nullptr;
        filter->first_columns[i] = window_start + first;
        Taps& taps = filter->taps[i];
        taps.count = last - first + 1;
        for (int k = 0; k < taps.count; ++k)
            taps.coefficients[k] = int16_t(coefficients[first + k]);
    }
    if (conversion_testing::read_back_perturbed()) filter->taps[0].coefficients[0] += 1;

    if (2 * width == chroma_width || 2 * width == chroma_width + 1) {
        find_doubling(*filter);
        if (filter->doubling_end > filter->doubling_begin) find_doubling_split(*filter);
        return filter;
    }
    // Only 2:1 goes by vectors then: the columns around the middle one whose taps are its taps,
    // moved by two columns a step.
    if (width != 2 * chroma_width && width != 2 * chroma_width - 1) return filter;
    const int middle = chroma_width / 2;
    const Taps& common = filter->taps[middle];
    const int relative = filter->first_columns[middle] - 2 * middle;
    auto same = [&](int i) {
        const Taps& taps = filter->taps[i];
        return filter->first_columns[i] - 2 * i == relative && taps.count == common.count &&
               std::equal(taps.coefficients, taps.coefficients + taps.count, common.coefficients);
    };
    int begin = middle, end = middle + 1;
    while (begin > 0 && same(begin - 1)) --begin;
    while (end < chroma_width && same(end)) ++end;
    filter->pair_start = relative;
    filter->pairs = (common.count + 1) / 2;
    // Products of a pair that a 16-bit lane cannot hold go by the plain loop.
    bool fits = filter->pairs <= 9;
    for (int m = 0; m < filter->pairs && fits; ++m) {
        int16_t pair[2] = {};
        for (int half = 0; half < 2; ++half)
            if (2 * m + half < common.count) pair[half] = common.coefficients[2 * m + half];
        filter->pair_coefficients[m] =
            int32_t(uint32_t(uint16_t(pair[1])) << 16 | uint16_t(pair[0]));
    }
    filter->interior_begin = fits ? begin : 0;
    filter->interior_end = fits ? end : 0;
    if (fits) find_byte_split(*filter, common);
    return filter;
}

}  // namespace horizontal_kernels

namespace {

using halving_kernels::kWindow;

// libswscale's horizontal pass makes 15-bit samples of any depth; the facts test pins it.
int horizontal_shift(int depth) {
    return depth - 1;
}

// Source rows are fetched this many rows before the filter reaches them.
constexpr int kRowsAhead = 2;

void prefetch(const uint8_t* from, size_t bytes) noexcept {
    for (size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(from + offset);
}

}  // namespace

std::unique_ptr<const HorizontalChromaFamily::Mapping> HorizontalChromaFamily::read_back(
    AVPixelFormat format) {
    auto mapping = std::make_unique<Mapping>();
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
    mapping->depth = layout->comp[0].depth;
    mapping->chroma_shift = layout->log2_chroma_w;
    if (mapping->depth > 8 && !deep_kernels::read_luma_dither(format, mapping->luma_pattern))
        return nullptr;
    // 8-bit luma comes out as it went in: the size check shows any other mapping.
    return mapping;
}

std::unique_ptr<const HorizontalChromaFamily::SizeFacts> HorizontalChromaFamily::read_size(
    AVPixelFormat, int width, int height, const Mapping& mapping) {
    auto facts = std::make_unique<SizeFacts>();
    // 4:1:1's chroma doubles, through the same filter as 16-bit 4:2:2's into 4:4:4 of its size.
    const int from = AV_CEIL_RSHIFT(width, mapping.chroma_shift), to = (width + 1) / 2;
    facts->horizontal =
        mapping.chroma_shift == 0
            ? horizontal_kernels::read_horizontal_filter(width)
            : horizontal_kernels::read_horizontal_filter(AV_PIX_FMT_YUV422P16, 2 * from, from,
                                                         AV_PIX_FMT_YUV444P16, to, to);
    if (!facts->horizontal) return nullptr;
    if (mapping.depth > 8) {
        facts->height = deep_height(height, facts->own);
        return facts->height != nullptr ? std::move(facts) : nullptr;
    }
    // 8-bit sources: libswscale's vector filter starts from (64 + 8 * (taps - 1)) >> 4, its C
    // filter from 1 << 18.
    auto flat = std::make_unique<DeepHeight>();
    flat->filter = halving_kernels::read_filter(height);
    if (!flat->filter) return nullptr;
    for (auto& plane : flat->rounding)
        for (auto& row : plane)
            std::fill(std::begin(row), std::end(row),
                      int16_t((64 + 8 * (flat->filter->span - 1)) >> 4));
    for (auto& plane : flat->last_start) std::fill(std::begin(plane), std::end(plane), 1 << 18);
    facts->own = std::move(flat);
    facts->height = facts->own.get();
    return facts;
}

bool HorizontalChromaFamily::prepare(int width, int) {
    ring.resize(size_t(kWindow) * ((width + 1) / 2));
    line.assign(size_t(width) + 2 * horizontal_kernels::kMargin, 0);
    return true;
}

bool HorizontalChromaFamily::write(const AVFrame& frame, const Mapping& mapping,
                                   const SizeFacts& facts, uint8_t* const planes[3],
                                   const int strides[3]) noexcept {
    const int width = frame.width;
    const int chroma_width = (width + 1) / 2;
    // Deep rows are checked against the depth just after a kernel has read them, from the first
    // cache level.
    const bool check = checks_depth && mapping.depth > 8;
    const uint16_t past_depth = uint16_t(0xFFFFu << mapping.depth);
    bool within_depth = true;
    for (int row = 0; row < frame.height; ++row) {
        const uint8_t* in = frame.data[0] + ptrdiff_t(row) * frame.linesize[0];
        uint8_t* out = planes[0] + ptrdiff_t(row) * strides[0];
        if (mapping.depth == 8) {
            std::memcpy(out, in, size_t(width));
            continue;
        }
        const auto* deep_row = reinterpret_cast<const uint16_t*>(in);
        dither_kernels::fast(deep_row, out, width, mapping.luma_pattern[row & 7],
                             mapping.depth - 8);
        if (check) within_depth = row_within_depth(deep_row, width, past_depth) && within_depth;
    }
    int16_t* samples = line.data() + horizontal_kernels::kMargin;
    const int shift = horizontal_shift(mapping.depth);
    for (int plane = 1; plane < 3; ++plane) {
        const int source_width = AV_CEIL_RSHIFT(width, mapping.chroma_shift);
        auto widen = [&](int source_row, int16_t* into) {
            const uint8_t* in = frame.data[plane] + ptrdiff_t(source_row) * frame.linesize[plane];
            // The filter outruns the hardware's prefetching from memory.
            if (source_row + kRowsAhead < frame.height)
                prefetch(in + ptrdiff_t(kRowsAhead) * frame.linesize[plane],
                         size_t(source_width) << (mapping.depth > 8));
            const bool filtered = mapping.depth == 8
                                      ? horizontal_kernels::filter_bytes_fast(
                                            in, source_width, into, *facts.horizontal, shift)
                                      : horizontal_kernels::filter_samples_fast(
                                            reinterpret_cast<const uint16_t*>(in), source_width,
                                            into, *facts.horizontal, shift);
            if (!filtered) {
                if (mapping.depth == 8)
                    horizontal_kernels::widen_bytes(in, samples, source_width);
                else
                    std::memcpy(samples, in, size_t(source_width) * 2);
                horizontal_kernels::filter_fast(samples, into, *facts.horizontal, shift);
            }
            if (check)
                within_depth = row_within_depth(reinterpret_cast<const uint16_t*>(in), source_width,
                                                past_depth) &&
                               within_depth;
        };
        halving_kernels::filter_plane(*facts.height->filter, chroma_width, ring.data(), widen,
                                      facts.height->rounding[plane - 1],
                                      facts.height->last_start[plane - 1], planes[plane],
                                      strides[plane]);
    }
    return within_depth;
}

}  // namespace zorbit
