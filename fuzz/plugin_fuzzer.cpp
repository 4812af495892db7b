// The whole plug-in through its descriptor, driven as a host drives it, with the host's contract
// checked.
//
// Input: byte 0 picks the stream description, byte 1 holds options, bytes 2
// and 3 the host's picture size in units of 4 pixels. The rest is split on
// kMarker: the first piece is the codec-private bytes, each later piece a
// packet whose first byte says what the host does around it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "exact_copy.h"
#include "host/host_callbacks.h"
#include "zorbit/codec_plugin.h"

extern "C" const CodecPlugin_t zorbit_codec_plugin;

using zorbit::fuzz::ExactCopy;
using zorbit::fuzz::require;
using zorbit::host::CallbackHost;

namespace {

struct Description {
    const char* container_kind;
    const char* fourcc;
    int32_t object_type;
};

// Every codec the selection can yield, and two descriptions it refuses.
constexpr Description kDescriptions[] = {
    {"MP4 FILE", "avc1", 0},    {"MP4 FILE", "mp4v", 0x20}, {"MP4 FILE", "mp4v", 0x61},
    {"MP4 FILE", "mp4v", 0x6A}, {"MP4 FILE", "h263", 0},    {"MP4 FILE", "s263", 0},
    {"MPEG FILE", "mp1v", 0},   {"MPEG FILE", "", 0},       {"AVI FILE", "vssh", 0},
    {"AVI FILE", "mjpg", 0},    {"AVI FILE", "mp4v", 0},    {"AVI FILE", "h263", 0},
    {"AVI FILE", "ms3v", 0},    {"AVI FILE", "ms2v", 0},    {"AVI FILE", "ms1v", 0},
    {"AVI FILE", "mp1v", 0},    {"AVI FILE", "mp2v", 0},    {"AVI FILE", "h261", 0},
    {"AVI FILE", "ffv1", 0},    {"AVI FILE", "flv1", 0},    {"AVI FILE", "inde", 0},
    {"AVI FILE", "cvid", 0},    {"AVI FILE", "svq1", 0},    {"AVI FILE", "svq3", 0},
    {"AVI FILE", "hfyu", 0},    {"MKV FILE", "avc1", 0},    {"MP4 FILE", "mp4v", 0x21},
};
constexpr size_t kDescriptionCount = sizeof kDescriptions / sizeof kDescriptions[0];

constexpr uint8_t kMarker[] = {'Z', 'P', 'K', 'T'};
constexpr size_t kMaxPackets = 48;
// Larger pictures only make runs slow; the library refuses to allocate them.
constexpr size_t kMaxAllocation = 16 << 20;
constexpr uint64_t kFirstTimestamp = 1000;

// Option bits of byte 1.
constexpr uint8_t kOptionFrameSize = 1;  // pass the host's picture size
constexpr uint8_t kOptionNoPlanes = 2;   // get_output_planes answers 0

// Action bits of a packet's first byte.
constexpr uint8_t kActionResetBefore = 1;
constexpr uint8_t kActionAskStartPoint = 2;

const uint8_t* find_marker(const uint8_t* from, const uint8_t* end) {
    return std::search(from, end, std::begin(kMarker), std::end(kMarker));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    av_max_alloc(kMaxAllocation);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const CodecPlugin_t& plugin = zorbit_codec_plugin;
    const Description& description = kDescriptions[data[0] % kDescriptionCount];
    const uint8_t options = data[1];
    const FrameSize_t frame_size{int32_t(data[3]) * 4, int32_t(data[2]) * 4};

    // Pieces of the input between markers.
    std::vector<std::pair<const uint8_t*, size_t>> pieces;
    const uint8_t* end = data + size;
    for (const uint8_t* from = data + 4;;) {
        const uint8_t* marker = find_marker(from, end);
        pieces.emplace_back(from, size_t(marker - from));
        if (marker == end || pieces.size() > kMaxPackets) break;
        from = marker + sizeof kMarker;
    }

    // Kept alive and unchanged until destroy, as the host promises.
    const ExactCopy codec_private(pieces[0].first, pieces[0].second);
    // The reference host's checking callbacks: planes of exactly the documented size with
    // guards, every picture copied out (so every sample handed over is read), the order,
    // handles and timestamps checked.
    CallbackHost host;
    host.set_planes_answer((options & kOptionNoPlanes) == 0);
    const int32_t probed =
        plugin.probe(description.container_kind, description.fourcc, description.object_type);
    DecoderInstance_t* instance =
        plugin.create(description.container_kind, description.fourcc, description.object_type, 0,
                      (options & kOptionFrameSize) ? &frame_size : nullptr, codec_private.data(),
                      codec_private.size(), host.callbacks(), host.handle());
    // What probe refuses, create refuses too.
    if (probed != ZORBIT_PROBE_CAN_DECODE) require(instance == nullptr);
    if (instance == nullptr) return 0;

    for (size_t i = 1; i < pieces.size(); ++i) {
        const uint8_t action = pieces[i].second > 0 ? pieces[i].first[0] : 0;
        const ExactCopy packet(pieces[i].first + (pieces[i].second > 0 ? 1 : 0),
                               pieces[i].second > 0 ? pieces[i].second - 1 : 0);
        if (action & kActionResetBefore) plugin.reset(instance);
        if (action & kActionAskStartPoint) {
            const int32_t answer = plugin.is_start_point(instance, packet.data(), packet.size(), 0);
            require(answer == 0 || answer == 1);
        }
        const uint64_t timestamp = kFirstTimestamp + i;
        require(host.decode(plugin, instance, &timestamp, packet.data(), packet.size()) ==
                packet.size());
        if (!host.violations().empty()) {
            std::fprintf(stderr, "callback contract broken: %s\n", host.violations()[0].c_str());
            std::abort();
        }
        host.take_error();  // a picture the host had no memory for is dropped, nothing more
    }
    plugin.destroy(instance);
    require(CallbackHost::stray_callbacks() == 0);
    return 0;
}
