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

// The next picture the decoder has ready, into `picture`.
bool receive_one(AVCodecContext& context, AVFrame& scratch, AVFrame& picture) noexcept {
    if (avcodec_receive_frame(&context, &scratch) != 0) return false;
    av_frame_move_ref(&picture, &scratch);
    return true;
}

// Pictures a call may drop to make room for the host's packet; more than any decoder queues.
constexpr int kMostDropped = 32;

// Sends the packet, making room for it if the decoder still holds the previous one: that
// happens when a picture left queued by an earlier call came out without the decoder taking
// that packet. The first picture that comes out while making room goes into `picture`.
bool send_with_room(AVCodecContext& context, const AVPacket& packet, AVFrame& scratch,
                    AVFrame& picture) noexcept {
    if (avcodec_send_packet(&context, &packet) != AVERROR(EAGAIN)) return false;
    const bool got_picture = receive_one(context, scratch, picture);
    // Still refused: more pictures were queued than one call's lead. Only here are pictures
    // lost: those after the one in hand are dropped until the decoder takes the packet, since
    // the host's packet must not be.
    for (int dropped = 0;
         dropped < kMostDropped && avcodec_send_packet(&context, &packet) == AVERROR(EAGAIN);
         ++dropped) {
        avcodec_receive_frame(&context, &scratch);
        av_frame_unref(&scratch);
    }
    return got_picture;
}

void set_packet(AVPacket& packet, const uint8_t* data, uint32_t length) noexcept {
    packet.buf = nullptr;
    packet.data = const_cast<uint8_t*>(data);
    packet.size = int(length);
}

}  // namespace

bool decode_video(AVCodecContext& context, AVPacket& packet, AVFrame& scratch, AVFrame& picture,
                  const uint8_t* data, uint32_t length) noexcept {
    // The host's hold on the previous picture ends with this call. Releasing it
    // first lets the decoder reuse that buffer while it is still in cache.
    av_frame_unref(&picture);
    if (length == 0 || length > uint32_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return false;
    set_packet(packet, data, length);
    // One picture per call: others stay queued in the decoder, which gives them out first on
    // the following calls.
    bool got_picture = send_with_room(context, packet, scratch, picture);
    set_packet(packet, nullptr, 0);
    return got_picture || receive_one(context, scratch, picture);
}

void decode_headers(AVCodecContext& context, AVPacket& packet, AVFrame& scratch,
                    const uint8_t* data, uint32_t length) noexcept {
    if (length == 0 || length > uint32_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return;
    set_packet(packet, data, length);
    avcodec_send_packet(&context, &packet);
    set_packet(packet, nullptr, 0);
    while (avcodec_receive_frame(&context, &scratch) == 0) av_frame_unref(&scratch);
}

bool has_reorder_delay(const AVCodecContext& context) noexcept {
    return context.has_b_frames > 0;
}

bool receive_queued_picture(AVCodecContext& context, AVFrame& scratch, AVFrame& picture) noexcept {
    av_frame_unref(&picture);
    return receive_one(context, scratch, picture);
}

bool receive_drained_picture(AVCodecContext& context, AVFrame& scratch, AVFrame& picture) noexcept {
    av_frame_unref(&picture);
    int received = avcodec_receive_frame(&context, &scratch);
    // The end of the stream is told only once nothing is queued, when the decoder holds no
    // packet either: libavcodec 5.1 takes the end while it still holds one, and drops it. After
    // that a receive says AVERROR_EOF, not EAGAIN, when the drain is over: it is told once.
    if (received == AVERROR(EAGAIN) && avcodec_send_packet(&context, nullptr) == 0)
        received = avcodec_receive_frame(&context, &scratch);
    if (received != 0) return false;
    av_frame_move_ref(&picture, &scratch);
    return true;
}

}  // namespace zorbit
