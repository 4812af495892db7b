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
// within the depth, is not libswscale's past it, and raw video or a damaged picture can hold
// such samples. Planar RGB and 4:2:0 are checked by their families row by row as their
// kernels read them, so they are not scanned here.
bool samples_within_depth(const AVFrame& frame) noexcept;

}  // namespace zorbit
