// The library operations, each in one place.
#include "decoder/library.h"

#include <cstring>

namespace zorbit {

const AVCodec* find_decoder(AVCodecID codec_id) noexcept {
    return codec_id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(codec_id);
}

bool library_has_decoder(AVCodecID codec_id) noexcept {
    return find_decoder(codec_id) != nullptr;
}

ContextPtr alloc_context(const AVCodec* decoder) noexcept {
    return ContextPtr(avcodec_alloc_context3(decoder));
}

FramePtr alloc_frame() noexcept {
    return FramePtr(av_frame_alloc());
}

PacketPtr alloc_packet() noexcept {
    return PacketPtr(av_packet_alloc());
}

bool set_extradata(AVCodecContext& context, const uint8_t* bytes, uint32_t length) noexcept {
    av_freep(&context.extradata);
    context.extradata_size = 0;
    if (length == 0) return true;
    if (length > uint32_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return false;
    auto* copy = static_cast<uint8_t*>(av_mallocz(size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (copy == nullptr) return false;
    std::memcpy(copy, bytes, length);
    context.extradata = copy;
    context.extradata_size = int(length);
    return true;
}

bool open_decoder(AVCodecContext& context, const AVCodec* decoder) noexcept {
    if (decoder == nullptr) return false;
    context.thread_count = 1;
    return avcodec_open2(&context, decoder, nullptr) >= 0;
}

void flush_decoder(AVCodecContext& context) noexcept {
    avcodec_flush_buffers(&context);
}

namespace {

// Moves every picture the decoder has ready into `picture`, the last one winning.
bool receive_pictures(AVCodecContext& context, AVFrame& scratch, AVFrame& picture) noexcept {
    bool got_picture = false;
    while (avcodec_receive_frame(&context, &scratch) == 0) {
        av_frame_unref(&picture);
        av_frame_move_ref(&picture, &scratch);
        got_picture = true;
    }
    return got_picture;
}

}  // namespace

bool decode_video(AVCodecContext& context, AVPacket& packet, AVFrame& scratch, AVFrame& picture,
                  const uint8_t* data, uint32_t length) noexcept {
    // The host's hold on the previous picture ends with this call. Releasing it
    // first lets the decoder reuse that buffer while it is still in cache.
    av_frame_unref(&picture);
    if (length == 0 || length > uint32_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return false;
    packet.buf = nullptr;
    packet.data = const_cast<uint8_t*>(data);
    packet.size = int(length);
    bool got_picture = false;
    if (avcodec_send_packet(&context, &packet) == AVERROR(EAGAIN)) {
        // Only when pictures were left unreceived; take them and try once more.
        got_picture = receive_pictures(context, scratch, picture);
        avcodec_send_packet(&context, &packet);
    }
    packet.data = nullptr;
    packet.size = 0;
    got_picture |= receive_pictures(context, scratch, picture);
    return got_picture;
}

bool has_reorder_delay(const AVCodecContext& context) noexcept {
    return context.has_b_frames > 0;
}

void start_drain(AVCodecContext& context) noexcept {
    avcodec_send_packet(&context, nullptr);
}

bool receive_drained_picture(AVCodecContext& context, AVFrame& scratch, AVFrame& picture) noexcept {
    av_frame_unref(&picture);
    if (avcodec_receive_frame(&context, &scratch) != 0) return false;
    av_frame_move_ref(&picture, &scratch);
    return true;
}

}  // namespace zorbit
