// SPDX-License-Identifier: BSD-2-Clause
// Whether a deep planar picture's samples lie within the depth its format gives them.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

namespace zorbit {

// Whether every luma, chroma or G, B and R sample of a planar picture of 9 to 15 bits is below
// 1 << depth; true for every other format. The fast conversions' arithmetic, proven on samples
// within the depth, is not libswscale's past it, and raw video or a damaged picture of a
// lossless codec (FFV1's colour transform) can hold such samples.
bool samples_within_depth(const AVFrame& frame) noexcept;

}  // namespace zorbit
