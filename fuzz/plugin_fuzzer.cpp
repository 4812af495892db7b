// SPDX-License-Identifier: BSD-2-Clause
// The whole plug-in through its descriptor, driven as a host drives it, with the host's contract
// checked.
//
// Input: a header, then pieces split on kMarker. The header's fields, in order:
//   codec         a codec's name in the plug-in's rules ("h264", "vp9", ...) and a NUL; the
//                 row's own names describe the stream. Any other text of up to 15 bytes is
//                 a FourCC as it stands, so that refused descriptions stay reachable.
//   kind          1 byte: the container kind, MP4, AVI, MPEG or (3) the first of them in
//                 which the row has names, which also stands in where it has none in the
//                 kind asked for; for other texts 3 is a kind no host uses
//   object_type   1 byte: for a codec's name, which of the row's FourCCs in the kind;
//                 for other texts, the MP4 object type
//   options       1 byte: kOption* bits
//   width, height 2 bytes each, big-endian: the host's picture size in pixels
// The first piece is the codec-private bytes, each later piece a packet whose first byte
// (kAction* bits) says what the host does around it; a piece of at most one byte is an empty
// packet.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "codecs/codec_rules.h"
#include "decoder/conversion_check.h"
#include "exact_copy.h"
#include "host/library/host_callbacks.h"
#include "zorbit/codec_plugin.h"

extern "C" const CodecPlugin_t zorbit_codec_plugin;

using zorbit::fuzz::ExactCopy;
using zorbit::fuzz::require;
using zorbit::host::CallbackHost;

