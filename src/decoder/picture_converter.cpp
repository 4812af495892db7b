// Conversion into the host's planes: libswscale, its context rebuilt only when the source changes.
#include "decoder/picture_converter.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace zorbit {

const int kConversionFlags = SWS_BICUBIC;

void PictureConverter::SwsDeleter::operator()(SwsContext* context) const noexcept {
    sws_freeContext(context);
}

bool PictureConverter::convert(const AVFrame& frame, int width, int height,
                               uint8_t* const planes[3]) noexcept {
    if (frame.width <= 0 || frame.height <= 0 || width <= 0 || height <= 0) return false;
    // MJPEG's full-range pictures at their own size: the same samples, much faster.
    if (frame.width == width && frame.height == height &&
        full_range_.convert(frame, kConversionFlags, planes))
        return true;
    // sws_getCachedContext hands back the same context while nothing changes,
    // and frees the old one when it makes a new one.
    context_.reset(sws_getCachedContext(context_.release(), frame.width, frame.height,
                                        AVPixelFormat(frame.format), width, height,
                                        AV_PIX_FMT_YUV420P, kConversionFlags, nullptr, nullptr,
                                        nullptr));
    if (!context_) return false;
    uint8_t* const destination[4] = {planes[0], planes[1], planes[2], nullptr};
    const int strides[4] = {width, width / 2, width / 2, 0};
    return sws_scale(context_.get(), frame.data, frame.linesize, 0, frame.height, destination,
                     strides) > 0;
}

}  // namespace zorbit
