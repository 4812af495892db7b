// SPDX-License-Identifier: BSD-2-Clause
// libswscale's planar 9- to 14-bit RGB input: luma per pixel with its 8x8 dither, chroma per
// pixel through its horizontal and vertical filters, applied with vectors.
#include "decoder/deep_rgb_conversion.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "decoder/conversion_check.h"
#include "decoder/sample_depth.h"
#include "decoder/vector_level.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZORBIT_X86 1
#endif

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace zorbit {
namespace deep_rgb_kernels {

void row_reference(const uint16_t* const rgb[3], const rgb_kernels::Coefficients& c, int depth,
                   const uint8_t dither[8], uint8_t* luma, int16_t* u, int16_t* v,
                   int width) noexcept {
    const int32_t luma_rounding = (16 << (7 + depth)) + (1 << depth);
    const int32_t chroma_rounding = (128 << (7 + depth)) + (1 << depth);
    auto sum = [&](const int32_t* weights, int x) {
        return weights[0] * rgb[0][x] + weights[1] * rgb[1][x] + weights[2] * rgb[2][x];
    };
    for (int x = 0; x < width; ++x) {
        const int32_t y = (sum(c.y, x) + luma_rounding) >> (depth + 1);
        luma[x] = uint8_t(std::clamp((2 * y + dither[x & 7]) >> 7, 0, 255));
        u[x] = int16_t((sum(c.u, x) + chroma_rounding) >> (depth + 1));
        v[x] = int16_t((sum(c.v, x) + chroma_rounding) >> (depth + 1));
    }
}

#if ZORBIT_X86
namespace {

bool has_avx2() noexcept {
    return vector_level() >= VectorLevel::kAvx2;
}

// The roundings are multiples of 1 << depth: (16 << 7) + 1 and (128 << 7) + 1 times it. So each
// sum is two pmaddwd, of the pairs (r, g) and (b, 1 << depth) against (w_r, w_g) and (w_b,
// rounding >> depth), which fit 16 bits.
constexpr int32_t kLumaRounding = (16 << 7) + 1, kChromaRounding = (128 << 7) + 1;

// The rows' loads wait on memory unless fetched this far ahead.
constexpr int kPrefetchAhead = 1024;

inline int32_t pack(int32_t low, int32_t high) {
    return int32_t(uint32_t(uint16_t(low)) | uint32_t(uint16_t(high)) << 16);
}

struct PairedWeights {
    int32_t rg[3], b[3];  // y, u, v
    PairedWeights(const rgb_kernels::Coefficients& c) {
        const int32_t* const weights[3] = {c.y, c.u, c.v};
        for (int k = 0; k < 3; ++k) {
            rg[k] = pack(weights[k][0], weights[k][1]);
            b[k] = pack(weights[k][2], k == 0 ? kLumaRounding : kChromaRounding);
        }
    }
};

int row_sse2(const uint16_t* const rgb[3], const PairedWeights& w, int depth,
             const uint8_t dither[8], uint8_t* luma, int16_t* u, int16_t* v, int width) noexcept {
    const uint16_t *const r = rgb[0], *const g = rgb[1], *const b = rgb[2];
    __m128i rg_weights[3], b_weights[3];
    for (int k = 0; k < 3; ++k) {
        rg_weights[k] = _mm_set1_epi32(w.rg[k]);
        b_weights[k] = _mm_set1_epi32(w.b[k]);
    }
    const __m128i count = _mm_cvtsi32_si128(depth + 1);
    const __m128i one = _mm_set1_epi16(int16_t(1 << depth));
    const __m128i offsets = _mm_unpacklo_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dither)), _mm_setzero_si128());
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i r8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
        const __m128i g8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
        const __m128i b8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        const __m128i rg_low = _mm_unpacklo_epi16(r8, g8), rg_high = _mm_unpackhi_epi16(r8, g8);
        const __m128i b_low = _mm_unpacklo_epi16(b8, one), b_high = _mm_unpackhi_epi16(b8, one);
        // The weighted sums of the eight pixels, shifted down, as 16-bit lanes.
        auto eight = [&](int k) {
            const __m128i low = _mm_add_epi32(_mm_madd_epi16(rg_low, rg_weights[k]),
                                              _mm_madd_epi16(b_low, b_weights[k]));
            const __m128i high = _mm_add_epi32(_mm_madd_epi16(rg_high, rg_weights[k]),
                                               _mm_madd_epi16(b_high, b_weights[k]));
            return _mm_packs_epi32(_mm_sra_epi32(low, count), _mm_sra_epi32(high, count));
        };
        // 2 y + dither fits 16 bits: y is at most 15 bits.
        const __m128i y = eight(0);
        const __m128i t = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(y, y), offsets), 7);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(luma + x), _mm_packus_epi16(t, t));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x), eight(1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x), eight(2));
    }
    return x;
}