namespace {

constexpr size_t kMaxNameLength = 15;
constexpr size_t kFixedFieldsSize = 7;  // kind, object_type, options, width, height
constexpr uint8_t kMarker[] = {'Z', 'P', 'K', 'T'};
constexpr size_t kMaxPackets = 48;
// A decoder holds at most 16 pictures back to reorder them; a drain that goes on far longer
// never ends.
constexpr int kMaxDrainPackets = 64;
// Larger pictures only make runs slow; the library refuses to allocate them.
constexpr size_t kMaxAllocation = 16 << 20;
constexpr uint64_t kFirstTimestamp = 1000;

// Option bits.
constexpr uint8_t kOptionFrameSize = 1;  // pass the host's picture size
constexpr uint8_t kOptionNoPlanes = 2;   // get_output_planes answers 0
constexpr uint8_t kOptionDrain = 4;      // after the packets, empty ones until none delivers

// Action bits of a packet's first byte.
constexpr uint8_t kActionResetBefore = 1;
constexpr uint8_t kActionAskStartPoint = 2;
constexpr uint8_t kActionNonNullEmpty = 4;  // an empty packet points at a byte, not at null

// A kind that no host uses, and that the selection refuses.
constexpr const char* kUnknownKind = "MKV FILE";

struct Description {
    std::string codec;  // the name in the input
    bool in_rules = false;
    std::string container_kind;
    std::string fourcc;
    int32_t object_type = 0;
    uint8_t options = 0;
    FrameSize_t frame_size{};
};

bool g_describe = false;  // ZORBIT_FUZZ_DESCRIBE set: print each input's description

// ZORBIT_FUZZ_VECTOR_LEVEL (sse2, ssse3 or avx2) holds the conversion kernels to that level,
// so that a wide CPU fuzzes the narrower kernels other machines run too.
void cap_vector_level_from_environment() {
    const char* wanted = std::getenv("ZORBIT_FUZZ_VECTOR_LEVEL");
    if (wanted == nullptr) return;
    using zorbit::VectorLevel;
    const std::pair<const char*, VectorLevel> levels[] = {
        {"sse2", VectorLevel::kSse2}, {"ssse3", VectorLevel::kSsse3}, {"avx2", VectorLevel::kAvx2}};
    for (const auto& [name, level] : levels) {
        if (std::strcmp(wanted, name) != 0) continue;
        zorbit::conversion_testing::cap_vector_level(level);
        return;
    }
    std::fprintf(stderr, "ZORBIT_FUZZ_VECTOR_LEVEL: \"%s\" is none of sse2, ssse3, avx2\n", wanted);
    std::exit(2);
}

// The row's `pick`-th FourCC (modulo their count) in `kind` into `d`, if it has one there,
// with the first object type the row takes.
bool names_in(const zorbit::CodecRules& rules, const char* kind, uint8_t pick, Description& d) {
    const zorbit::Fourccs* names = nullptr;
    if (std::strcmp(kind, ZORBIT_CONTAINER_MP4) == 0) names = &rules.mp4;
    if (std::strcmp(kind, ZORBIT_CONTAINER_AVI) == 0) names = &rules.avi;
    if (std::strcmp(kind, ZORBIT_CONTAINER_MPEG) == 0) names = &rules.mpeg;
    if (names == nullptr || names->empty()) return false;
    d.container_kind = kind;
    d.fourcc = (*names)[pick % names->size()];
    d.object_type = 0;
    if (names == &rules.mp4 && !rules.mp4_object_types.empty())
        d.object_type = rules.mp4_object_types[0].first;
    return true;
}

// The description the header gives, and where the pieces start; nothing for a short header.
std::optional<Description> read_header(const uint8_t*& data, const uint8_t* end) {
    const uint8_t* nul = std::find(data, std::min(end, data + kMaxNameLength + 1), uint8_t{0});
    if (nul == end || *nul != 0 || size_t(end - nul - 1) < kFixedFieldsSize) return std::nullopt;
    Description d;
    d.codec.assign(reinterpret_cast<const char*>(data), size_t(nul - data));
    const uint8_t* field = nul + 1;
    const uint8_t kind = field[0];
    d.options = field[2];
    d.frame_size.width = int32_t(field[3]) << 8 | field[4];
    d.frame_size.height = int32_t(field[5]) << 8 | field[6];
    data = field + kFixedFieldsSize;

    const char* kinds[] = {ZORBIT_CONTAINER_MP4, ZORBIT_CONTAINER_AVI, ZORBIT_CONTAINER_MPEG,
                           nullptr};
    const char* wanted = kinds[kind % 4];
    if (const zorbit::CodecRules* rules = zorbit::find_codec_rules(d.codec.c_str())) {
        d.in_rules = true;
        const uint8_t pick = field[1];
        if (!wanted || !names_in(*rules, wanted, pick, d)) {
            // Every row has a name in one kind at least.
            require(names_in(*rules, ZORBIT_CONTAINER_MP4, pick, d) ||
                    names_in(*rules, ZORBIT_CONTAINER_AVI, pick, d) ||
                    names_in(*rules, ZORBIT_CONTAINER_MPEG, pick, d));
        }
    } else {
        d.container_kind = wanted ? wanted : kUnknownKind;
        d.fourcc = d.codec;
        d.object_type = field[1];
    }
    return d;
}

const uint8_t* find_marker(const uint8_t* from, const uint8_t* end) {
    return std::search(from, end, std::begin(kMarker), std::end(kMarker));
}

void require_contract_kept(const CallbackHost& host) {
    if (host.violations().empty()) return;
    std::fprintf(stderr, "callback contract broken: %s\n", host.violations()[0].c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    av_max_alloc(kMaxAllocation);
    g_describe = std::getenv("ZORBIT_FUZZ_DESCRIBE") != nullptr;
    cap_vector_level_from_environment();
    if (g_describe) {
        // The names inputs may start with, for a seed generator to check that it has them all.
        std::fprintf(stderr, "codecs in the rules:");
        for (const zorbit::CodecRules& rules : zorbit::all_codec_rules())
            std::fprintf(stderr, " %s", rules.name);
        std::fprintf(stderr, "\n");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* end = data + size;
    const std::optional<Description> description = read_header(data, end);
    if (!description) return 0;
    const CodecPlugin_t& plugin = zorbit_codec_plugin;
    const uint8_t options = description->options;

    // Pieces of the input between markers.
    std::vector<std::pair<const uint8_t*, size_t>> pieces;
    for (const uint8_t* from = data;;) {
        const uint8_t* marker = find_marker(from, end);
        pieces.emplace_back(from, size_t(marker - from));
        if (marker == end || pieces.size() > kMaxPackets) break;
        from = marker + sizeof kMarker;
    }
    if (g_describe) {
        std::fprintf(stderr, "codec \"%s\" (%s): \"%s\" \"%s\" 0x%02X, %dx%d%s, %zu packets%s\n",
                     description->codec.c_str(),
                     description->in_rules ? "in the rules" : "a FourCC",
                     description->container_kind.c_str(), description->fourcc.c_str(),
                     unsigned(description->object_type), description->frame_size.width,
                     description->frame_size.height,
                     (options & kOptionFrameSize) ? " passed" : " not passed", pieces.size() - 1,
                     (options & kOptionDrain) ? ", drained" : "");
    }

    // Kept alive and unchanged until destroy, as the host promises.
    const ExactCopy codec_private(pieces[0].first, pieces[0].second);
    // The reference host's checking callbacks: planes of exactly the documented size with
    // guards, every picture copied out (so every sample handed over is read), the order,
    // handles and timestamps checked.
    CallbackHost host;
    host.set_planes_answer((options & kOptionNoPlanes) == 0);
    const char* kind = description->container_kind.c_str();
    const char* fourcc = description->fourcc.c_str();
    const int32_t probed = plugin.probe(kind, fourcc, description->object_type);
    DecoderInstance_t* instance =
        plugin.create(kind, fourcc, description->object_type, 0,
                      (options & kOptionFrameSize) ? &description->frame_size : nullptr,
                      codec_private.data(), codec_private.size(), host.callbacks(), host.handle());
    // What probe refuses, create refuses too.
    if (probed != ZORBIT_PROBE_CAN_DECODE) require(instance == nullptr);
    if (instance == nullptr) return 0;

    // One packet with the next timestamp, as the host's decode call; the pictures it delivered.
    uint64_t timestamp = kFirstTimestamp;
    auto decode = [&](const uint8_t* bytes, uint32_t length) {
        ++timestamp;
        require(host.decode(plugin, instance, &timestamp, bytes, length) == length);
        require_contract_kept(host);
        host.take_error();  // a picture the host had no memory for is dropped, nothing more
        return host.pictures_in_last_decode();
    };
    static const uint8_t kNoByte = 0;
    for (size_t i = 1; i < pieces.size(); ++i) {
        const uint8_t action = pieces[i].second > 0 ? pieces[i].first[0] : 0;
        const ExactCopy packet(pieces[i].first + (pieces[i].second > 0 ? 1 : 0),
                               pieces[i].second > 0 ? pieces[i].second - 1 : 0);
        const uint8_t* bytes =
            packet.size() == 0 && (action & kActionNonNullEmpty) ? &kNoByte : packet.data();
        if (action & kActionResetBefore) plugin.reset(instance);
        if (action & kActionAskStartPoint) {
            const int32_t answer = plugin.is_start_point(instance, bytes, packet.size(), 0);
            require(answer == 0 || answer == 1);
        }
        decode(bytes, packet.size());
    }
    const uint64_t before_drain = host.pictures_delivered();
    if (options & kOptionDrain) {
        // As a host ends a stream: empty packets until one delivers no picture.
        for (int empty_packets = 1; decode(nullptr, 0) > 0; ++empty_packets)
            require(empty_packets < kMaxDrainPackets);
    }
    if (g_describe) {
        std::fprintf(stderr, "  %llu pictures, %llu of them drained at the end\n",
                     static_cast<unsigned long long>(host.pictures_delivered()),
                     static_cast<unsigned long long>(host.pictures_delivered() - before_drain));
    }
    plugin.destroy(instance);
    require(CallbackHost::stray_callbacks() == 0);
    return 0;
}
