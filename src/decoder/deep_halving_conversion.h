// SPDX-License-Identifier: BSD-2-Clause
// YUV 4:2:2 at 10 or 12 bits to 8-bit 4:2:0 at the same size, bit-identical to libswscale: the
// luma through its ordered dither, the chroma through its bicubic filter with the dither of each
// column, all read back from it.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "decoder/cache_line_samples.h"
#include "decoder/chroma_halving_conversion.h"
#include "decoder/fast_conversion.h"
#include "decoder/proof_cache.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace zorbit {

namespace deep_kernels {
// One row of samples into the filter's 15-bit ones: in[x] << shift.
void widen_reference(const uint16_t* in, int16_t* out, int width, int shift) noexcept;
void widen_fast(const uint16_t* in, int16_t* out, int width, int shift) noexcept;
// libswscale's vector filter of one chroma row straight from the source rows: as
// halving_kernels::filter_reference on the rows widened.
void filter_reference(const uint16_t* const rows[], int shift, const halving_kernels::Taps& taps,
                      const int16_t rounding[8], uint8_t* out, int width) noexcept;
void filter_fast(const uint16_t* const rows[], int shift, const halving_kernels::Taps& taps,
                 const int16_t rounding[8], uint8_t* out, int width) noexcept;

// The ordered dither that takes the luma of `format` down to 8 bits, read back.
bool read_luma_dither(AVPixelFormat format, uint16_t pattern[8][8]);
// The dither that libswscale's chroma filter of a height adds for deep sources, per chroma
// plane: in the vector rows, [row & 7][x & 7]; in the last row, [x & 7]. Read through its 16-bit
// 4:2:2, as the lowest starts that its bytes leave open.
bool read_filter_dither(const halving_kernels::Filter& filter, int16_t rounding[2][8][8],
                        int32_t last_start[2][8]);
}  // namespace deep_kernels

// The vertical filter of a height and the dither libswscale adds in it for deep sources: the
// same for every deep family and format, so read once for the process.
struct DeepHeight {
    std::unique_ptr<const halving_kernels::Filter> filter;
    int16_t rounding[2][8][8] = {};  // per chroma plane, in the vector rows, [row & 7][x & 7]
    int32_t last_start[2][8] = {};   // in the last row, [x & 7]
};
// Null when it cannot be read. Published for the process, or kept in `own` when there is no
// room left.
const DeepHeight* deep_height(int height, std::unique_ptr<const DeepHeight>& own);

struct DeepHalvingFamily {
    static constexpr AVPixelFormat kFormats[] = {AV_PIX_FMT_YUV422P10, AV_PIX_FMT_YUV422P12};
    // Columns go by x & 7 in both, in the kernels' steps of 32 chroma samples and libswscale's of
    // 64: a size is proven on the whole height at a few periods wide. Rows are not alike: the
    // filter is the height's own, so the strip is as high as the picture.
    static constexpr int kColumnPeriod = 128;
    static constexpr int kRowPeriod = INT_MAX / 3;
    struct Mapping {
        int depth = 0;
        uint16_t luma_pattern[8][8] = {};  // the dither offsets, [y & 7][x & 7]
    };
    // The vertical filter of one height and libswscale's dither in it, per chroma plane.
    struct SizeFacts {
        std::unique_ptr<const DeepHeight> own;
        const DeepHeight* height = nullptr;
    };
    static std::unique_ptr<const Mapping> read_back(AVPixelFormat format);
    static std::unique_ptr<const SizeFacts> read_size(AVPixelFormat format, int width, int height,
                                                      const Mapping& mapping);
    bool prepare(int width, int height);
    // False when checks_depth and a sample it reads lies past the depth, where the kernels'
    // arithmetic is not libswscale's.
    bool write(const AVFrame& frame, const Mapping& mapping, const SizeFacts& facts,
               uint8_t* const planes[3], const int strides[3]) noexcept;

    CacheLineSamples ring;  // the source rows of the last chroma row, widened
    // Whether write checks the rows against the depth: off for decoders that keep samples in it.
    bool checks_depth = true;
};

using DeepHalvingConversion = FastConversion<DeepHalvingFamily>;

}  // namespace zorbit