// The weighted sums of sixteen pixels, shifted down, as 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i sixteen(__m256i rg_low, __m256i rg_high,
                                                       __m256i b_low, __m256i b_high,
                                                       __m256i rg_weights, __m256i b_weights,
                                                       __m128i count) noexcept {
    const __m256i low = _mm256_add_epi32(_mm256_madd_epi16(rg_low, rg_weights),
                                         _mm256_madd_epi16(b_low, b_weights));
    const __m256i high = _mm256_add_epi32(_mm256_madd_epi16(rg_high, rg_weights),
                                          _mm256_madd_epi16(b_high, b_weights));
    return _mm256_packs_epi32(_mm256_sra_epi32(low, count), _mm256_sra_epi32(high, count));
}

// Sixteen pixels a step; unpacking and packing stay within the 128-bit lanes, so the 16-bit
// results come out in the pixels' order.
__attribute__((target("avx2"))) int row_avx2(const uint16_t* const rgb[3], const PairedWeights& w,
                                             int depth, const uint8_t dither[8], uint8_t* luma,
                                             int16_t* u, int16_t* v, int width) noexcept {
    const uint16_t *const r = rgb[0], *const g = rgb[1], *const b = rgb[2];
    __m256i rg_weights[3], b_weights[3];
    for (int k = 0; k < 3; ++k) {
        rg_weights[k] = _mm256_set1_epi32(w.rg[k]);
        b_weights[k] = _mm256_set1_epi32(w.b[k]);
    }
    const __m128i count = _mm_cvtsi32_si128(depth + 1);
    const __m256i one = _mm256_set1_epi16(int16_t(1 << depth));
    const __m256i offsets = _mm256_broadcastsi128_si256(_mm_unpacklo_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dither)), _mm_setzero_si128()));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        _mm_prefetch(reinterpret_cast<const char*>(r + x) + kPrefetchAhead, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(g + x) + kPrefetchAhead, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(b + x) + kPrefetchAhead, _MM_HINT_T0);
        const __m256i r16 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + x));
        const __m256i g16 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + x));
        const __m256i b16 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
        const __m256i rg_low = _mm256_unpacklo_epi16(r16, g16),
                      rg_high = _mm256_unpackhi_epi16(r16, g16);
        const __m256i b_low = _mm256_unpacklo_epi16(b16, one),
                      b_high = _mm256_unpackhi_epi16(b16, one);
        const __m256i y =
            sixteen(rg_low, rg_high, b_low, b_high, rg_weights[0], b_weights[0], count);
        const __m256i t = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(y, y), offsets), 7);
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(luma + x),
            _mm_packus_epi16(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1)));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(u + x),
            sixteen(rg_low, rg_high, b_low, b_high, rg_weights[1], b_weights[1], count));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(v + x),
            sixteen(rg_low, rg_high, b_low, b_high, rg_weights[2], b_weights[2], count));
    }
    return x;
}

}  // namespace
#endif

void row_fast(const uint16_t* const rgb[3], const rgb_kernels::Coefficients& c, int depth,
              const uint8_t dither[8], uint8_t* luma, int16_t* u, int16_t* v, int width) noexcept {
    int x = 0;
#if ZORBIT_X86
    const PairedWeights weights(c);
    if (has_avx2()) x = row_avx2(rgb, weights, depth, dither, luma, u, v, width);
    const uint16_t* const middle[3] = {rgb[0] + x, rgb[1] + x, rgb[2] + x};
    x += row_sse2(middle, weights, depth, dither, luma + x, u + x, v + x, width - x);
#endif
    const uint16_t* const rest[3] = {rgb[0] + x, rgb[1] + x, rgb[2] + x};
    row_reference(rest, c, depth, dither, luma + x, u + x, v + x, width - x);
}

