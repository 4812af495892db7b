// SPDX-License-Identifier: BSD-2-Clause
// The chroma of an odd height's last row, for the conversions in which libswscale leaves it out.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/scaler.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace zorbit {

// libswscale's unscaled packed 4:2:2 to 4:2:0 makes each chroma row from a pair of source rows
// and never writes the one left for a lone last row, so the host's old bytes would stay there.
// This makes that row as the pairs make theirs: from the last source row paired with itself.
class LoneRowChroma {
  public:
    // Writes chroma row (height - 1) / 2 of planes 1 and 2 at `strides`, from the last row of
    // `frame` converted to width x 2; false when libswscale refuses (nothing is written then).
    bool write(const AVFrame& frame, int width, int height, uint8_t* const planes[4],
               const int strides[4]) noexcept;

  private:
    ScalerPtr context_;
    int context_format_ = -1, context_source_width_ = 0, context_width_ = 0;
    std::vector<uint8_t> source_;  // the last row twice, per plane
    std::vector<uint8_t> rows_;
};

}  // namespace zorbit
