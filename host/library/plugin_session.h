// SPDX-License-Identifier: BSD-2-Clause
// Drives a loaded plug-in for one stream, as a host does, and collects what it delivers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/input/demuxer.h"
#include "host/library/host_callbacks.h"
#include "host/library/picture.h"
#include "zorbit/codec_plugin.h"

namespace zorbit::host {

// One picture the host received, with the index of the packet whose decode call delivered it.
struct Delivery {
    size_t packet = 0;
    Picture picture;
    bool by_reference = false;
};
using Deliveries = std::vector<Delivery>;

struct SessionOptions {
    CallbackHost::Mode mode = CallbackHost::Mode::Checking;
    bool keep_deliveries = false;  // every picture in deliveries(); for tests, not long files
    bool log_calls = false;
};

// One decoder instance, from probe and create to destroy, on a CallbackHost. Not copyable or
// movable: the plug-in keeps the addresses of the callback table and of the host.
class PluginSession {
  public:
    // Sees each delivered picture where it lies, valid during the call only.
    using PictureCallback = std::function<void(const PictureView&)>;

    // Probes and creates. Throws HostError when probe refuses the description or create
    // returns null. The plug-in must outlive the session.
    PluginSession(const CodecPlugin_t& plugin, const StreamDescription& description,
                  PictureCallback on_picture = {}, SessionOptions options = {});
    ~PluginSession();
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    // Hands one packet to the plug-in; returns how many pictures it delivered meanwhile.
    // Pictures are tagged with `packet_index`; without one, with the index after the last.
    // An exception thrown by the picture callback is carried past the plug-in and rethrown;
    // memory running out in a callback comes out as HostError("out of memory").
    int decode(const Packet& packet);
    int decode(const Packet& packet, size_t packet_index);
    // What the plug-in's decode returned for the last packet: its length, always.
    uint32_t last_decode_result() const { return last_decode_result_; }
    void reset();
    bool is_start_point(const Packet& packet) const;

    int32_t probe_answer() const { return probe_answer_; }
    const std::optional<VideoFormat>& format() const { return host_.format(); }
    int format_announcements() const { return host_.format_announcements(); }
    uint64_t pictures_by_reference() const { return host_.pictures_by_reference(); }
    uint64_t pictures_converted() const { return host_.pictures_converted(); }
    uint64_t pictures_delivered() const { return host_.pictures_delivered(); }
    // Callbacks that broke the header's promises (a picture before the format, a second
    // announcement, a write past the planes, ...). Zero from a sound plug-in.
    int protocol_violations() const { return int(host_.violations().size()); }
    const std::vector<std::string>& violations() const { return host_.violations(); }
    // With SessionOptions::keep_deliveries.
    const Deliveries& deliveries() const { return deliveries_; }
    const CallbackHost& host() const { return host_; }

  private:
    const CodecPlugin_t& plugin_;
    CallbackHost host_;
    std::vector<uint8_t> codec_private_;  // the plug-in may refer to it until destroy
    DecoderInstance_t* instance_ = nullptr;
    PictureCallback on_picture_;
    bool keep_deliveries_;
    int32_t probe_answer_ = ZORBIT_PROBE_CANNOT_DECODE;
    uint32_t last_decode_result_ = 0;
    size_t packet_index_ = 0;
    size_t next_packet_index_ = 0;
    Deliveries deliveries_;
};

}  // namespace zorbit::host
