// SPDX-License-Identifier: BSD-2-Clause
// Creating, resetting and destroying decoder instances, with each codec's set-up.
#include "decoder/decoder_instance.h"

#include <memory>

namespace zorbit {
namespace {

// False only when memory runs out.
bool set_up(DecoderInstance_t& instance, uint32_t codec_tag, const FrameSize_t* frame_size,
            const uint8_t* codec_private, uint32_t codec_private_length, HeaderSetup& outcome) {
    const SetUpPlan plan =
        plan_set_up(*instance.rules, frame_size, codec_private, codec_private_length);
    AVCodecContext& context = *instance.context;
    context.codec_tag = codec_tag;
    if (plan.size) {
        context.width = plan.size->width;
        context.height = plan.size->height;
    }
    if (plan.codec_private_as_extradata &&
        !set_extradata(context, codec_private, codec_private_length))
        return false;
    instance.stream_facts = plan.facts;
    outcome = plan.outcome;
    return true;
}

// Feeds the stream's header bytes through the decoder once. The decoder keeps
// what it parsed even when it reports the bytes as no picture; a picture that
// comes out is neither announced nor delivered.
void prime(DecoderInstance_t& instance, const uint8_t* codec_private, uint32_t length) {
    decode_headers(*instance.context, *instance.packet, *instance.scratch, codec_private, length);
}

// Checked once here, so that a missing slot costs the host an instance rather
// than a crash when a stream first takes the path that calls it.
bool has_every_callback(const HostCallbacks_t* callbacks) {
    return callbacks != nullptr && callbacks->set_video_format != nullptr &&
           callbacks->get_output_planes != nullptr && callbacks->output_written != nullptr &&
           callbacks->output_planes != nullptr;
}

}  // namespace

DecoderInstance_t* create_instance(const CodecRules& rules, uint32_t codec_tag,
                                   const FrameSize_t* frame_size, const uint8_t* codec_private,
                                   uint32_t codec_private_length, const HostCallbacks_t* callbacks,
                                   void* host_handle) {
    if (!has_every_callback(callbacks)) return nullptr;
    auto instance = std::make_unique<DecoderInstance_t>();
    instance->host_handle = host_handle;
    instance->host_callbacks = callbacks;
    instance->rules = &rules;
    instance->converter.set_samples_within_depth(rules.keeps_samples_within_depth);
    instance->decoder = find_decoder(rules.codec_id);
    if (instance->decoder == nullptr) return nullptr;
    instance->context = alloc_context(instance->decoder);
    instance->frame = alloc_frame();
    instance->scratch = alloc_frame();
    instance->packet = alloc_packet();
    if (!instance->context || !instance->frame || !instance->scratch || !instance->packet)
        return nullptr;

    HeaderSetup outcome;
    if (!set_up(*instance, codec_tag, frame_size, codec_private, codec_private_length, outcome))
        return nullptr;
    if (outcome == HeaderSetup::LeaveUnopened) return instance.release();

    if (!open_decoder(*instance->context, instance->decoder)) return nullptr;
    instance->opened = true;
    if (outcome == HeaderSetup::OpenAndPrime) prime(*instance, codec_private, codec_private_length);
    return instance.release();
}

void reset_instance(DecoderInstance_t& instance) noexcept {
    instance.started = false;
    instance.timestamp_delay = false;
    instance.draining = false;
    instance.waiting.clear();
    // Without the flush, pictures held from before the seek would come out
    // after it, stamped with the new packets' timestamps. It also ends a drain.
    if (!instance.opened) return;
    flush_decoder(*instance.context);
    instance.flushed = true;
}

void destroy_instance(DecoderInstance_t* instance) noexcept {
    delete instance;
}

}  // namespace zorbit
