// SPDX-License-Identifier: BSD-2-Clause
// Telling libswscale the picture's colour range.
#include "decoder/source_range.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace zorbit {
namespace {

bool format_is_full_range(int format) noexcept {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P:
            return true;
        default:
            return false;
    }
}

bool states_range(const AVFrame& frame) noexcept {
    return frame.color_range == AVCOL_RANGE_JPEG || frame.color_range == AVCOL_RANGE_MPEG;
}

}  // namespace

bool range_as_format_says(const AVFrame& frame) noexcept {
    return !states_range(frame) ||
           (frame.color_range == AVCOL_RANGE_JPEG) == format_is_full_range(frame.format);
}

bool reads_stated_range(SwsContext& context, const AVFrame& frame) noexcept {
    if (!states_range(frame)) return true;
    int* source_table = nullptr;
    int* table = nullptr;
    int source_full = 0, full = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(&context, &source_table, &source_full, &table, &full, &brightness,
                                 &contrast, &saturation) < 0)
        return true;  // nothing known to tell otherwise
    return (source_full != 0) == (frame.color_range == AVCOL_RANGE_JPEG);
}

SwsContext* context_for_stated_range(const AVFrame& frame, int width, int height,
                                     int flags) noexcept {
    SwsContext* context = sws_alloc_context();
    if (context == nullptr) return nullptr;
    const bool set =
        av_opt_set_int(context, "srcw", frame.width, 0) >= 0 &&
        av_opt_set_int(context, "srch", frame.height, 0) >= 0 &&
        av_opt_set_int(context, "src_format", frame.format, 0) >= 0 &&
        av_opt_set_int(context, "dstw", width, 0) >= 0 &&
        av_opt_set_int(context, "dsth", height, 0) >= 0 &&
        av_opt_set_int(context, "dst_format", AV_PIX_FMT_YUV420P, 0) >= 0 &&
        av_opt_set_int(context, "sws_flags", flags, 0) >= 0 &&
        av_opt_set_int(context, "src_range", frame.color_range == AVCOL_RANGE_JPEG, 0) >= 0;
    if (!set || sws_init_context(context, nullptr, nullptr) < 0) {
        sws_freeContext(context);
        return nullptr;
    }
    return context;
}

}  // namespace zorbit
