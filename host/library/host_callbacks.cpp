// SPDX-License-Identifier: BSD-2-Clause
// The callbacks behind CallbackHost: the guarded planes, the contract checks, the deliveries.
#include "host/library/host_callbacks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace zorbit::host {
namespace {

// Enough to hold what a vectorised row loop writes past the end, and more.
constexpr size_t kGuardBytes = 4096;
constexpr uint8_t kGuardValue = 0xA5;
const char* const kPlaneNames[3] = {"Y", "U", "V"};

thread_local CallbackHost* t_decoding = nullptr;
std::atomic<uint64_t> g_stray_callbacks{0};

bool guard_intact(const std::vector<uint8_t>& plane) {
    static const std::vector<uint8_t> kGuard(kGuardBytes, kGuardValue);
    return plane.size() >= kGuardBytes &&
           std::memcmp(plane.data() + plane.size() - kGuardBytes, kGuard.data(), kGuardBytes) == 0;
}

}  // namespace

CallbackHost::CallbackHost(Options options) : options_(options), handle_(this) {
    callbacks_.reserved = nullptr;
    callbacks_.set_video_format = &CallbackHost::on_set_video_format;
    callbacks_.get_output_planes = &CallbackHost::on_get_output_planes;
    callbacks_.output_written = &CallbackHost::on_output_written;
    callbacks_.output_planes = &CallbackHost::on_output_planes;
}

CallbackHost::DecodeScope::DecodeScope(CallbackHost& host, uint64_t timestamp)
    : host_(host), previous_(t_decoding) {
    if (host_.options_.mode != Mode::Counting) host_.given_timestamps_.push_back(timestamp);
    host_.pictures_in_decode_ = 0;
    t_decoding = &host_;
}

CallbackHost::DecodeScope::~DecodeScope() {
    t_decoding = previous_;
}

uint32_t CallbackHost::decode(const CodecPlugin_t& plugin, DecoderInstance_t* instance,
                              const uint64_t* timestamp, const uint8_t* data, uint32_t length) {
    DecodeScope scope(*this, *timestamp);
    return plugin.decode(instance, timestamp, 0, data, length);
}

int CallbackHost::count(CallbackCall::Kind kind) const {
    return int(std::count_if(calls_.begin(), calls_.end(),
                             [kind](const CallbackCall& call) { return call.kind == kind; }));
}

uint64_t CallbackHost::stray_callbacks() {
    return g_stray_callbacks.load();
}

CallbackHost* CallbackHost::current(void* handle) {
    CallbackHost* host = t_decoding;
    if (host == nullptr) {
        ++g_stray_callbacks;
        return nullptr;
    }
    if (handle != host->handle_) {
        try {
            host->violation("a callback came with another handle than the one given to create");
        } catch (...) {
            if (!host->error_) host->error_ = std::current_exception();
        }
    }
    return host;
}

// The plug-in's frames lie between a callback and the host's decode call: nothing may be
// thrown across them, so the error waits for take_error().
template <typename Body>
int32_t CallbackHost::guarded(Body body) noexcept {
    try {
        return body();
    } catch (...) {
        if (!error_) error_ = std::current_exception();
        return 0;
    }
}

void CallbackHost::violation(std::string what) {
    violations_.push_back(std::move(what));
}

void CallbackHost::log(const CallbackCall& call) {
    if (options_.log_calls) calls_.push_back(call);
}

bool CallbackHost::announced(const char* callback) {
    if (format_) return true;
    violation(std::string(callback) + " before set_video_format");
    return false;
}

void CallbackHost::check_timestamp(uint64_t timestamp) {
    if (options_.mode == Mode::Counting) return;
    // The one delivered is nearly always among the last few given.
    if (std::find(given_timestamps_.rbegin(), given_timestamps_.rend(), timestamp) ==
        given_timestamps_.rend())
        violation("timestamp " + std::to_string(timestamp) + " belongs to no packet given so far");
}

void CallbackHost::count_picture(bool by_reference) {
    if (++pictures_in_decode_ > 1) violation("a second picture from one decode call");
    ++(by_reference ? by_reference_ : converted_);
}

void CallbackHost::make_planes() {
    const size_t sizes[3] = {layout_.luma_size, layout_.chroma_size, layout_.chroma_size};
    for (int plane = 0; plane < 3; ++plane) {
        // Checking: fresh guard values everywhere, so samples the plug-in leaves unwritten
        // show in the picture. Otherwise once per format, as a cheap host does.
        if (options_.mode == Mode::Checking || planes_[plane].size() != sizes[plane] + kGuardBytes)
            planes_[plane].assign(sizes[plane] + kGuardBytes, kGuardValue);
    }
}

