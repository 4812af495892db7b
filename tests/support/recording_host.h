// A host double: records each callback with its arguments and hands out planes with guard bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zorbit/codec_plugin.h"

namespace zorbit::testing {

enum class CallKind { SetVideoFormat, GetOutputPlanes, OutputWritten, OutputPlanes };

struct Call {
    CallKind kind;
    int32_t width = 0, height = 0, always_one = 0;
    double sample_aspect_ratio = 0;
    int32_t luma_stride = 0, chroma_stride = 0;
    uint64_t timestamp = 0;
};

// One delivered picture, tightly packed YUV 4:2:0 at the announced size.
struct DeliveredPicture {
    uint64_t timestamp;
    bool by_reference;
    std::string md5;
};

class RecordingHost {
  public:
    RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    const HostCallbacks_t* callbacks() const { return &callbacks_; }
    void* handle() { return this; }

    // What get_output_planes answers; 0 makes the plug-in drop the picture.
    int32_t planes_answer = 1;

    std::vector<Call> calls;
    std::vector<DeliveredPicture> pictures;
    // Set when a conversion wrote past the planes of the announced size.
    bool guard_overwritten = false;

    int count(CallKind kind) const;
    std::vector<uint64_t> timestamps() const;

  private:
    static constexpr size_t kGuardBytes = 4096;
    static constexpr uint8_t kGuardValue = 0xA5;

    static int32_t on_set_video_format(void* host, int32_t width, int32_t height, int32_t one,
                                       double sar);
    static int32_t on_get_output_planes(void* host, uint8_t** y, uint8_t** u, uint8_t** v);
    static int32_t on_output_written(void* host, uint64_t timestamp);
    static int32_t on_output_planes(void* host, const uint8_t* y, const uint8_t* u,
                                    const uint8_t* v, int32_t luma_stride, int32_t chroma_stride,
                                    uint64_t timestamp);

    void check_guards();

    HostCallbacks_t callbacks_;
    int32_t width_ = 0, height_ = 0;
    std::vector<uint8_t> planes_[3];
};

}  // namespace zorbit::testing
