// SPDX-License-Identifier: BSD-2-Clause
// YUV 4:2:0 at 9, 10 or 12 bits to 8 bits, with libswscale's ordered dither read back from it.
#pragma once

#include <cstdint>
#include <memory>

#include "decoder/fast_conversion.h"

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

// Reading an ordered dither back from libswscale, for any plane that goes down to 8 bits
// sample by sample.
namespace dither_read_back {
// Blocks of kBlock x kBlock samples of one value each, so that every value meets every phase
// of any dither up to 8x8 where the plane has a block for each value.
constexpr int kBlock = 8;
void fill_blocks(AVFrame& frame, int plane, int width, int height, int values, int salt) noexcept;
// The offsets [y & 7][x & 7] that libswscale's bytes in `converted` show for the plane's
// samples of `depth` bits; false when they are not such a dither.
bool read_pattern(const AVFrame& frame, int plane, int width, int height,
                  const RoomyPlanes& converted, int depth, uint16_t pattern[8][8]);
}  // namespace dither_read_back

// libswscale converts these pictures plane by plane, without its scaler: each sample goes down
// to 8 bits with a dither that depends only on its value and on the parities of its place in
// the plane. That mapping is read back from libswscale per format.
struct DitherFamily {
    static constexpr AVPixelFormat kFormats[] = {AV_PIX_FMT_YUV420P9, AV_PIX_FMT_YUV420P10,
                                                 AV_PIX_FMT_YUV420P12};
    struct Mapping {
        int shift = 0;
        uint16_t pattern[3][8][8] = {};  // plane, y & 7, x & 7
    };
    // Samples go by x & 7 and rows by y & 7 of their plane; the widest kernel takes 32 chroma
    // samples at a time, then narrower ones the rest of the row.
    static constexpr int kColumnPeriod = 64;
    static constexpr int kRowPeriod = 16;
    struct SizeFacts {};
    static std::unique_ptr<const Mapping> read_back(AVPixelFormat format);
    static std::unique_ptr<const SizeFacts> read_size(AVPixelFormat, int, int, const Mapping&) {
        return std::make_unique<SizeFacts>();
    }
    bool prepare(int, int) noexcept { return true; }
    // False when checks_depth and a sample lies past the depth, where the kernels' 16-bit
    // arithmetic is not libswscale's (samples near 0xFFFF).
    bool write(const AVFrame& frame, const Mapping& mapping, const SizeFacts&,
               uint8_t* const planes[3], const int strides[3]) const noexcept;

    // Whether write checks the rows against the depth: off for decoders that keep samples in it.
    bool checks_depth = true;
};

using DitherConversion = FastConversion<DitherFamily>;

}  // namespace zorbit
