// Creating, resetting and destroying decoder instances, with each codec's set-up.
#include "decoder/decoder_instance.h"

#include <memory>

#include "decoder/stream_rules.h"

namespace zorbit {
namespace {

void apply_host_size(AVCodecContext& context, const FrameSize_t* frame_size) {
    if (frame_size == nullptr) return;
    context.width = frame_size->width;
    context.height = frame_size->height;
}

// False only when memory runs out.
bool set_up(DecoderInstance_t& instance, const FrameSize_t* frame_size,
            const uint8_t* codec_private, uint32_t codec_private_length, SetupOutcome& outcome) {
    AVCodecContext& context = *instance.context;
    outcome = SetupOutcome::OpenWithoutPriming;
    switch (instance.codec_id) {
        case AV_CODEC_ID_MJPEG:
            return true;
        case AV_CODEC_ID_MPEG4:
        case AV_CODEC_ID_H264:
            outcome = set_up_from_stream_headers(instance, codec_private, codec_private_length);
            return true;
        case AV_CODEC_ID_MSMPEG4V1:
        case AV_CODEC_ID_MSMPEG4V2:
        case AV_CODEC_ID_MSMPEG4V3:
            apply_host_size(context, frame_size);
            return true;
        default:
            apply_host_size(context, frame_size);
            return set_extradata(context, codec_private, codec_private_length);
    }
}

// Feeds the stream's header bytes through the decoder once. The decoder keeps
// what it parsed even when it reports the bytes as no picture; a picture that
// comes out is neither announced nor delivered.
void prime(DecoderInstance_t& instance, const uint8_t* codec_private, uint32_t length) {
    decode_video(*instance.context, *instance.packet, *instance.scratch, *instance.frame,
                 codec_private, length);
}

}  // namespace

DecoderInstance_t* create_instance(AVCodecID codec_id, const FrameSize_t* frame_size,
                                   const uint8_t* codec_private, uint32_t codec_private_length,
                                   const HostCallbacks_t* callbacks, void* host_handle) {
    auto instance = std::make_unique<DecoderInstance_t>();
    instance->host_handle = host_handle;
    instance->host_callbacks = callbacks;
    instance->codec_id = codec_id;
    instance->decoder = find_decoder(codec_id);
    if (instance->decoder == nullptr) return nullptr;
    instance->context = alloc_context(instance->decoder);
    instance->frame = alloc_frame();
    instance->scratch = alloc_frame();
    instance->packet = alloc_packet();
    if (!instance->context || !instance->frame || !instance->scratch || !instance->packet)
        return nullptr;

    SetupOutcome outcome;
    if (!set_up(*instance, frame_size, codec_private, codec_private_length, outcome))
        return nullptr;
    if (outcome == SetupOutcome::LeaveUnopened) return instance.release();

    if (!open_decoder(*instance->context, instance->decoder)) return nullptr;
    instance->opened = true;
    if (outcome == SetupOutcome::OpenAndPrime)
        prime(*instance, codec_private, codec_private_length);
    return instance.release();
}

void reset_instance(DecoderInstance_t& instance) noexcept {
    instance.started = false;
    instance.timestamp_delay = false;
    // Without the flush, pictures held from before the seek would come out
    // after it, stamped with the new packets' timestamps.
    if (instance.opened) flush_decoder(*instance.context);
}

void destroy_instance(DecoderInstance_t* instance) noexcept {
    delete instance;
}

}  // namespace zorbit
