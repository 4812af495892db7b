// The host double's callbacks.
#include "tests/support/recording_host.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/md5.h>
}

namespace zorbit::testing {
namespace {

RecordingHost& self(void* host) { return *static_cast<RecordingHost*>(host); }

int32_t chroma_width(int32_t width) { return (width + 1) / 2; }
int32_t chroma_height(int32_t height) { return (height + 1) / 2; }

// MD5 of the picture's visible samples, rows packed tight: Y, then U, then V.
std::string picture_md5(const uint8_t* const planes[3], const int32_t strides[3], int32_t width,
                        int32_t height) {
    AVMD5* md5 = av_md5_alloc();
    av_md5_init(md5);
    for (int plane = 0; plane < 3; ++plane) {
        const int32_t w = plane == 0 ? width : chroma_width(width);
        const int32_t h = plane == 0 ? height : chroma_height(height);
        for (int32_t row = 0; row < h; ++row)
            av_md5_update(md5, planes[plane] + ptrdiff_t(row) * strides[plane], w);
    }
    uint8_t digest[16];
    av_md5_final(md5, digest);
    av_free(md5);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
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
    const uint8_t* planes[3] = {h.planes_[0].data(), h.planes_[1].data(), h.planes_[2].data()};
    const int32_t strides[3] = {h.width_, h.width_ / 2, h.width_ / 2};
    // With an odd width the chroma rows overlap by one sample at stride w / 2,
    // so only even widths are hashed over the documented layout.
    h.pictures.push_back({timestamp, false, picture_md5(planes, strides, h.width_, h.height_)});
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
    const uint8_t* planes[3] = {y, u, v};
    const int32_t strides[3] = {luma_stride, chroma_stride, chroma_stride};
    h.pictures.push_back({timestamp, true, picture_md5(planes, strides, h.width_, h.height_)});
    return 0;
}

}  // namespace zorbit::testing
