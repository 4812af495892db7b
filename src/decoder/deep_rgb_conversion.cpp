// SPDX-License-Identifier: BSD-2-Clause
// libswscale's planar 10- and 12-bit RGB input: luma per pixel with its 8x8 dither, chroma per
// pixel through its horizontal and vertical filters, applied with vectors.
#include "decoder/deep_rgb_conversion.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "decoder/conversion_check.h"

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

inline int32_t pack(int32_t low, int32_t high) {
    return int32_t(uint32_t(uint16_t(low)) | uint32_t(uint16_t(high)) << 16);
}

}  // namespace
#endif

void row_fast(const uint16_t* const rgb[3], const rgb_kernels::Coefficients& c, int depth,
              const uint8_t dither[8], uint8_t* luma, int16_t* u, int16_t* v, int width) noexcept {
    int x = 0;
#if ZORBIT_X86
    const __m128i y_rg = _mm_set1_epi32(pack(c.y[0], c.y[1])),
                  y_b = _mm_set1_epi32(pack(c.y[2], 0));
    const __m128i u_rg = _mm_set1_epi32(pack(c.u[0], c.u[1])),
                  u_b = _mm_set1_epi32(pack(c.u[2], 0));
    const __m128i v_rg = _mm_set1_epi32(pack(c.v[0], c.v[1])),
                  v_b = _mm_set1_epi32(pack(c.v[2], 0));
    const __m128i luma_rounding = _mm_set1_epi32((16 << (7 + depth)) + (1 << depth));
    const __m128i chroma_rounding = _mm_set1_epi32((128 << (7 + depth)) + (1 << depth));
    const __m128i count = _mm_cvtsi32_si128(depth + 1);
    const __m128i offsets = _mm_unpacklo_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dither)), _mm_setzero_si128());
    const __m128i zero = _mm_setzero_si128();
    for (; x + 8 <= width; x += 8) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb[0] + x));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb[1] + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb[2] + x));
        const __m128i rg_low = _mm_unpacklo_epi16(r, g), rg_high = _mm_unpackhi_epi16(r, g);
        const __m128i b_low = _mm_unpacklo_epi16(b, zero), b_high = _mm_unpackhi_epi16(b, zero);
        // The weighted sums of the eight pixels, shifted down, as 16-bit lanes.
        auto eight = [&](__m128i rg_weights, __m128i b_weights, __m128i rounding) {
            const __m128i low = _mm_add_epi32(
                _mm_add_epi32(_mm_madd_epi16(rg_low, rg_weights), _mm_madd_epi16(b_low, b_weights)),
                rounding);
            const __m128i high = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rg_high, rg_weights),
                                                             _mm_madd_epi16(b_high, b_weights)),
                                               rounding);
            return _mm_packs_epi32(_mm_sra_epi32(low, count), _mm_sra_epi32(high, count));
        };
        // 2 y + dither fits 16 bits: y is at most 15 bits.
        const __m128i y = eight(y_rg, y_b, luma_rounding);
        const __m128i t = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(y, y), offsets), 7);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(luma + x), _mm_packus_epi16(t, t));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x), eight(u_rg, u_b, chroma_rounding));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x), eight(v_rg, v_b, chroma_rounding));
    }
#endif
    const uint16_t* const rest[3] = {rgb[0] + x, rgb[1] + x, rgb[2] + x};
    row_reference(rest, c, depth, dither, luma + x, u + x, v + x, width - x);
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
    facts->height = deep_height(height, facts->own);
    return facts->height != nullptr ? std::move(facts) : nullptr;
}

bool DeepRgbFamily::prepare(int width, int height) {
    ring.resize(size_t(2 * kWindow) * ((width + 1) / 2));
    luma_done.assign(size_t(height), 0);
    lines.assign(2 * (size_t(width) + 2 * horizontal_kernels::kMargin), 0);
    return true;
}

void DeepRgbFamily::write(const AVFrame& frame, const Mapping& mapping, const SizeFacts& facts,
                          uint8_t* const planes[3], const int strides[3]) noexcept {
    const int width = frame.width, height = frame.height;
    const int chroma_width = (width + 1) / 2;
    const halving_kernels::Filter& filter = *facts.height->filter;
    int16_t* const u_ring = ring.data();
    int16_t* const v_ring = ring.data() + size_t(kWindow) * chroma_width;
    std::fill(luma_done.begin(), luma_done.end(), 0);
    // Each source row once, while its pixels are in the caches: its luma row, and its chroma
    // through the horizontal filter (RGB enters it as 16-bit samples: shift 13) into the ring.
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
        horizontal_kernels::filter_fast(u_line, u_ring + size_t(slot) * chroma_width,
                                        *facts.horizontal, 13);
        horizontal_kernels::filter_fast(v_line, v_ring + size_t(slot) * chroma_width,
                                        *facts.horizontal, 13);
    };
    int ring_rows[kWindow];
    std::fill(std::begin(ring_rows), std::end(ring_rows), -1);
    const int chroma_height = int(filter.taps.size());
    for (int row = 0; row < chroma_height; ++row) {
        const halving_kernels::Taps& taps = filter.taps[row];
        const int16_t* rows[2][kWindow];
        for (int i = 0; i < taps.count; ++i) {
            const int source_row = filter.first_rows[row] + i;
            const int slot = source_row % kWindow;
            if (ring_rows[slot] != source_row) {
                widen(source_row, slot);
                ring_rows[slot] = source_row;
            }
            rows[0][i] = u_ring + size_t(slot) * chroma_width;
            rows[1][i] = v_ring + size_t(slot) * chroma_width;
        }
        for (int plane = 1; plane < 3; ++plane) {
            uint8_t* const to = planes[plane] + ptrdiff_t(row) * strides[plane];
            if (row + 1 < chroma_height)
                halving_kernels::filter_fast(rows[plane - 1], taps,
                                             facts.height->rounding[plane - 1][row & 7], to,
                                             chroma_width);
            else
                halving_kernels::filter_exact(
                    rows[plane - 1], taps, facts.height->last_start[plane - 1], to, chroma_width);
        }
    }
    // Rows no chroma row's taps reach (none that libswscale's filter leaves, so far).
    for (int source_row = 0; source_row < height; ++source_row)
        if (!luma_done[size_t(source_row)]) widen(source_row, 0);
}

}  // namespace zorbit
