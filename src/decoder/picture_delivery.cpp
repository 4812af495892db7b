// SPDX-License-Identifier: BSD-2-Clause
// Picture delivery: by reference only when the picture already is what the host was told.
#include "decoder/picture_delivery.h"

namespace zorbit {
namespace {

double sample_aspect_ratio(AVRational ratio) {
    return ratio.den == 0 ? 0.0 : double(ratio.num) / double(ratio.den);
}

// By reference the host sees the library's planes with their own layout, so
// they must be 4:2:0 at exactly the announced size, with one chroma stride.
bool deliverable_by_reference(const DecoderInstance_t& instance, const AVFrame& frame) {
    return frame.format == AV_PIX_FMT_YUV420P && frame.width == instance.announced_width &&
           frame.height == instance.announced_height && frame.linesize[1] == frame.linesize[2];
}

}  // namespace

bool announce_format_once(DecoderInstance_t& instance) noexcept {
    if (instance.format_announced) return true;
    const AVFrame& frame = *instance.frame;
    if (frame.width <= 0 || frame.height <= 0) return false;
    instance.announced_width = frame.width;
    instance.announced_height = frame.height;
    instance.host_callbacks->set_video_format(instance.host_handle, frame.width, frame.height, 1,
                                              sample_aspect_ratio(frame.sample_aspect_ratio));
    instance.format_announced = true;
    return true;
}

bool deliver_picture(DecoderInstance_t& instance, uint64_t timestamp) noexcept {
    const AVFrame& frame = *instance.frame;
    const HostCallbacks_t& host = *instance.host_callbacks;
    if (deliverable_by_reference(instance, frame)) {
        host.output_planes(instance.host_handle, frame.data[0], frame.data[1], frame.data[2],
                           frame.linesize[0], frame.linesize[1], timestamp);
        return true;
    }
    uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    if (host.get_output_planes(instance.host_handle, &planes[0], &planes[1], &planes[2]) == 0)
        return false;
    // The host is never told that planes hold a picture they do not hold.
    if (!instance.converter.convert(frame, instance.announced_width, instance.announced_height,
                                    planes))
        return false;
    host.output_written(instance.host_handle, timestamp);
    return true;
}

}  // namespace zorbit
