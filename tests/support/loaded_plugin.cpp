// SPDX-License-Identifier: BSD-2-Clause
// Loading the plug-in and fixtures for tests, through the reference host's own pieces.
#include "tests/support/loaded_plugin.h"

#include "host/library/plugin_library.h"
#include "host/library/reference_decoder.h"

namespace zorbit::testing {

// Tests share one plug-in, loaded from ZORBIT_PLUGIN_PATH on the first loaded_plugin() call and
// kept until the process exits, so the returned reference stays good between tests. A fixture's
// description goes to create_for and its packets to decode, while last_picture_md5s runs such
// packets through the reference decoder for values to compare with.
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
    // A stream without a size passes null, which some decoders refuse; the pointer leads into
    // `description`.
    const FrameSize_t* size = description.frame_size ? &*description.frame_size : nullptr;
    return loaded_plugin().create(description.container_kind.c_str(), description.fourcc.c_str(),
                                  description.object_type, 0, size,
                                  description.codec_private.data(),
                                  uint32_t(description.codec_private.size()), callbacks, host);
}

uint32_t decode(host::CallbackHost& host, DecoderInstance_t* instance, const host::Packet& packet) {
    return host.decode(loaded_plugin(), instance, &packet.timestamp, packet.data.data(),
                       uint32_t(packet.data.size()));
}

std::vector<std::string> last_picture_md5s(const host::StreamDescription& description,
                                           const std::vector<host::Packet>& packets, size_t first) {
    // A fresh decoder sees nothing before `first`, so earlier packets cannot serve as references.
    host::ReferenceDecoder reference(description);
    std::vector<std::string> md5s;
    for (size_t i = first; i < packets.size(); ++i) {
        const std::vector<host::Picture> pictures = reference.decode(packets[i]);
        // Packets yielding 0, 1 and 2 pictures add two MD5s, so an index here is not a packet
        // index.
        if (!pictures.empty()) md5s.push_back(pictures.back().md5());
    }
    return md5s;
}

}  // namespace zorbit::testing
