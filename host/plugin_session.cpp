// The host callbacks and the entry-point calls behind PluginSession.
#include "host/plugin_session.h"

#include <utility>

#include "host/host_error.h"

namespace zorbit::host {
namespace {

std::string describe(const StreamDescription& d) {
    return "\"" + d.container_kind + "\" / \"" + d.fourcc + "\" / object type " +
           std::to_string(d.object_type);
}

// Room for what libswscale may write past the last sample of a row.
constexpr size_t kPlaneSlack = 64;

}  // namespace

PluginSession::PluginSession(const CodecPlugin_t& plugin, const StreamDescription& description,
                             PictureCallback on_picture)
    : plugin_(plugin),
      codec_private_(description.codec_private),
      on_picture_(std::move(on_picture)) {
    callbacks_.reserved = nullptr;
    callbacks_.set_video_format = &PluginSession::on_set_video_format;
    callbacks_.get_output_planes = &PluginSession::on_get_output_planes;
    callbacks_.output_written = &PluginSession::on_output_written;
    callbacks_.output_planes = &PluginSession::on_output_planes;

    const char* kind = description.container_kind.c_str();
    const char* fourcc = description.fourcc.c_str();
    probe_answer_ = plugin_.probe(kind, fourcc, description.object_type);
    if (probe_answer_ != ZORBIT_PROBE_CAN_DECODE) {
        throw HostError("the plug-in cannot decode this stream (probe " +
                        std::to_string(probe_answer_) + " for " + describe(description) + ")");
    }
    const FrameSize_t* frame_size = description.frame_size ? &*description.frame_size : nullptr;
    instance_ = plugin_.create(kind, fourcc, description.object_type, 0, frame_size,
                               codec_private_.empty() ? nullptr : codec_private_.data(),
                               static_cast<uint32_t>(codec_private_.size()), &callbacks_, this);
    if (instance_ == nullptr) {
        throw HostError("the plug-in refused to create a decoder for " + describe(description));
    }
}

PluginSession::~PluginSession() {
    // Runs before the members go, so the callback table and the codec-private bytes still exist
    // while the plug-in shuts down.
    plugin_.destroy(instance_);
}

int PluginSession::decode(const Packet& packet) {
    delivered_in_call_ = 0;
    uint64_t timestamp = packet.timestamp;
    plugin_.decode(instance_, &timestamp, 0, packet.data.data(),
                   static_cast<uint32_t>(packet.data.size()));
    if (callback_error_) std::rethrow_exception(std::exchange(callback_error_, nullptr));
    return delivered_in_call_;
}

void PluginSession::reset() {
    // Touches the plug-in's decoder only: packet numbering continues and the deliveries kept so
    // far stay.
    plugin_.reset(instance_);
}

bool PluginSession::is_start_point(const Packet& packet) const {
    return plugin_.is_start_point(instance_, packet.data.data(),
                                  static_cast<uint32_t>(packet.data.size()), 0) != 0;
}

void PluginSession::deliver(const Picture& picture) {
    ++delivered_in_call_;
    // The plug-in's frames lie between here and decode(): nothing may be thrown across them.
    if (on_picture_ && !callback_error_) {
        try {
            on_picture_(picture);
        } catch (...) {
            callback_error_ = std::current_exception();
        }
    }
}

int32_t PluginSession::on_set_video_format(void* host, int32_t width, int32_t height,
                                           int32_t /*always_one*/, double sample_aspect_ratio) {
    auto* self = static_cast<PluginSession*>(host);
    if (++self->format_announcements_ > 1 || width <= 0 || height <= 0) {
        ++self->protocol_violations_;
        return 0;
    }
    self->format_ = VideoFormat{width, height, sample_aspect_ratio};
    return 1;
}

int32_t PluginSession::on_get_output_planes(void* host, uint8_t** y, uint8_t** u, uint8_t** v) {
    auto* self = static_cast<PluginSession*>(host);
    if (!self->format_) {
        ++self->protocol_violations_;
        return 0;
    }
    // Strides as the header documents them: width for Y, width / 2 for U and V; for odd
    // sizes the chroma planes hold (height + 1) / 2 rows of (width + 1) / 2 samples.
    size_t width = static_cast<size_t>(self->format_->width);
    size_t height = static_cast<size_t>(self->format_->height);
    size_t chroma = (width / 2) * ((height + 1) / 2 - 1) + (width + 1) / 2;
    self->luma_plane_.assign(width * height + kPlaneSlack, 0);
    for (auto& plane : self->chroma_planes_) plane.assign(chroma + kPlaneSlack, 0);
    *y = self->luma_plane_.data();
    *u = self->chroma_planes_[0].data();
    *v = self->chroma_planes_[1].data();
    self->planes_handed_out_ = true;
    return 1;
}

int32_t PluginSession::on_output_written(void* host, uint64_t timestamp) {
    auto* self = static_cast<PluginSession*>(host);
    if (!self->format_ || !self->planes_handed_out_) {
        ++self->protocol_violations_;
        return 0;
    }
    self->planes_handed_out_ = false;
    int width = self->format_->width;
    ++self->converted_;
    self->deliver(copy_picture(self->luma_plane_.data(), self->chroma_planes_[0].data(),
                               self->chroma_planes_[1].data(), width, width / 2, width,
                               self->format_->height, timestamp));
    return 0;
}

int32_t PluginSession::on_output_planes(void* host, const uint8_t* y, const uint8_t* u,
                                        const uint8_t* v, int32_t luma_stride,
                                        int32_t chroma_stride, uint64_t timestamp) {
    auto* self = static_cast<PluginSession*>(host);
    if (!self->format_) {
        ++self->protocol_violations_;
        return 0;
    }
    ++self->by_reference_;
    self->deliver(copy_picture(y, u, v, luma_stride, chroma_stride, self->format_->width,
                               self->format_->height, timestamp));
    return 0;
}

}  // namespace zorbit::host
