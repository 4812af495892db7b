// The lightest host there is: takes pictures by reference or gives preallocated planes, and counts
// them.
#pragma once

#include <cstdint>
#include <vector>

#include "host/demuxer.h"
#include "zorbit/codec_plugin.h"

namespace zorbit::bench {

// One decoder instance of the loaded plug-in, from create to destroy.
class PluginHost {
  public:
    // Throws host::HostError when the plug-in does not create an instance.
    PluginHost(const CodecPlugin_t& plugin, const host::StreamDescription& description);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    void decode(const host::Packet& packet) {
        plugin_.decode(instance_, &packet.timestamp, 0, packet.data.data(),
                       uint32_t(packet.data.size()));
    }
    uint64_t pictures() const { return by_reference_ + converted_; }
    bool converts() const { return converted_ > 0; }

  private:
    static int32_t on_set_video_format(void* host, int32_t width, int32_t height, int32_t, double);
    static int32_t on_get_output_planes(void* host, uint8_t** y, uint8_t** u, uint8_t** v);
    static int32_t on_output_written(void* host, uint64_t);
    static int32_t on_output_planes(void* host, const uint8_t*, const uint8_t*, const uint8_t*,
                                    int32_t, int32_t, uint64_t);

    const CodecPlugin_t& plugin_;
    HostCallbacks_t callbacks_{};
    DecoderInstance_t* instance_ = nullptr;
    std::vector<uint8_t> planes_[3];  // sized at the announcement, reused for every picture
    uint64_t by_reference_ = 0;
    uint64_t converted_ = 0;
};

}  // namespace zorbit::bench
