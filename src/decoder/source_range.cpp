// SPDX-License-Identifier: BSD-2-Clause
// Telling libswscale the picture's colour range.
#include "decoder/source_range.h"

extern "C" {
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

ScalerPtr scaler_for_stated_range(const AVFrame& frame, int width, int height) noexcept {
    return make_scaler_from_range(frame.width, frame.height, AVPixelFormat(frame.format),
                                  frame.color_range == AVCOL_RANGE_JPEG, width, height,
                                  AV_PIX_FMT_YUV420P);
}

}  // namespace zorbit
