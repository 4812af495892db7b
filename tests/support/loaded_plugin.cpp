// Loading the plug-in and fixtures for tests, through the reference host's own pieces.
#include "tests/support/loaded_plugin.h"

#include "host/plugin_library.h"

namespace zorbit::testing {

const CodecPlugin_t& loaded_plugin() {
    static const host::PluginLibrary library(ZORBIT_PLUGIN_PATH);
    return library.plugin();
}

FixtureStream load_fixture(const std::string& name) {
    host::Demuxer demuxer(std::string(ZORBIT_FIXTURE_DIR) + "/streams/" + name);
    return {demuxer.description(), host::read_all_packets(demuxer)};
}

DecoderInstance_t* create_for(const host::StreamDescription& description,
                              const HostCallbacks_t* callbacks, void* host) {
    const FrameSize_t* size = description.frame_size ? &*description.frame_size : nullptr;
    return loaded_plugin().create(description.container_kind.c_str(), description.fourcc.c_str(),
                                  description.object_type, 0, size,
                                  description.codec_private.data(),
                                  uint32_t(description.codec_private.size()), callbacks, host);
}

uint32_t decode(DecoderInstance_t* instance, const host::Packet& packet) {
    return loaded_plugin().decode(instance, &packet.timestamp, 0, packet.data.data(),
                                  uint32_t(packet.data.size()));
}

}  // namespace zorbit::testing
