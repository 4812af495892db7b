// SPDX-License-Identifier: BSD-2-Clause
// One decoder instance per video stream: its record and the operations the entry points call.
#pragma once

#include <cstdint>

#include "codecs/codec_rules.h"
#include "decoder/library.h"
#include "decoder/picture_converter.h"
#include "decoder/picture_queue.h"
#include "zorbit/codec_plugin.h"

struct DecoderInstance_t {
    void* host_handle = nullptr;
    const HostCallbacks_t* host_callbacks = nullptr;  // borrowed; read afresh at every call
    const zorbit::CodecRules* rules = nullptr;        // the row selected; static
    zorbit::StreamFacts stream_facts;                 // read from the codec-private bytes at create
    const AVCodec* decoder = nullptr;                 // the library's; not owned
    zorbit::ContextPtr context;
    zorbit::FramePtr frame;        // the picture in hand; referenced until the next decode
    zorbit::FramePtr scratch;      // receives pictures before they move into `waiting`
    zorbit::PictureQueue waiting;  // received, to be delivered one per decode call
    zorbit::PacketPtr packet;      // reused for every packet; never owns the bytes
    bool opened = false;
    bool format_announced = false;
    bool started = false;
    bool timestamp_delay = false;
    bool draining = false;  // told that the stream ended; takes packets again after a flush
    bool flushed = false;   // since the last start point; the refeed headers are then forgotten
    uint64_t held_timestamp = 0;
    // The size announced with the format; every picture is delivered at it.
    int32_t announced_width = 0;
    int32_t announced_height = 0;
    zorbit::PictureConverter converter;
};

namespace zorbit {

// Null when the library has no decoder for the row's codec, the decoder will not
// open, or memory runs out; nothing stays allocated then. The row must be static.
// `codec_tag`: the container's FourCC as libavformat would give it (0: none), which some
// decoders read for the stream's layout or profile (ProRes, UT Video, HAP, raw video).
DecoderInstance_t* create_instance(const CodecRules& rules, uint32_t codec_tag,
                                   const FrameSize_t* frame_size, const uint8_t* codec_private,
                                   uint32_t codec_private_length, const HostCallbacks_t* callbacks,
                                   void* host_handle);

// After a seek: wait for a start point again, with the timestamp delay off and
// the pictures the decoder holds discarded. The headers that the codec's stream facts name
// for it go through the decoder again before that start point.
void reset_instance(DecoderInstance_t& instance) noexcept;

// Null is ignored.
void destroy_instance(DecoderInstance_t* instance) noexcept;

// An empty packet drains: it delivers the next picture waiting from the packets, else the next
// one a decoder with a reorder delay still holds, and changes nothing else for other decoders.
void decode_packet(DecoderInstance_t& instance, uint64_t timestamp, const uint8_t* data,
                   uint32_t length);

// May decoding start at this packet? Changes nothing.
bool is_start_point(const DecoderInstance_t& instance, const uint8_t* data,
                    uint32_t length) noexcept;

}  // namespace zorbit
