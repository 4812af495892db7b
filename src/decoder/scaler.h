// SPDX-License-Identifier: BSD-2-Clause
// The owner of libswscale's contexts, and the one way the decoder makes and runs them.
#pragma once

#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace zorbit {

struct ScalerDeleter {
    void operator()(SwsContext* context) const noexcept;
};
using ScalerPtr = std::unique_ptr<SwsContext, ScalerDeleter>;

// A context from width x height of `from` to to_width x to_height of `to`, with the
// conversion flags; null when libswscale refuses.
ScalerPtr make_scaler(int width, int height, AVPixelFormat from, int to_width, int to_height,
                      AVPixelFormat to) noexcept;

// As make_scaler, but told the source's range (full or limited) before it is set up, as
// ffmpeg's scale filter tells it: libswscale 6 takes the range from sws_setColorspaceDetails
// too, but keeps the conversion it chose for the old one for sources of more than 8 bits.
ScalerPtr make_scaler_from_range(int width, int height, AVPixelFormat from, bool full_range,
                                 int to_width, int to_height, AVPixelFormat to) noexcept;

// The whole picture of `height` source rows through `scaler`; false when libswscale refused.
bool scale_picture(SwsContext& scaler, const uint8_t* const from[], const int from_strides[],
                   int height, uint8_t* const to[], const int to_strides[]) noexcept;

}  // namespace zorbit
