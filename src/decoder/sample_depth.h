// SPDX-License-Identifier: BSD-2-Clause
// Whether a deep picture's samples lie within the depth its format gives them.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

namespace zorbit {

// Whether no sample of the row has a bit of `past` (the bits above the depth) set.
bool row_within_depth(const uint16_t* row, int count, uint16_t past) noexcept;

// Whether every luma and chroma sample of a planar YUV picture of 9 to 15 bits is below
// 1 << depth; true for every other format. The fast conversions' arithmetic, proven on samples
// within the depth, is not libswscale's past it, and raw video or a damaged picture of a
// lossless codec can hold such samples. Planar RGB (FFV1's colour transform gives such
// samples too) is checked by its family row by row as its kernels read it.
bool samples_within_depth(const AVFrame& frame) noexcept;

}  // namespace zorbit
