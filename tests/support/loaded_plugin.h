// SPDX-License-Identifier: BSD-2-Clause
// The built plug-in, loaded once per test process as a host loads it, and fixtures to feed it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/input/demuxer.h"
#include "host/library/host_callbacks.h"
#include "zorbit/codec_plugin.h"

namespace zorbit::testing {

const CodecPlugin_t& loaded_plugin();

// An instance of the loaded plug-in, destroyed with its owner.
struct InstanceCloser {
    void operator()(DecoderInstance_t* instance) const { loaded_plugin().destroy(instance); }
};
using Instance = std::unique_ptr<DecoderInstance_t, InstanceCloser>;

struct FixtureStream {
    host::StreamDescription description;
    std::vector<host::Packet> packets;
};

// A clip of tests/fixtures/streams/, demuxed whole.
FixtureStream load_fixture(const std::string& name);

// `create` with the stream's own description and codec-private bytes.
DecoderInstance_t* create_for(const host::StreamDescription& description,
                              const HostCallbacks_t* callbacks, void* host);

// `decode` of one packet, with `host` told about the call.
uint32_t decode(host::CallbackHost& host, DecoderInstance_t* instance, const host::Packet& packet);

// MD5s of the last picture libavcodec makes of each packet from `first` on that makes any: at
// most one picture leaves `decode` per packet.
std::vector<std::string> last_picture_md5s(const host::StreamDescription& description,
                                           const std::vector<host::Packet>& packets,
                                           size_t first = 0);

}  // namespace zorbit::testing