namespace {
constexpr int kHorizontalShift = 13;  // 16-bit samples into the 15-bit intermediates
}  // namespace

HorizontalVectors horizontal_vectors(const horizontal_kernels::HorizontalFilter& filter) {
    int16_t taps[18] = {};
    for (int m = 0; m < filter.pairs; ++m) {
        taps[2 * m] = int16_t(filter.pair_coefficients[m] & 0xFFFF);
        taps[2 * m + 1] = int16_t(uint32_t(filter.pair_coefficients[m]) >> 16);
    }
    int first = 0, last = 2 * filter.pairs - 1;
    while (first <= last && taps[first] == 0) ++first;
    while (last >= first && taps[last] == 0) --last;
    HorizontalVectors vectors;
    if (first <= last) {
        vectors.pair_start = filter.pair_start + first;
        vectors.pairs = (last - first) / 2 + 1;
        for (int m = 0; m < vectors.pairs; ++m) {
            const int16_t second = first + 2 * m + 1 <= last ? taps[first + 2 * m + 1] : 0;
            vectors.pair_coefficients[m] =
                int32_t(uint32_t(uint16_t(second)) << 16 | uint16_t(taps[first + 2 * m]));
        }
    }
    constexpr int kTaps = 8;
    for (const halving_kernels::Taps& column : filter.taps)
        if (column.count > kTaps) return vectors;
    vectors.first_columns = filter.first_columns;
    vectors.taps.assign(kTaps * filter.taps.size(), 0);
    for (size_t i = 0; i < filter.taps.size(); ++i)
        std::copy_n(filter.taps[i].coefficients, filter.taps[i].count,
                    vectors.taps.begin() + ptrdiff_t(kTaps * i));
    return vectors;
}

void horizontal_reference(const int16_t* const in[2], int16_t* const out[2],
                          const horizontal_kernels::HorizontalFilter& filter) noexcept {
    for (int k = 0; k < 2; ++k)
        horizontal_kernels::filter_reference(in[k], out[k], filter, kHorizontalShift);
}

namespace {

#if ZORBIT_X86
// Output columns [begin, end) of one row, each by its own taps.
void columns(const int16_t* in, int16_t* out, const horizontal_kernels::HorizontalFilter& filter,
             int begin, int end) noexcept {
    for (int i = begin; i < end; ++i) {
        const halving_kernels::Taps& taps = filter.taps[size_t(i)];
        const int16_t* from = in + filter.first_columns[size_t(i)];
        int32_t sum = 0;
        for (int j = 0; j < taps.count; ++j) sum += int32_t(from[j]) * taps.coefficients[j];
        out[i] = int16_t(std::min(sum >> kHorizontalShift, 32767));
    }
}

// Sixteen output columns a step of each row, the taps held in registers: lane k of the load at
// 2 (i + k) + start + 2 m holds the pair m of column i + k.
template <int Pairs>
__attribute__((target("avx2"))) void interior_avx2(const int16_t* const in[2],
                                                   int16_t* const out[2],
                                                   const HorizontalVectors& vectors, int begin,
                                                   int end) noexcept {
    __m256i coefficients[Pairs];
    for (int m = 0; m < Pairs; ++m)
        coefficients[m] = _mm256_set1_epi32(vectors.pair_coefficients[m]);
    for (int i = begin; i < end; i += 16) {
        // The last step ends at the interior's end, over columns already written.
        i = std::min(i, end - 16);
#pragma GCC unroll 2
        for (int k = 0; k < 2; ++k) {
            const int16_t* from = in[k] + 2 * i + vectors.pair_start;
            __m256i first = _mm256_setzero_si256(), second = first;
#pragma GCC unroll 9
            for (int m = 0; m < Pairs; ++m) {
                first = _mm256_add_epi32(
                    first, _mm256_madd_epi16(
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 2 * m)),
                               coefficients[m]));
                second = _mm256_add_epi32(
                    second,
                    _mm256_madd_epi16(
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 16 + 2 * m)),
                        coefficients[m]));
            }
            // packs saturates at 32767, as libswscale clips.
            const __m256i packed = _mm256_packs_epi32(_mm256_srai_epi32(first, kHorizontalShift),
                                                      _mm256_srai_epi32(second, kHorizontalShift));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[k] + i),
                                _mm256_permute4x64_epi64(packed, 0xD8));
        }
    }
}

