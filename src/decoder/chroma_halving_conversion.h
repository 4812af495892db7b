// YUV 4:2:2 (limited or full range) to 4:2:0 at the same size, bit-identical to libswscale's
// bicubic scaler, with its filter and range mapping read back from it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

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
    std::vector<int> first_rows;
    std::vector<Taps> taps;
    int span = 0;
};
std::unique_ptr<const Filter> read_filter(int height);
// The source rows a chroma row's taps lie within.
constexpr int kWindow = 16;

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
        int16_t rounding[8] = {};
    };
    static std::unique_ptr<const Mapping> read_back(AVPixelFormat format);
    static std::unique_ptr<const SizeFacts> read_size(AVPixelFormat, int width, int height,
                                                      const Mapping&);
    // The rows of a size, made before its pictures come, so that they allocate nothing.
    bool prepare(int width, int height);
    void write(const AVFrame& frame, const Mapping& mapping, const SizeFacts& filter,
               uint8_t* const planes[3], const int strides[3]) noexcept;

    std::vector<int16_t> ring;  // the last 16 source chroma rows, widened
    int ring_rows[16] = {};
};

using ChromaHalvingConversion = FastConversion<ChromaHalvingFamily>;

}  // namespace zorbit
