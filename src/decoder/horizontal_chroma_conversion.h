// SPDX-License-Identifier: BSD-2-Clause
// YUV 4:4:4 at 8, 10 or 12 bits (with alpha too, which is dropped) and 4:1:1 to 8-bit 4:2:0 at
// the same size, bit-identical to libswscale: its horizontal and vertical bicubic filters and its
// dithers, all read back from it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decoder/cache_line_samples.h"
#include "decoder/chroma_halving_conversion.h"
#include "decoder/deep_halving_conversion.h"
#include "decoder/fast_conversion.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace zorbit {

namespace horizontal_kernels {
// Source rows enter the horizontal filter as 16-bit samples with this many zeros on each side.
constexpr int kMargin = 32;

// libswscale's horizontal filter of one width: each output column's taps, and the columns
// whose taps are the same from twice their index on, which go by vectors as pairs of taps.
struct HorizontalFilter {
    std::vector<int> first_columns;
    std::vector<halving_kernels::Taps> taps;  // coefficients of 16384
    int interior_begin = 0, interior_end = 0;
    int pair_start = 0;  // the first pair's source column less twice the output column
    int pairs = 0;
    int32_t pair_coefficients[9] = {};  // (second << 16) | first, as pmaddwd takes them
    // The same interior from 8-bit samples by products of bytes: each common tap split as
    // 128 high + (low << (7 - low_shift)), high signed and low unsigned bytes, so that a column is
    // (sum of high products) + ((sum of low products) >> low_shift) in 16 bits. The first half
    // of the pairs of high products and the rest with the low sum each fit 16 bits, and their
    // saturating sum clips as libswscale does. False where the taps do not fit.
    bool byte_products = false;
    int low_shift = 0;
    int16_t high[8] = {}, low[8] = {};  // (second << 8) | first, as pmaddubsw takes them
    // 1:2 (4:1:1): output columns 2k and 2k + 1 of [2 doubling_begin, 2 doubling_end) take
    // source columns k + doubling_start on, by three pairs of taps each.
    int doubling_begin = 0, doubling_end = 0;
    int doubling_start = 0;
    int32_t even_pairs[3] = {}, odd_pairs[3] = {};
    // The same by byte products for 8-bit samples, where the even column's taps lie within the
    // first four of the six columns and the odd one's within the four after the first: each
    // column's taps as two pairs two columns apart ((0, 2) and (1, 3) for the even, (1, 3) and
    // (2, 4) for the odd), each tap split as 128 high + low, low from -64 to 63, the first
    // pair's high products and the second's with the low sum >> 7 each within 16 bits.
    bool doubling_products = false;
    int16_t doubling_split[8] = {};  // even high, even low, odd high, odd low: two pairs each
};
// The 2:1 filter of `width` source columns, read back from libswscale; null when it does not
// fit.
std::unique_ptr<const HorizontalFilter> read_horizontal_filter(int width);
// Any chroma filter from `chroma_from` to `chroma_width` columns, read through libswscale's
// conversion of 16-bit `from` at `from_width` into 16-bit `to` at `to_width`, whose chroma comes
// out as sum / 16384 exactly. 2:1 and 1:2 have interiors for vectors.
std::unique_ptr<const HorizontalFilter> read_horizontal_filter(AVPixelFormat from, int from_width,
                                                               int chroma_from, AVPixelFormat to,
                                                               int to_width, int chroma_width);

// One row of bytes into 16-bit samples.
void widen_bytes(const uint8_t* in, int16_t* out, int width) noexcept;

// One row: out[i] = min((sum of in[first + j] * coefficient j) >> shift, 32767), `in` with
// kMargin zeros before and after its `width` samples.
void filter_reference(const int16_t* in, int16_t* out, const HorizontalFilter& filter,
                      int shift) noexcept;
void filter_fast(const int16_t* in, int16_t* out, const HorizontalFilter& filter,
                 int shift) noexcept;
// The same from a row of `width` bytes, without margins; the fast one only where it has vectors
// for the filter (false, nothing written, otherwise).
void filter_bytes_reference(const uint8_t* in, int16_t* out, const HorizontalFilter& filter,
                            int shift) noexcept;
bool filter_bytes_fast(const uint8_t* in, int width, int16_t* out, const HorizontalFilter& filter,
                       int shift) noexcept;
// The same from a row of `width` samples of up to 15 bits, without margins; false where it has
// no vectors for the filter.
bool filter_samples_fast(const uint16_t* in, int width, int16_t* out,
                         const HorizontalFilter& filter, int shift) noexcept;
}  // namespace horizontal_kernels

struct HorizontalChromaFamily {
    static constexpr AVPixelFormat kFormats[] = {
        AV_PIX_FMT_YUV444P,   AV_PIX_FMT_YUVA444P,   AV_PIX_FMT_YUV444P10, AV_PIX_FMT_YUVA444P10,
        AV_PIX_FMT_YUV444P12, AV_PIX_FMT_YUVA444P12, AV_PIX_FMT_YUV411P};
    struct Mapping {
        int depth = 0;
        int chroma_shift = 0;              // log2 of the source's horizontal chroma subsampling
        uint16_t luma_pattern[8][8] = {};  // deeper than 8 bits: the dither, [y & 7][x & 7]
    };
    struct SizeFacts {
        std::unique_ptr<const DeepHeight> own;  // 8-bit sources' own, or unpublished
        const DeepHeight* height = nullptr;
        std::unique_ptr<const horizontal_kernels::HorizontalFilter> horizontal;
    };
    static std::unique_ptr<const Mapping> read_back(AVPixelFormat format);
    static std::unique_ptr<const SizeFacts> read_size(AVPixelFormat format, int width, int height,
                                                      const Mapping& mapping);
    bool prepare(int width, int height);
    // False when checks_depth, the source is deeper than 8 bits, and a sample it reads lies past
    // the depth, where the kernels' arithmetic is not libswscale's.
    bool write(const AVFrame& frame, const Mapping& mapping, const SizeFacts& facts,
               uint8_t* const planes[3], const int strides[3]) noexcept;

    CacheLineSamples ring;      // the last 16 source chroma rows, filtered horizontally
    std::vector<int16_t> line;  // a source row with its margins
    // Whether write checks the rows against the depth: off for decoders that keep samples in it.
    bool checks_depth = true;
};

using HorizontalChromaConversion = FastConversion<HorizontalChromaFamily>;

}  // namespace zorbit
