// SPDX-License-Identifier: BSD-2-Clause
// Planar RGB at 9 to 14 bits (FFV1, MagicYUV; with alpha too, which is dropped) to 8-bit
// limited-range 4:2:0 at the same size, bit-identical to libswscale: its BT.601 arithmetic per
// pixel, its ordered luma dither, its 2:1 horizontal and vertical chroma filters and their dither.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decoder/cache_line_samples.h"
#include "decoder/deep_halving_conversion.h"
#include "decoder/fast_conversion.h"
#include "decoder/horizontal_chroma_conversion.h"
#include "decoder/rgb_conversion.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace zorbit {

namespace deep_rgb_kernels {
// One row of `width` pixels of `depth`-bit planes r, g, b: luma bytes
// (2 ((sum + (16 << (7 + depth)) + (1 << depth)) >> (depth + 1)) + dither[x & 7]) >> 7, clipped,
// and each chroma component per pixel, into the horizontal filter:
// (sum + (128 << (7 + depth)) + (1 << depth)) >> (depth + 1).
void row_reference(const uint16_t* const rgb[3], const rgb_kernels::Coefficients& c, int depth,
                   const uint8_t dither[8], uint8_t* luma, int16_t* u, int16_t* v,
                   int width) noexcept;
void row_fast(const uint16_t* const rgb[3], const rgb_kernels::Coefficients& c, int depth,
              const uint8_t dither[8], uint8_t* luma, int16_t* u, int16_t* v, int width) noexcept;

// The horizontal filter as vectors take it: its interior as the fewest pairs of taps, from
// `pair_start` (relative to twice the output column) on (the read-back pairs start at even
// columns, so their first and last taps may be zero); and every column's taps, eight from its
// first source column with zeros after its own (none when a column has more than eight).
struct HorizontalVectors {
    int pair_start = 0;
    int pairs = 0;
    int32_t pair_coefficients[9] = {};  // (second << 16) | first, as pmaddwd takes them
    std::vector<int> first_columns;
    std::vector<int16_t> taps;  // eight a column
};
HorizontalVectors horizontal_vectors(const horizontal_kernels::HorizontalFilter& filter);
// Both chroma rows (u, v; each with kMargin zeros on both sides) through the 2:1 horizontal
// filter, as 16-bit samples enter it: min(sum >> 13, 32767).
void horizontal_reference(const int16_t* const in[2], int16_t* const out[2],
                          const horizontal_kernels::HorizontalFilter& filter) noexcept;
void horizontal_fast(const int16_t* const in[2], int16_t* const out[2],
                     const horizontal_kernels::HorizontalFilter& filter,
                     const HorizontalVectors& vectors) noexcept;
}  // namespace deep_rgb_kernels

struct DeepRgbFamily {
    static constexpr AVPixelFormat kFormats[] = {AV_PIX_FMT_GBRP9,   AV_PIX_FMT_GBRP10,
                                                 AV_PIX_FMT_GBRP12,  AV_PIX_FMT_GBRP14,
                                                 AV_PIX_FMT_GBRAP10, AV_PIX_FMT_GBRAP12};
    struct Mapping {
        int depth = 0;
        rgb_kernels::Coefficients coefficients;
        uint8_t luma_dither[8][8] = {};  // [y & 7][x & 7]
    };
    struct SizeFacts {
        std::unique_ptr<const DeepHeight> own;
        const DeepHeight* height = nullptr;
        std::unique_ptr<const horizontal_kernels::HorizontalFilter> horizontal;
        deep_rgb_kernels::HorizontalVectors vectors;
    };
    static std::unique_ptr<const Mapping> read_back(AVPixelFormat format);
    static std::unique_ptr<const SizeFacts> read_size(AVPixelFormat format, int width, int height,
                                                      const Mapping& mapping);
    bool prepare(int width, int height);
    // False when checks_depth and a G, B or R sample lies past the depth (FFV1's colour
    // transform of a damaged picture gives them), where the kernels' arithmetic is not
    // libswscale's.
    bool write(const AVFrame& frame, const Mapping& mapping, const SizeFacts& facts,
               uint8_t* const planes[3], const int strides[3]) noexcept;

    CacheLineSamples ring;           // the last 16 source rows' chroma, u then v, filtered
    std::vector<int16_t> lines;      // a row's u and v per pixel, each with its margins
    std::vector<uint8_t> luma_done;  // per source row
    // Whether write checks the rows against the depth: off for decoders that keep samples in it.
    bool checks_depth = true;
};

using DeepRgbConversion = FastConversion<DeepRgbFamily>;

}  // namespace zorbit
