// SPDX-License-Identifier: BSD-2-Clause
// libswscale's context calls, each in one place.
#include "decoder/scaler.h"

#include "decoder/conversion_flags.h"

extern "C" {
#include <libavutil/opt.h>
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

ScalerPtr make_scaler_from_range(int width, int height, AVPixelFormat from, bool full_range,
                                 int to_width, int to_height, AVPixelFormat to) noexcept {
    ScalerPtr owner(sws_alloc_context());
    SwsContext* context = owner.get();
    if (context == nullptr) return nullptr;
    const bool set = av_opt_set_int(context, "srcw", width, 0) >= 0 &&
                     av_opt_set_int(context, "srch", height, 0) >= 0 &&
                     av_opt_set_int(context, "src_format", from, 0) >= 0 &&
                     av_opt_set_int(context, "dstw", to_width, 0) >= 0 &&
                     av_opt_set_int(context, "dsth", to_height, 0) >= 0 &&
                     av_opt_set_int(context, "dst_format", to, 0) >= 0 &&
                     av_opt_set_int(context, "sws_flags", kConversionFlags, 0) >= 0 &&
                     av_opt_set_int(context, "src_range", full_range, 0) >= 0;
    if (!set || sws_init_context(context, nullptr, nullptr) < 0) return nullptr;
    return owner;
}

bool scale_picture(SwsContext& scaler, const uint8_t* const from[], const int from_strides[],
                   int height, uint8_t* const to[], const int to_strides[]) noexcept {
    return sws_scale(&scaler, from, from_strides, 0, height, to, to_strides) > 0;
}

}  // namespace zorbit
