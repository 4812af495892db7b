// SPDX-License-Identifier: BSD-2-Clause
// libswscale's planar 10- and 12-bit RGB input: luma per pixel with its 8x8 dither, chroma per
// pixel through its horizontal and vertical filters, applied with vectors.
#include "decoder/deep_rgb_conversion.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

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

void luma_reference(const uint16_t* const rgb[3], const rgb_kernels::Coefficients& c, int depth,
                    const uint8_t dither[8], uint8_t* out, int width) noexcept {
    const int32_t rounding = (16 << (7 + depth)) + (1 << depth);
    for (int x = 0; x < width; ++x) {
        const int32_t sum = c.y[0] * rgb[0][x] + c.y[1] * rgb[1][x] + c.y[2] * rgb[2][x];
        out[x] = uint8_t(
            std::clamp((2 * ((sum + rounding) >> (depth + 1)) + dither[x & 7]) >> 7, 0, 255));
    }
}

void chroma_reference(const uint16_t* const rgb[3], const int32_t weights[3], int depth,
                      int16_t* out, int width) noexcept {
    const int32_t rounding = (128 << (7 + depth)) + (1 << depth);
    for (int x = 0; x < width; ++x)
        out[x] = int16_t(
            (weights[0] * rgb[0][x] + weights[1] * rgb[1][x] + weights[2] * rgb[2][x] + rounding) >>
            (depth + 1));
}

#if ZORBIT_X86
namespace {

inline int32_t pack(int32_t low, int32_t high) {
    return int32_t(uint32_t(uint16_t(low)) | uint32_t(uint16_t(high)) << 16);
}

// The weighted sums of eight pixels as two vectors of four 32-bit lanes, plus `rounding`:
// pmaddwd on (r, g) and (b, 0) pairs.
inline void sums8(const uint16_t* const rgb[3], int x, __m128i rg_weights, __m128i b_weights,
                  __m128i rounding, __m128i& low, __m128i& high) {
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb[0] + x));
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb[1] + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb[2] + x));
    const __m128i zero = _mm_setzero_si128();
    low = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(r, g), rg_weights),
                                      _mm_madd_epi16(_mm_unpacklo_epi16(b, zero), b_weights)),
                        rounding);
    high = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(r, g), rg_weights),
                                       _mm_madd_epi16(_mm_unpackhi_epi16(b, zero), b_weights)),
                         rounding);
}

}  // namespace
#endif

void luma_fast(const uint16_t* const rgb[3], const rgb_kernels::Coefficients& c, int depth,
               const uint8_t dither[8], uint8_t* out, int width) noexcept {
    int x = 0;
#if ZORBIT_X86
    const __m128i rg = _mm_set1_epi32(pack(c.y[0], c.y[1]));
    const __m128i b = _mm_set1_epi32(pack(c.y[2], 0));
    const __m128i rounding = _mm_set1_epi32((16 << (7 + depth)) + (1 << depth));
    const __m128i count = _mm_cvtsi32_si128(depth + 1);
    const __m128i offsets = _mm_unpacklo_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dither)), _mm_setzero_si128());
    for (; x + 8 <= width; x += 8) {
        __m128i low, high;
        sums8(rgb, x, rg, b, rounding, low, high);
        // 2 y + dither fits 16 bits: y is at most 15 bits.
        const __m128i y = _mm_packs_epi32(_mm_sra_epi32(low, count), _mm_sra_epi32(high, count));
        const __m128i t = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(y, y), offsets), 7);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(t, t));
    }
#endif
    const uint16_t* const rest[3] = {rgb[0] + x, rgb[1] + x, rgb[2] + x};
    luma_reference(rest, c, depth, dither, out + x, width - x);
}

void chroma_fast(const uint16_t* const rgb[3], const int32_t weights[3], int depth, int16_t* out,
                 int width) noexcept {
    int x = 0;
#if ZORBIT_X86
    const __m128i rg = _mm_set1_epi32(pack(weights[0], weights[1]));
    const __m128i b = _mm_set1_epi32(pack(weights[2], 0));
    const __m128i rounding = _mm_set1_epi32((128 << (7 + depth)) + (1 << depth));
    const __m128i count = _mm_cvtsi32_si128(depth + 1);
    for (; x + 8 <= width; x += 8) {
        __m128i low, high;
        sums8(rgb, x, rg, b, rounding, low, high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_packs_epi32(_mm_sra_epi32(low, count), _mm_sra_epi32(high, count)));
    }
#endif
    const uint16_t* const rest[3] = {rgb[0] + x, rgb[1] + x, rgb[2] + x};
    chroma_reference(rest, weights, depth, out + x, width - x);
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
    const FramePtr probe = check_picture(format, kProbeWidth, kProbeHeight, 41);
    if (!probe) return nullptr;
    const std::unique_ptr<const SizeFacts> facts =
        read_size(format, kProbeWidth, kProbeHeight, *mapping);
    RoomyPlanes expected(kProbeWidth, kProbeHeight), converted(kProbeWidth, kProbeHeight);
    DeepRgbFamily writer;
    if (!facts || !writer.prepare(kProbeWidth, kProbeHeight) ||
        !libswscale_conversion(*probe, expected))
        return nullptr;
    writer.write(*probe, *mapping, *facts, converted.planes, converted.strides);
    return converted.same_picture(expected) ? std::move(mapping) : nullptr;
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

bool DeepRgbFamily::prepare(int width, int) {
    ring.resize(size_t(kWindow) * ((width + 1) / 2));
    line.assign(size_t(width) + 2 * horizontal_kernels::kMargin, 0);
    return true;
}

void DeepRgbFamily::write(const AVFrame& frame, const Mapping& mapping, const SizeFacts& facts,
                          uint8_t* const planes[3], const int strides[3]) noexcept {
    const int width = frame.width;
    // gbrp's planes: g, b, r.
    auto rgb_of = [&](int row, const uint16_t* rgb[3]) {
        const int order[3] = {2, 0, 1};
        for (int k = 0; k < 3; ++k)
            rgb[k] = reinterpret_cast<const uint16_t*>(frame.data[order[k]] +
                                                       ptrdiff_t(row) * frame.linesize[order[k]]);
    };
    for (int row = 0; row < frame.height; ++row) {
        const uint16_t* rgb[3];
        rgb_of(row, rgb);
        deep_rgb_kernels::luma_fast(rgb, mapping.coefficients, mapping.depth,
                                    mapping.luma_dither[row & 7],
                                    planes[0] + ptrdiff_t(row) * strides[0], width);
    }
    int16_t* samples = line.data() + horizontal_kernels::kMargin;
    for (int plane = 1; plane < 3; ++plane) {
        const int32_t* weights = plane == 1 ? mapping.coefficients.u : mapping.coefficients.v;
        auto widen = [&](int source_row, int16_t* into) {
            const uint16_t* rgb[3];
            rgb_of(source_row, rgb);
            deep_rgb_kernels::chroma_fast(rgb, weights, mapping.depth, samples, width);
            // RGB enters libswscale's horizontal filter as 16-bit: shift 13.
            horizontal_kernels::filter_fast(samples, into, *facts.horizontal, 13);
        };
        halving_kernels::filter_plane(*facts.height->filter, (width + 1) / 2, ring.data(), widen,
                                      facts.height->rounding[plane - 1],
                                      facts.height->last_start[plane - 1], planes[plane],
                                      strides[plane]);
    }
}

}  // namespace zorbit
