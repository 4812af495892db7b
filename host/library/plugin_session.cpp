// SPDX-License-Identifier: BSD-2-Clause
// The entry-point calls behind PluginSession, and the errors its callbacks held back.
#include "host/library/plugin_session.h"

#include <new>
#include <utility>

#include "host/library/host_error.h"

namespace zorbit::host {
namespace {

// Made before memory can run out: a copy thrown later needs no allocation of its own.
const HostError kOutOfMemory("out of memory");

std::string describe(const StreamDescription& d) {
    return "\"" + d.container_kind + "\" / \"" + d.fourcc + "\" / object type " +
           std::to_string(d.object_type);
}

}  // namespace

PluginSession::PluginSession(const CodecPlugin_t& plugin, const StreamDescription& description,
                             PictureCallback on_picture, SessionOptions options)
    : plugin_(plugin),
      host_(CallbackHost::Options{options.mode, options.log_calls}),
      codec_private_(description.codec_private),
      on_picture_(std::move(on_picture)),
      keep_deliveries_(options.keep_deliveries) {
    host_.set_picture_sink([this](const PictureView& picture, bool by_reference) {
        if (keep_deliveries_)
            deliveries_.push_back({packet_index_, copy_picture(picture), by_reference});
        if (on_picture_) on_picture_(picture);
    });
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
                               static_cast<uint32_t>(codec_private_.size()), host_.callbacks(),
                               host_.handle());
    if (instance_ == nullptr) {
        throw HostError("the plug-in refused to create a decoder for " + describe(description));
    }
}

PluginSession::~PluginSession() {
    plugin_.destroy(instance_);
}

int PluginSession::decode(const Packet& packet) {
    return decode(packet, next_packet_index_);
}

int PluginSession::decode(const Packet& packet, size_t packet_index) {
    packet_index_ = packet_index;
    next_packet_index_ = packet_index + 1;
    try {
        last_decode_result_ =
            host_.decode(plugin_, instance_, &packet.timestamp, packet.data.data(),
                         static_cast<uint32_t>(packet.data.size()));
        if (std::exception_ptr error = host_.take_error()) std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        throw kOutOfMemory;
    }
    return host_.pictures_in_last_decode();
}

void PluginSession::reset() {
    plugin_.reset(instance_);
}

bool PluginSession::is_start_point(const Packet& packet) const {
    return plugin_.is_start_point(instance_, packet.data.data(),
                                  static_cast<uint32_t>(packet.data.size()), 0) != 0;
}

}  // namespace zorbit::host
