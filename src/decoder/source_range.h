// SPDX-License-Identifier: BSD-2-Clause
// The picture's colour range handed to libswscale, as ffmpeg's scale filter hands it.
#pragma once

#include "decoder/scaler.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace zorbit {

// Whether the range `frame` states, where it states one, is the one libswscale reads from its
// format alone (full for the yuvj formats). The fast conversions are proven against
// libswscale told nothing, so they take only such pictures.
bool range_as_format_says(const AVFrame& frame) noexcept;

// Whether `context` converts from the range `frame` states (any, where it states none).
bool reads_stated_range(SwsContext& context, const AVFrame& frame) noexcept;

// A context from `frame`'s format and size to YUV 4:2:0 at width x height, told the range the
// frame states: so a full-range picture in a format without a yuvj twin (10 bits, 4:2:2 from
// H.264 and HEVC, VP9's) comes out limited, as from the ffmpeg command. Null when libswscale
// refuses.
ScalerPtr scaler_for_stated_range(const AVFrame& frame, int width, int height) noexcept;

}  // namespace zorbit
