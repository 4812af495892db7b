// SPDX-License-Identifier: BSD-2-Clause
// libswscale's context calls, each in one place.
#include "decoder/scaler.h"

#include "decoder/conversion_flags.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace zorbit {

static_assert(kConversionFlags == SWS_BICUBIC, "the header documents bicubic scaling");

void ScalerDeleter::operator()(SwsContext* context) const noexcept {
    sws_freeContext(context);
}

ScalerPtr make_scaler(int width, int height, AVPixelFormat from, int to_width, int to_height,
                      AVPixelFormat to) noexcept {
    return ScalerPtr(sws_getContext(width, height, from, to_width, to_height, to, kConversionFlags,
                                    nullptr, nullptr, nullptr));
}

bool scale_picture(SwsContext& scaler, const uint8_t* const from[], const int from_strides[],
                   int height, uint8_t* const to[], const int to_strides[]) noexcept {
    return sws_scale(&scaler, from, from_strides, 0, height, to, to_strides) > 0;
}

}  // namespace zorbit
