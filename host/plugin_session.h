// Drives a loaded plug-in for one stream, as a host does, and collects what it delivers.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "host/demuxer.h"
#include "host/picture.h"
#include "zorbit/codec_plugin.h"

namespace zorbit::host {

// The format the plug-in announced with set_video_format.
struct VideoFormat {
    int width = 0;
    int height = 0;
    double sample_aspect_ratio = 0.0;
};

// One decoder instance, from probe and create to destroy. Not copyable or movable: the
// plug-in keeps the addresses of the callback table and of this object.
class PluginSession {
  public:
    using PictureCallback = std::function<void(const Picture&)>;

    // Probes and creates. Throws HostError when probe refuses the description or create
    // returns null. The plug-in must outlive the session.
    PluginSession(const CodecPlugin_t& plugin, const StreamDescription& description,
                  PictureCallback on_picture = {});
    ~PluginSession();
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    // Hands one packet to the plug-in; returns how many pictures it delivered meanwhile.
    // An exception thrown by the picture callback is carried past the plug-in and rethrown.
    int decode(const Packet& packet);
    void reset();
    bool is_start_point(const Packet& packet) const;

    int32_t probe_answer() const { return probe_answer_; }
    const std::optional<VideoFormat>& format() const { return format_; }
    int format_announcements() const { return format_announcements_; }
    uint64_t pictures_by_reference() const { return by_reference_; }
    uint64_t pictures_converted() const { return converted_; }
    uint64_t pictures_delivered() const { return by_reference_ + converted_; }
    // Callbacks that broke the header's promises (a picture before the format, a second
    // announcement, output_written without planes handed out). Zero from a sound plug-in.
    int protocol_violations() const { return protocol_violations_; }

  private:
    static int32_t on_set_video_format(void* host, int32_t width, int32_t height,
                                       int32_t always_one, double sample_aspect_ratio);
    static int32_t on_get_output_planes(void* host, uint8_t** y, uint8_t** u, uint8_t** v);
    static int32_t on_output_written(void* host, uint64_t timestamp);
    static int32_t on_output_planes(void* host, const uint8_t* y, const uint8_t* u,
                                    const uint8_t* v, int32_t luma_stride, int32_t chroma_stride,
                                    uint64_t timestamp);
    void deliver(const Picture& picture);

    const CodecPlugin_t& plugin_;
    HostCallbacks_t callbacks_{};
    std::vector<uint8_t> codec_private_;  // the plug-in may refer to it until destroy
    DecoderInstance_t* instance_ = nullptr;
    PictureCallback on_picture_;
    int32_t probe_answer_ = ZORBIT_PROBE_CANNOT_DECODE;

    std::optional<VideoFormat> format_;
    int format_announcements_ = 0;
    std::vector<uint8_t> luma_plane_;
    std::vector<uint8_t> chroma_planes_[2];
    bool planes_handed_out_ = false;
    int delivered_in_call_ = 0;
    uint64_t by_reference_ = 0;
    uint64_t converted_ = 0;
    int protocol_violations_ = 0;
    std::exception_ptr callback_error_;
};

}  // namespace zorbit::host
