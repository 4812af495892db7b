// SPDX-License-Identifier: BSD-2-Clause
// Whether a deep RGB picture's samples lie within the depth its format gives them.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

namespace zorbit {

// Whether every G, B and R sample of a planar RGB picture of 9 to 15 bits is below
// 1 << depth; true for every other format. FFV1's colour transform leaves damaged RGB pictures
// with samples past it, where the fast conversion's arithmetic, proven on samples within the
// depth, is not libswscale's. The decoders of deep YUV clip or mask their samples to the depth
// (the standards' reconstruction, FFV1, MagicYUV, UT Video), so their pictures are not scanned:
// the scan would cost as much as their conversion.
bool samples_within_depth(const AVFrame& frame) noexcept;

}  // namespace zorbit
