// YUV 4:2:2 (limited or full range) to 4:2:0 at the same size, bit-identical to libswscale's
// bicubic scaler, with its filter and range mapping read back from it.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/conversion_check.h"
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
// libswscale's vector filter: rounding + the sum of (sample * coefficient) >> 16, in 16 bits,
// then >> 3 and clipped to a byte.
void filter_reference(const int16_t* const rows[], const Taps& taps, int16_t rounding, uint8_t* out,
                      int width) noexcept;
void filter_fast(const int16_t* const rows[], const Taps& taps, int16_t rounding, uint8_t* out,
                 int width) noexcept;
// libswscale's plain C filter, which it uses for the last row: (sum + 2^18) >> 19, clipped.
void filter_exact(const int16_t* const rows[], const Taps& taps, uint8_t* out, int width) noexcept;

}  // namespace halving_kernels

class ChromaHalvingConversion {
  public:
    static bool handles(int format) noexcept;
    // Writes the picture at its own size into planes at `strides`, rows in order, exactly the
    // samples of each row. False (nothing written) when libswscale must convert it.
    bool convert(const AVFrame& frame, uint8_t* const planes[3], const int strides[3]) noexcept;

  private:
    // How a format's samples enter the filter (chroma) and leave for the luma plane.
    struct Mapping {
        ReadBackState state = ReadBackState::NotRead;
        bool luma_copied = false;
        int16_t luma[256] = {}, chroma[256] = {};
        sample_line::Line luma_line, chroma_line;
    };
    // The vertical filter of one height.
    struct Filter {
        int height = 0;
        std::vector<int> first_rows;
        std::vector<halving_kernels::Taps> taps;
        int16_t rounding = 0;
    };
    Mapping read_back(AVPixelFormat format);
    bool read_filter(int height);
    // The filter and rows of a size, made before its pictures come, so that they allocate
    // nothing.
    bool prepare(int width, int height);
    bool write(const AVFrame& frame, const Mapping& mapping, uint8_t* const planes[3],
               const int strides[3]);
    bool size_matches(const AVFrame& frame, const Mapping& mapping);

    Mapping mapping_;  // of the last size checked, from the process's read-back
    Filter filter_;
    bool filter_usable_ = false;
    std::vector<int16_t> ring_;  // the last 16 source chroma rows, widened
    int ring_rows_[16] = {};
    CheckedSize checked_;
};

}  // namespace zorbit
