// SPDX-License-Identifier: BSD-2-Clause
// 8-bit RGB (packed with 3 or 4 bytes a pixel, and planar) to limited-range 4:2:0 at the same
// size, bit-identical to libswscale: its BT.601 arithmetic, its chroma of pixel pairs and its
// vertical bicubic filter, read back from it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decoder/cache_line_samples.h"
#include "decoder/chroma_halving_conversion.h"
#include "decoder/fast_conversion.h"
#include "decoder/horizontal_chroma_conversion.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace zorbit {

namespace rgb_kernels {
// Where a row's pixels are: packed words of `step` bytes (3 or 4) at data[0], or planes.
struct Layout {
    bool planar = false;
    int step = 4;
    // Packed: the byte of each word holding r, g, b; planar: the plane of r, g, b.
    int place[3] = {};
};
// libswscale's fixed-point BT.601, per output component (y, u, v) and input r, g, b.
struct Coefficients {
    int32_t y[3] = {}, u[3] = {}, v[3] = {};
};
// The constants libswscale derives: round(k * 219 / 255 << 15) for luma, round(k * 224 / 255 <<
// 15) for chroma, of its own rounded BT.601 weights.
Coefficients bt601() noexcept;
struct Row {
    const uint8_t* planes[3] = {};  // of the row; packed: planes[0] only
};
// One row of `width` pixels: luma bytes (y = (2 * ((sum + 0x80100) >> 9) + 64) >> 7), and the
// 15-bit chroma that enters the vertical filter from each pair of pixels, summed first:
// min(2 * ((sum of both + 0x800200) >> 10), 32767). Of an odd width, the last pair takes the
// pixel after the row, as libswscale does.
void row_reference(const Row& row, const Layout& layout, const Coefficients& c, int width,
                   uint8_t* luma, int16_t* u, int16_t* v) noexcept;
void row_fast(const Row& row, const Layout& layout, const Coefficients& c, int width, uint8_t* luma,
              int16_t* u, int16_t* v) noexcept;
// The vectors row_fast takes: the widest this processor has, or at most `widest`, so that each
// kernel can be checked on a machine that has a wider one.
enum class VectorWidth { kNone, k128, k256, k512 };
VectorWidth widest_vectors() noexcept;
void row_fast(const Row& row, const Layout& layout, const Coefficients& c, int width, uint8_t* luma,
              int16_t* u, int16_t* v, VectorWidth widest) noexcept;
// Chroma per pixel, as libswscale 10 takes it for odd widths before its horizontal filter:
// (sum + 0x400100) >> 9.
void pixel_chroma(const Row& row, const Layout& layout, const Coefficients& c, int width,
                  int16_t* u, int16_t* v) noexcept;
}  // namespace rgb_kernels

struct RgbFamily {
    static constexpr AVPixelFormat kFormats[] = {AV_PIX_FMT_BGR0, AV_PIX_FMT_BGRA,  AV_PIX_FMT_RGB0,
                                                 AV_PIX_FMT_RGBA, AV_PIX_FMT_RGB24, AV_PIX_FMT_GBRP,
                                                 AV_PIX_FMT_GBRAP};
    // How libswscale takes the chroma of odd widths: from pairs of pixels, the last with the
    // pixel after the row (FFmpeg 5.1, 7.1), or per pixel through its 2:1 horizontal filter
    // (9.0).
    enum class OddWidths { kPairs, kFiltered, kUnknown };
    struct Mapping {
        rgb_kernels::Layout layout;
        rgb_kernels::Coefficients coefficients;
        OddWidths odd_widths = OddWidths::kUnknown;
    };
    struct SizeFacts {
        ChromaHalvingFamily::SizeFacts vertical;
        std::unique_ptr<const horizontal_kernels::HorizontalFilter> horizontal;  // odd, filtered
    };
    static std::unique_ptr<const Mapping> read_back(AVPixelFormat format);
    static std::unique_ptr<const SizeFacts> read_size(AVPixelFormat, int width, int height,
                                                      const Mapping&);
    bool prepare(int width, int height);
    void write(const AVFrame& frame, const Mapping& mapping, const SizeFacts& facts,
               uint8_t* const planes[3], const int strides[3]) noexcept;

    CacheLineSamples ring;           // the last 16 source rows' chroma, u then v
    std::vector<uint8_t> luma_done;  // per source row
    std::vector<int16_t> lines;      // odd widths filtered: a row's u and v with margins
};

using RgbConversion = FastConversion<RgbFamily>;

}  // namespace zorbit
