// SPDX-License-Identifier: BSD-2-Clause
// One packet through the instance: late open, start gate, decoder, timestamp rule, delivery.
#include "decoder/picture_delivery.h"

namespace zorbit {
namespace {

bool open_late(DecoderInstance_t& instance, const uint8_t* data, uint32_t length) {
    const CodecRules& rules = *instance.rules;
    if (rules.late_open_size != nullptr) {
        const std::optional<PictureSize> size = rules.late_open_size(data, length);
        if (!size) return false;
        instance.context->width = size->width;
        instance.context->height = size->height;
    }
    if (!open_decoder(*instance.context, instance.decoder)) return false;
    instance.opened = true;
    return true;
}

// The flush forgot the headers that only the codec-private bytes may hold, and the start point
// may lack them: they go through the decoder first, from its extradata copy of those bytes.
// A start point that repeats them costs the decoder one more header to parse. A picture that
// comes out is neither announced nor delivered, as in priming.
void refeed_headers(DecoderInstance_t& instance) {
    instance.flushed = false;
    const StreamFacts& facts = instance.stream_facts;
    AVCodecContext& context = *instance.context;
    if (facts.refeed_size == 0 || context.extradata == nullptr ||
        uint64_t(facts.refeed_offset) + facts.refeed_size > uint64_t(context.extradata_size))
        return;
    decode_headers(context, *instance.packet, *instance.scratch,
                   context.extradata + facts.refeed_offset, facts.refeed_size);
}

// The timestamp rule, then delivery of the picture in hand, if any.
void finish_packet(DecoderInstance_t& instance, uint64_t timestamp, bool got_picture) {
    if (!got_picture) {
        // From now on pictures come a packet late: stamp each with the held one.
        instance.held_timestamp = timestamp;
        instance.timestamp_delay = true;
        return;
    }
    if (!announce_format_once(instance)) return;
    const uint64_t delivered = instance.timestamp_delay ? instance.held_timestamp : timestamp;
    if (!deliver_picture(instance, delivered)) return;
    instance.held_timestamp = timestamp;
}

// An empty packet brings out the oldest picture still waiting from the packets. Beyond those,
// the first one tells a decoder with a reorder delay that the stream has ended, and each then
// takes one of the pictures it held. A decoder without that delay is not told, since in
// mid-stream (an AVI's dropped frame) the stream goes on: it gives what it still holds of the
// packets, if anything, and otherwise the empty packet costs nothing.
void drain_one(DecoderInstance_t& instance, uint64_t timestamp) {
    if (!instance.opened || !instance.started) return;
    AVCodecContext& context = *instance.context;
    if (has_reorder_delay(context)) instance.draining = true;
    if (instance.waiting.empty() && !instance.draining)
        complete_held_packets(context, *instance.packet, *instance.scratch, instance.waiting);
    if (instance.waiting.pop_into(*instance.frame)) {
        finish_packet(instance, timestamp, true);
    } else if (instance.draining) {
        finish_packet(instance, timestamp,
                      receive_drained_picture(context, *instance.scratch, *instance.frame));
    }
}

}  // namespace

bool is_start_point(const DecoderInstance_t& instance, const uint8_t* data,
                    uint32_t length) noexcept {
    return starts_here(*instance.rules, instance.stream_facts, data, length);
}

void decode_packet(DecoderInstance_t& instance, uint64_t timestamp, const uint8_t* data,
                   uint32_t length) {
    if (length == 0) {
        drain_one(instance, timestamp);
        return;
    }
    // The library offers no way back from a drain but a flush, which drops the
    // references: decoding starts afresh, as after a seek.
    if (instance.draining) reset_instance(instance);
    if (!instance.opened && !open_late(instance, data, length)) return;
    if (!instance.started) {
        if (!is_start_point(instance, data, length)) return;
        instance.started = true;
        if (instance.flushed) refeed_headers(instance);
    }
    // The host's hold on the previous picture ends with this call. Releasing it first lets
    // the decoder reuse that buffer while it is still in cache.
    av_frame_unref(instance.frame.get());
    decode_video(*instance.context, *instance.packet, *instance.scratch, instance.waiting, data,
                 length, instance.rules->packets_are_whole_pictures);
    // One picture per call: the others wait for the following ones.
    finish_packet(instance, timestamp, instance.waiting.pop_into(*instance.frame));
}

}  // namespace zorbit