// Eight output columns a step, each by its own eight taps: column i + j and i + j + 4 share a
// vector, and three rounds of hadd leave the sums in the columns' order.
__attribute__((target("avx2"))) void columns_avx2(const int16_t* in, int16_t* out,
                                                  const HorizontalVectors& vectors, int begin,
                                                  int end) noexcept {
    const int* const first = vectors.first_columns.data();
    const int16_t* const taps = vectors.taps.data();
    for (int i = begin; i < end; i += 8) {
        // The last step ends at `end`, over columns already written.
        i = std::min(i, end - 8);
        __m256i sums[4];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            const int a = i + j, b = i + j + 4;
            const __m256i samples = _mm256_inserti128_si256(
                _mm256_castsi128_si256(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + first[a]))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + first[b])), 1);
            const __m256i coefficients = _mm256_inserti128_si256(
                _mm256_castsi128_si256(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps + 8 * a))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps + 8 * b)), 1);
            sums[j] = _mm256_madd_epi16(samples, coefficients);
        }
        const __m256i total =
            _mm256_srai_epi32(_mm256_hadd_epi32(_mm256_hadd_epi32(sums[0], sums[1]),
                                                _mm256_hadd_epi32(sums[2], sums[3])),
                              kHorizontalShift);
        // packs saturates at 32767, as libswscale clips.
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + i),
            _mm_packs_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1)));
    }
}
#endif

}  // namespace

void horizontal_fast(const int16_t* const in[2], int16_t* const out[2],
                     const horizontal_kernels::HorizontalFilter& filter,
                     const HorizontalVectors& vectors) noexcept {
#if ZORBIT_X86
    if (has_avx2() && !vectors.taps.empty()) {
        const int width = int(filter.taps.size());
        // Columns [begin, end) by their own taps, eight at a time where there are eight.
        auto by_columns = [&](int k, int begin, int end) {
            if (end - begin >= 8)
                columns_avx2(in[k], out[k], vectors, begin, end);
            else
                columns(in[k], out[k], filter, begin, end);
        };
        // Even widths' interior has eight taps: four pairs.
        const int begin = filter.interior_begin, end = filter.interior_end;
        if (vectors.pairs == 4 && end - begin >= 16) {
            interior_avx2<4>(in, out, vectors, begin, end);
            for (int k = 0; k < 2; ++k) {
                by_columns(k, 0, begin);
                by_columns(k, end, width);
            }
        } else {
            for (int k = 0; k < 2; ++k) by_columns(k, 0, width);
        }
        return;
    }
#endif
    for (int k = 0; k < 2; ++k)
        horizontal_kernels::filter_fast(in[k], out[k], filter, kHorizontalShift);
}

}  // namespace deep_rgb_kernels

namespace {

using halving_kernels::kWindow;

// libswscale's 8x8 ordered dither of 15-bit samples into bytes, as its deep sources' luma takes
// it; confirmed with the rest on the probe.
constexpr uint8_t kLumaDither[8][8] = {
    {36, 68, 60, 92, 34, 66, 58, 90}, {100, 4, 124, 28, 98, 2, 122, 26},
    {52, 84, 44, 76, 50, 82, 42, 74}, {116, 20, 108, 12, 114, 18, 106, 10},
    {32, 64, 56, 88, 38, 70, 62, 94}, {96, 0, 120, 24, 102, 6, 126, 30},
    {48, 80, 40, 72, 54, 86, 46, 78}, {112, 16, 104, 8, 118, 22, 110, 14}};

constexpr int kProbeWidth = 512, kProbeHeight = 64;

}  // namespace

std::unique_ptr<const DeepRgbFamily::Mapping> DeepRgbFamily::read_back(AVPixelFormat format) {
    auto mapping = std::make_unique<Mapping>();
    mapping->depth = av_pix_fmt_desc_get(format)->comp[0].depth;
    mapping->coefficients = rgb_kernels::bt601();
    std::memcpy(mapping->luma_dither, kLumaDither, sizeof kLumaDither);
    if (conversion_testing::read_back_perturbed()) mapping->luma_dither[0][0] ^= 1;
    // The constants must give libswscale's bytes on a probe that meets every value.
    const std::unique_ptr<const SizeFacts> facts =
        read_size(format, kProbeWidth, kProbeHeight, *mapping);
    return facts && same_both_ways<DeepRgbFamily>(format, kProbeWidth, kProbeHeight, 41, *mapping,
                                                  *facts)
               ? std::move(mapping)
               : nullptr;
}

