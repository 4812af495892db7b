// SPDX-License-Identifier: BSD-2-Clause
// Whether a deep picture's rows lie within the depth its format gives them.
#pragma once

#include <cstdint>

namespace zorbit {

// Whether no sample of the row has a bit of `past` (the bits above the depth) set. The fast
// conversions' arithmetic, proven on samples within the depth, is not libswscale's past it,
// and raw video or a damaged picture can hold such samples: each deep family checks the rows
// its kernels read, unless the decoder keeps its samples within the depth.
bool row_within_depth(const uint16_t* row, int count, uint16_t past) noexcept;

}  // namespace zorbit
