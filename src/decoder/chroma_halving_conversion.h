// SPDX-License-Identifier: BSD-2-Clause
// YUV 4:2:2 (limited or full range) to 4:2:0 at the same size, bit-identical to libswscale's
// bicubic scaler, with its filter and range mapping read back from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "decoder/cache_line_samples.h"
#include "decoder/fast_conversion.h"
#include "decoder/sample_line.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace zorbit {

namespace halving_kernels {
// Up to 16 source rows of 15-bit samples, one coefficient each (12-bit, summing to 4096).
struct Taps {
    int count = 0;
    int16_t coefficients[16] = {};
};
// libswscale's vector filter: rounding[x & 7] + the sum of (sample * coefficient) >> 16, in 16
// bits, then >> 3 and clipped to a byte (the rounding holds the dither of deeper sources).
void filter_reference(const int16_t* const rows[], const Taps& taps, const int16_t rounding[8],
                      uint8_t* out, int width) noexcept;
void filter_fast(const int16_t* const rows[], const Taps& taps, const int16_t rounding[8],
                 uint8_t* out, int width) noexcept;
// libswscale's plain C filter, which it uses for the last row: (start[x & 7] + sum) >> 19,
// clipped.
void filter_exact(const int16_t* const rows[], const Taps& taps, const int32_t start[8],
                  uint8_t* out, int width) noexcept;

// The vertical filter of the chroma of a picture `height` rows high, read back from libswscale;
// null when it does not fit the taps. `span` is the most taps of any row.
struct Filter {
    int height = 0;
    std::vector<int> first_rows;
    std::vector<Taps> taps;
    int span = 0;
};
std::unique_ptr<const Filter> read_filter(int height);
// The source rows a chroma row's taps lie within.
constexpr int kWindow = 16;

// One chroma plane through the filter into rows at `stride`, each source row widened once into
// `ring` (kWindow rows of chroma_width) by widen(source_row, into). The rows are dithered by
// rounding[row & 7] (the vector filter) and, the last row, by last_start (the C filter), as
// libswscale does.
template <class Widen>
void filter_plane(const Filter& filter, int chroma_width, int16_t* ring, Widen&& widen,
                  const int16_t rounding[8][8], const int32_t last_start[8], uint8_t* out,
                  int stride) noexcept {
    const int chroma_height = int(filter.taps.size());
    int ring_rows[kWindow];
    for (int& row : ring_rows) row = -1;
    for (int row = 0; row < chroma_height; ++row) {
        const Taps& taps = filter.taps[row];
        const int16_t* rows[kWindow];
        for (int i = 0; i < taps.count; ++i) {
            const int source_row = filter.first_rows[row] + i;
            const int slot = source_row % kWindow;
            int16_t* widened = ring + size_t(slot) * chroma_width;
            if (ring_rows[slot] != source_row) {
                widen(source_row, widened);
                ring_rows[slot] = source_row;
            }
            rows[i] = widened;
        }
        uint8_t* to = out + ptrdiff_t(row) * stride;
        if (row + 1 < chroma_height)
            filter_fast(rows, taps, rounding[row & 7], to, chroma_width);
        else
            filter_exact(rows, taps, last_start, to, chroma_width);
    }
}

// Both chroma planes through the filter from one walk of the source rows, for sources that make
// u and v of a row together: widen(source_row, slot) fills row `slot` of both rings (kWindow
// rows of chroma_width each) once per source row. Plane k's rows are dithered by rounding[k] and
// its last row by last_start[k], as filter_plane's.
template <class Widen>
void filter_planes_together(const Filter& filter, int chroma_width, const int16_t* const rings[2],
                            Widen&& widen, const int16_t (*const rounding[2])[8],
                            const int32_t* const last_start[2], uint8_t* const out[2],
                            const int strides[2]) noexcept {
    const int chroma_height = int(filter.taps.size());
    int ring_rows[kWindow];
    for (int& row : ring_rows) row = -1;
    for (int row = 0; row < chroma_height; ++row) {
        const Taps& taps = filter.taps[row];
        const int16_t* rows[2][kWindow];
        for (int i = 0; i < taps.count; ++i) {
            const int source_row = filter.first_rows[row] + i;
            const int slot = source_row % kWindow;
            if (ring_rows[slot] != source_row) {
                widen(source_row, slot);
                ring_rows[slot] = source_row;
            }
            for (int k = 0; k < 2; ++k) rows[k][i] = rings[k] + size_t(slot) * chroma_width;
        }
        for (int k = 0; k < 2; ++k) {
            uint8_t* const to = out[k] + ptrdiff_t(row) * strides[k];
            if (row + 1 < chroma_height)
                filter_fast(rows[k], taps, rounding[k][row & 7], to, chroma_width);
            else
                filter_exact(rows[k], taps, last_start[k], to, chroma_width);
        }
    }
}

}  // namespace halving_kernels

struct ChromaHalvingFamily {
    static constexpr AVPixelFormat kFormats[] = {AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUVJ422P};
    // How a format's samples enter the filter (chroma) and leave for the luma plane.
    struct Mapping {
        bool luma_copied = false;
        int16_t luma[256] = {}, chroma[256] = {};
        sample_line::Line luma_line, chroma_line;
    };
    // The vertical filter of one height.
    struct SizeFacts {
        std::unique_ptr<const halving_kernels::Filter> filter;
        int16_t rounding[8][8] = {};  // the same for every row and column
    };
    static std::unique_ptr<const Mapping> read_back(AVPixelFormat format);
    static std::unique_ptr<const SizeFacts> read_size(AVPixelFormat, int width, int height,
                                                      const Mapping&);
    // The rows of a size, made before its pictures come, so that they allocate nothing.
    bool prepare(int width, int height);
    void write(const AVFrame& frame, const Mapping& mapping, const SizeFacts& filter,
               uint8_t* const planes[3], const int strides[3]) noexcept;

    CacheLineSamples ring;  // the last 16 source chroma rows, widened
};

using ChromaHalvingConversion = FastConversion<ChromaHalvingFamily>;

}  // namespace zorbit
