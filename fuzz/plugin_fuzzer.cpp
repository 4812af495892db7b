// The whole plug-in through its descriptor, driven as a host drives it, with the host's contract
// checked.
//
// Input: byte 0 picks the stream description, byte 1 holds options, bytes 2
// and 3 the host's picture size in units of 4 pixels. The rest is split on
// kMarker: the first piece is the codec-private bytes, each later piece a
// packet whose first byte says what the host does around it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "exact_copy.h"
#include "zorbit/codec_plugin.h"

extern "C" const CodecPlugin_t zorbit_codec_plugin;

using zorbit::fuzz::ExactCopy;
using zorbit::fuzz::require;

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
constexpr int64_t kMaxHostPixels = 2048 * 2048;
constexpr uint64_t kFirstTimestamp = 1000;

// Option bits of byte 1.
constexpr uint8_t kOptionFrameSize = 1;  // pass the host's picture size
constexpr uint8_t kOptionNoPlanes = 2;   // get_output_planes answers 0

// Action bits of a packet's first byte.
constexpr uint8_t kActionResetBefore = 1;
constexpr uint8_t kActionAskStartPoint = 2;

// The host's side: checks the order and arguments of every callback.
struct Host {
    bool announced = false;
    int32_t width = 0, height = 0;
    bool answer_planes = true;
    uint64_t newest_timestamp = 0;  // of the packet being decoded
    std::unique_ptr<uint8_t[]> planes[3];
    bool in_decode = false;

    void check_timestamp(uint64_t timestamp) const {
        // A picture carries its own packet's timestamp or one held from earlier;
        // 0 is the held value before any packet was held.
        require(timestamp == 0 || (timestamp >= kFirstTimestamp && timestamp <= newest_timestamp));
    }
};

Host& host_of(void* handle) {
    require(handle != nullptr);
    Host& host = *static_cast<Host*>(handle);
    require(host.in_decode);  // callbacks only from inside decode
    return host;
}

int32_t on_set_video_format(void* handle, int32_t width, int32_t height, int32_t always_one,
                            double sample_aspect_ratio) {
    Host& host = host_of(handle);
    require(!host.announced && always_one == 1);
    require(width > 0 && height > 0);
    require(std::isfinite(sample_aspect_ratio) && sample_aspect_ratio >= 0);
    host.announced = true;
    host.width = width;
    host.height = height;
    return 0;
}

int32_t on_get_output_planes(void* handle, uint8_t** y, uint8_t** u, uint8_t** v) {
    Host& host = host_of(handle);
    require(host.announced);
    if (!host.answer_planes || int64_t(host.width) * host.height > kMaxHostPixels) return 0;
    // Exactly the announced size: a conversion that writes more is caught.
    const size_t luma = size_t(host.width) * host.height;
    const size_t chroma = size_t((host.width + 1) / 2) * ((host.height + 1) / 2);
    host.planes[0].reset(new uint8_t[luma]);
    host.planes[1].reset(new uint8_t[chroma]);
    host.planes[2].reset(new uint8_t[chroma]);
    *y = host.planes[0].get();
    *u = host.planes[1].get();
    *v = host.planes[2].get();
    return 1;
}

int32_t on_output_written(void* handle, uint64_t timestamp) {
    Host& host = host_of(handle);
    require(host.announced);
    host.check_timestamp(timestamp);
    return 0;
}

// Reads every sample the plug-in hands over, so a plane that is too short shows.
uint32_t touch_plane(const uint8_t* plane, int32_t stride, int32_t width, int32_t rows) {
    uint32_t sum = 0;
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t x = 0; x < width; ++x) sum += plane[size_t(row) * size_t(stride) + size_t(x)];
    return sum;
}

volatile uint32_t g_sink;

int32_t on_output_planes(void* handle, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                         int32_t luma_stride, int32_t chroma_stride, uint64_t timestamp) {
    Host& host = host_of(handle);
    require(host.announced);
    host.check_timestamp(timestamp);
    const int32_t chroma_width = (host.width + 1) / 2;
    const int32_t chroma_height = (host.height + 1) / 2;
    require(luma_stride >= host.width && chroma_stride >= chroma_width);
    g_sink = touch_plane(y, luma_stride, host.width, host.height) +
             touch_plane(u, chroma_stride, chroma_width, chroma_height) +
             touch_plane(v, chroma_stride, chroma_width, chroma_height);
    return 0;
}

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
    Host host;
    host.answer_planes = (options & kOptionNoPlanes) == 0;
    HostCallbacks_t callbacks{nullptr, on_set_video_format, on_get_output_planes, on_output_written,
                              on_output_planes};
    const int32_t probed =
        plugin.probe(description.container_kind, description.fourcc, description.object_type);
    DecoderInstance_t* instance =
        plugin.create(description.container_kind, description.fourcc, description.object_type, 0,
                      (options & kOptionFrameSize) ? &frame_size : nullptr, codec_private.data(),
                      codec_private.size(), &callbacks, &host);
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
        host.newest_timestamp = timestamp;
        host.in_decode = true;
        require(plugin.decode(instance, &timestamp, 0, packet.data(), packet.size()) ==
                packet.size());
        host.in_decode = false;
    }
    plugin.destroy(instance);
    return 0;
}
