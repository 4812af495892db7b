// YUV 4:2:0 at 9, 10 or 12 bits to 8 bits, with libswscale's ordered dither read back from it.
#pragma once

#include <cstdint>

#include "decoder/conversion_check.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace zorbit {

namespace dither_kernels {
// One row: out[x] = t - (t >> 8) with t = (in[x] + pattern[x & 7]) >> shift.
void reference(const uint16_t* in, uint8_t* out, int width, const uint16_t pattern[8],
               int shift) noexcept;
// The same with the widest vectors the CPU has (the reference elsewhere).
void fast(const uint16_t* in, uint8_t* out, int width, const uint16_t pattern[8],
          int shift) noexcept;
}  // namespace dither_kernels

// libswscale converts these pictures plane by plane, without its scaler: each sample goes down
// to 8 bits with a dither that depends only on its value and on the parities of its place in
// the plane. That mapping is read back from libswscale per format, and each new picture size
// is checked against sws_scale once before it is used.
class DitherConversion {
  public:
    static bool handles(int format) noexcept;
    // Writes the picture at its own size into planes at `strides`, rows in order, exactly the
    // samples of each row. False (nothing written) when libswscale must convert it.
    bool convert(const AVFrame& frame, uint8_t* const planes[3], const int strides[3]) noexcept;

  private:
    struct Mapping {
        ReadBackState state = ReadBackState::NotRead;
        int shift = 0;
        uint16_t pattern[3][8][8] = {};  // plane, y & 7, x & 7
    };
    static Mapping read_back(AVPixelFormat format);
    void write(const AVFrame& frame, const Mapping& mapping, uint8_t* const planes[3],
               const int strides[3]) const noexcept;
    bool size_matches(const AVFrame& frame, const Mapping& mapping) const;

    Mapping mapping_;  // of the last size checked, from the process's read-back
    CheckedSize checked_;
};

}  // namespace zorbit
