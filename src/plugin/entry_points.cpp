// SPDX-License-Identifier: BSD-2-Clause
// The noexcept wall: each entry point turns anything thrown below it into its failure result.
#include "plugin/entry_points.h"

#include "decoder/decoder_instance.h"
#include "decoder/library.h"
#include "plugin/codec_selection.h"

namespace zorbit::entry {
namespace {

// Forwards the host's calls to the selection and decoder code, each inside a guarded lambda. probe
// and create both go through select_codec, so they agree on the row a stream gets; the remaining
// calls work on the instance that create returned, until destroy ends it. Only C++ exceptions are
// absorbed here: an invalid pointer does not become a failure result.
template <typename Result, typename Body>
Result guarded(Result on_failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return on_failure;
    }
}

// For calls with no result to report: the exception is dropped and the host gets no sign of it.
template <typename Body>
void guarded(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

}  // namespace

int32_t probe(const char* container_kind, const char* fourcc, int32_t object_type) noexcept {
    return guarded(int32_t{ZORBIT_PROBE_CANNOT_DECODE}, [&] {
        const CodecRules* rules = select_codec(container_kind, fourcc, object_type);
        if (rules == nullptr) return int32_t{ZORBIT_PROBE_CANNOT_DECODE};
        return library_has_decoder(rules->codec_id) ? int32_t{ZORBIT_PROBE_CAN_DECODE}
                                                    : int32_t{ZORBIT_PROBE_CANNOT_DECODE};
    });
}

DecoderInstance_t* create(const char* container_kind, const char* fourcc, int32_t object_type,
                          int32_t /*unused*/, const FrameSize_t* frame_size,
                          const uint8_t* codec_private, uint32_t codec_private_length,
                          const HostCallbacks_t* callbacks, void* host) noexcept {
    return guarded(static_cast<DecoderInstance_t*>(nullptr), [&] {
        const CodecRules* rules = select_codec(container_kind, fourcc, object_type);
        if (rules == nullptr) return static_cast<DecoderInstance_t*>(nullptr);
        return create_instance(*rules, codec_tag_for(*rules, container_kind, fourcc), frame_size,
                               codec_private, codec_private_length, callbacks, host);
    });
}

void reset(DecoderInstance_t* instance) noexcept {
    guarded([&] { reset_instance(*instance); });
}

uint32_t decode(DecoderInstance_t* instance, const uint64_t* timestamp, int32_t /*unused*/,
                const uint8_t* data, uint32_t length) noexcept {
    guarded([&] { decode_packet(*instance, *timestamp, data, length); });
    // The full length is returned even when decoding threw, so the host cannot read a failure from
    // it.
    return length;
}

void destroy(DecoderInstance_t* instance) noexcept {
    guarded([&] { destroy_instance(instance); });
}

int32_t is_start_point(DecoderInstance_t* instance, const uint8_t* data, uint32_t length,
                       int32_t /*unused*/) noexcept {
    return guarded(int32_t{0}, [&] {
        // Qualified because the plain name would find this namespace's own entry point.
        return zorbit::is_start_point(*instance, data, length) ? int32_t{1} : int32_t{0};
    });
}

}  // namespace zorbit::entry