void CallbackHost::check_guards() {
    for (int plane = 0; plane < 3; ++plane) {
        if (guard_intact(planes_[plane])) continue;
        violation(std::string("the plug-in wrote past the ") + kPlaneNames[plane] +
                  " plane of the documented size");
        std::fill(planes_[plane].end() - kGuardBytes, planes_[plane].end(), kGuardValue);
    }
}

int32_t CallbackHost::on_set_video_format(void* handle, int32_t width, int32_t height,
                                          int32_t always_one, double sample_aspect_ratio) {
    CallbackHost* self = current(handle);
    if (self == nullptr) return 0;
    return self->guarded([&] {
        CallbackCall call{CallbackCall::Kind::SetVideoFormat};
        call.width = width;
        call.height = height;
        call.always_one = always_one;
        call.sample_aspect_ratio = sample_aspect_ratio;
        self->log(call);
        if (++self->format_announcements_ > 1) {
            self->violation("set_video_format a second time");
            return 0;
        }
        if (always_one != 1) self->violation("set_video_format without the constant 1");
        if (!std::isfinite(sample_aspect_ratio) || sample_aspect_ratio < 0)
            self->violation("set_video_format with a sample aspect ratio below 0 or not finite");
        if (width <= 0 || height <= 0) {
            self->violation("set_video_format with a size of " + std::to_string(width) + "x" +
                            std::to_string(height));
            return 0;
        }
        self->format_ = VideoFormat{width, height, sample_aspect_ratio};
        self->layout_ = converted_planes(width, height);
        return 1;
    });
}

int32_t CallbackHost::on_get_output_planes(void* handle, uint8_t** y, uint8_t** u, uint8_t** v) {
    CallbackHost* self = current(handle);
    if (self == nullptr) return 0;
    return self->guarded([&] {
        self->log(CallbackCall{CallbackCall::Kind::GetOutputPlanes});
        if (!self->announced("get_output_planes") || !self->planes_answer_) return 0;
        self->planes_out_ = false;
        self->make_planes();
        *y = self->planes_[0].data();
        *u = self->planes_[1].data();
        *v = self->planes_[2].data();
        self->planes_out_ = true;
        return 1;
    });
}

int32_t CallbackHost::on_output_written(void* handle, uint64_t timestamp) {
    CallbackHost* self = current(handle);
    if (self == nullptr) return 0;
    return self->guarded([&] {
        CallbackCall call{CallbackCall::Kind::OutputWritten};
        call.timestamp = timestamp;
        self->log(call);
        if (!self->announced("output_written")) return 0;
        if (!self->planes_out_) {
            self->violation("output_written without planes handed out");
            return 0;
        }
        self->planes_out_ = false;
        self->check_guards();
        self->check_timestamp(timestamp);
        if (self->options_.mode == Mode::Counting) {
            self->count_picture(false);
            return 0;
        }
        const VideoFormat& format = *self->format_;
        const PictureView picture(self->planes_[0].data(), self->planes_[1].data(),
                                  self->planes_[2].data(), self->layout_.luma_stride,
                                  self->layout_.chroma_stride, format.width, format.height,
                                  timestamp);
        self->count_picture(false);
        if (self->sink_ && !self->error_) self->sink_(picture, false);
        return 0;
    });
}

int32_t CallbackHost::on_output_planes(void* handle, const uint8_t* y, const uint8_t* u,
                                       const uint8_t* v, int32_t luma_stride, int32_t chroma_stride,
                                       uint64_t timestamp) {
    CallbackHost* self = current(handle);
    if (self == nullptr) return 0;
    return self->guarded([&] {
        CallbackCall call{CallbackCall::Kind::OutputPlanes};
        call.luma_stride = luma_stride;
        call.chroma_stride = chroma_stride;
        call.timestamp = timestamp;
        self->log(call);
        if (!self->announced("output_planes")) return 0;
        const VideoFormat& format = *self->format_;
        if (y == nullptr || u == nullptr || v == nullptr || luma_stride < format.width ||
            chroma_stride < (format.width + 1) / 2) {
            self->violation("output_planes with planes that cannot hold the announced picture");
            return 0;
        }
        self->check_timestamp(timestamp);
        if (self->options_.mode == Mode::Counting) {
            self->count_picture(true);
            return 0;
        }
        const PictureView picture(y, u, v, luma_stride, chroma_stride, format.width, format.height,
                                  timestamp);
        self->count_picture(true);
        if (self->sink_ && !self->error_) self->sink_(picture, true);
        return 0;
    });
}

}  // namespace zorbit::host