std::unique_ptr<const DeepRgbFamily::SizeFacts> DeepRgbFamily::read_size(AVPixelFormat, int width,
                                                                         int height,
                                                                         const Mapping&) {
    auto facts = std::make_unique<SizeFacts>();
    facts->horizontal = horizontal_kernels::read_horizontal_filter(width);
    if (!facts->horizontal) return nullptr;
    facts->vectors = deep_rgb_kernels::horizontal_vectors(*facts->horizontal);
    facts->height = deep_height(height, facts->own);
    return facts->height != nullptr ? std::move(facts) : nullptr;
}

bool DeepRgbFamily::prepare(int width, int height) {
    ring.resize(size_t(2 * kWindow) * ((width + 1) / 2));
    luma_done.assign(size_t(height), 0);
    lines.assign(2 * (size_t(width) + 2 * horizontal_kernels::kMargin), 0);
    return true;
}

bool DeepRgbFamily::write(const AVFrame& frame, const Mapping& mapping, const SizeFacts& facts,
                          uint8_t* const planes[3], const int strides[3]) noexcept {
    const int width = frame.width, height = frame.height;
    const int chroma_width = (width + 1) / 2;
    const halving_kernels::Filter& filter = *facts.height->filter;
    int16_t* const u_ring = ring.data();
    int16_t* const v_ring = ring.data() + size_t(kWindow) * chroma_width;
    std::fill(luma_done.begin(), luma_done.end(), 0);
    const uint16_t past_depth = uint16_t(0xFFFFu << mapping.depth);
    bool within_depth = true;
    // Each source row once, while its pixels are in the caches: its luma row, and its chroma
    // through the horizontal filter (RGB enters it as 16-bit samples: shift 13) into the ring.
    // Its samples are checked against the depth just after the row kernel has read them, from
    // the first cache level: from memory, 1920x1080 gbrp10 took 1.24 ms so, 1.40 with a scan
    // of the picture before its conversion and 1.94 with each row checked before the kernel.
    auto widen = [&](int source_row, int slot) {
        const uint16_t* rgb[3];
        const int order[3] = {2, 0, 1};  // gbrp's planes: g, b, r
        for (int k = 0; k < 3; ++k)
            rgb[k] = reinterpret_cast<const uint16_t*>(
                frame.data[order[k]] + ptrdiff_t(source_row) * frame.linesize[order[k]]);
        const size_t line = size_t(width) + 2 * horizontal_kernels::kMargin;
        int16_t* const u_line = lines.data() + horizontal_kernels::kMargin;
        int16_t* const v_line = u_line + line;
        deep_rgb_kernels::row_fast(
            rgb, mapping.coefficients, mapping.depth, mapping.luma_dither[source_row & 7],
            planes[0] + ptrdiff_t(source_row) * strides[0], u_line, v_line, width);
        luma_done[size_t(source_row)] = 1;
        if (checks_depth)
            for (const uint16_t* samples : rgb)
                within_depth = row_within_depth(samples, width, past_depth) && within_depth;
        const int16_t* const in[2] = {u_line, v_line};
        int16_t* const out[2] = {u_ring + size_t(slot) * chroma_width,
                                 v_ring + size_t(slot) * chroma_width};
        deep_rgb_kernels::horizontal_fast(in, out, *facts.horizontal, facts.vectors);
    };
    const int16_t* const rings[2] = {u_ring, v_ring};
    const int16_t(*const rounding[2])[8] = {facts.height->rounding[0], facts.height->rounding[1]};
    const int32_t* const last_start[2] = {facts.height->last_start[0], facts.height->last_start[1]};
    uint8_t* const chroma[2] = {planes[1], planes[2]};
    halving_kernels::filter_planes_together(filter, chroma_width, rings, widen, rounding,
                                            last_start, chroma, strides + 1);
    // Rows no chroma row's taps reach (none that libswscale's filter leaves, so far).
    for (int source_row = 0; source_row < height; ++source_row)
        if (!luma_done[size_t(source_row)]) widen(source_row, 0);
    return within_depth;
}

}  // namespace zorbit
