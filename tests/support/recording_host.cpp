// The host double's callbacks.
#include "tests/support/recording_host.h"

#include <algorithm>
#include <cstring>

#include "host/picture.h"

namespace zorbit::testing {
namespace {

RecordingHost& self(void* host) {
    return *static_cast<RecordingHost*>(host);
}

}  // namespace

RecordingHost::RecordingHost()
    : callbacks_{nullptr, on_set_video_format, on_get_output_planes, on_output_written,
                 on_output_planes} {}

int RecordingHost::count(CallKind kind) const {
    return int(std::count_if(calls.begin(), calls.end(),
                             [kind](const Call& call) { return call.kind == kind; }));
}

std::vector<uint64_t> RecordingHost::timestamps() const {
    std::vector<uint64_t> result;
    for (const DeliveredPicture& picture : pictures) result.push_back(picture.timestamp);
    return result;
}

int32_t RecordingHost::on_set_video_format(void* host, int32_t width, int32_t height, int32_t one,
                                           double sar) {
    RecordingHost& h = self(host);
    Call call{CallKind::SetVideoFormat};
    call.width = width;
    call.height = height;
    call.always_one = one;
    call.sample_aspect_ratio = sar;
    h.calls.push_back(call);
    h.width_ = width;
    h.height_ = height;
    return 0;
}

int32_t RecordingHost::on_get_output_planes(void* host, uint8_t** y, uint8_t** u, uint8_t** v) {
    RecordingHost& h = self(host);
    h.calls.push_back(Call{CallKind::GetOutputPlanes});
    if (h.planes_answer == 0) return 0;
    // Exactly the sizes the header documents, then guard bytes.
    const auto chroma_width = [](int32_t width) { return (width + 1) / 2; };
    const auto chroma_height = [](int32_t height) { return (height + 1) / 2; };
    const size_t sizes[3] = {size_t(h.width_) * size_t(h.height_),
                             size_t(chroma_width(h.width_)) * size_t(chroma_height(h.height_)),
                             size_t(chroma_width(h.width_)) * size_t(chroma_height(h.height_))};
    uint8_t** out[3] = {y, u, v};
    for (int plane = 0; plane < 3; ++plane) {
        h.planes_[plane].assign(sizes[plane] + kGuardBytes, kGuardValue);
        *out[plane] = h.planes_[plane].data();
    }
    return h.planes_answer;
}

void RecordingHost::check_guards() {
    for (const std::vector<uint8_t>& plane : planes_) {
        if (plane.size() < kGuardBytes) continue;
        if (!std::all_of(plane.end() - kGuardBytes, plane.end(),
                         [](uint8_t byte) { return byte == kGuardValue; }))
            guard_overwritten = true;
    }
}

int32_t RecordingHost::on_output_written(void* host, uint64_t timestamp) {
    RecordingHost& h = self(host);
    Call call{CallKind::OutputWritten};
    call.timestamp = timestamp;
    h.calls.push_back(call);
    h.check_guards();
    const host::Picture picture =
        host::copy_picture(h.planes_[0].data(), h.planes_[1].data(), h.planes_[2].data(), h.width_,
                           h.width_ / 2, h.width_, h.height_, timestamp);
    h.pictures.push_back({timestamp, false, picture.md5()});
    return 0;
}

int32_t RecordingHost::on_output_planes(void* host, const uint8_t* y, const uint8_t* u,
                                        const uint8_t* v, int32_t luma_stride,
                                        int32_t chroma_stride, uint64_t timestamp) {
    RecordingHost& h = self(host);
    Call call{CallKind::OutputPlanes};
    call.luma_stride = luma_stride;
    call.chroma_stride = chroma_stride;
    call.timestamp = timestamp;
    h.calls.push_back(call);
    const host::Picture picture =
        host::copy_picture(y, u, v, luma_stride, chroma_stride, h.width_, h.height_, timestamp);
    h.pictures.push_back({timestamp, true, picture.md5()});
    return 0;
}

}  // namespace zorbit::testing
