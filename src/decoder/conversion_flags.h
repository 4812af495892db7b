// SPDX-License-Identifier: BSD-2-Clause
// The libswscale flags of every conversion, as the public header documents them.
#pragma once

#include "zorbit/codec_plugin.h"

namespace zorbit {

// libswscale 10 (FFmpeg 9.0) calls the flag and sws_scale legacy, in favour of
// SwsContext.scaler and sws_scale_frame, which libswscale 6 (FFmpeg 5.1) lacks; the legacy
// path is still there, with nothing marked deprecated, and still what hosts compare with.
inline constexpr int kConversionFlags = ZORBIT_CONVERSION_SWS_FLAGS;

}  // namespace zorbit
