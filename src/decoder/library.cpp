// SPDX-License-Identifier: BSD-2-Clause
// The library operations, each in one place.
#include "decoder/library.h"

#include <cstring>

#include "decoder/picture_queue.h"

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

// Calls that give no picture before the receive loop gives up: a decoder reports each
// picture that fails to decode and goes on with the next, but never this many in a row.
constexpr int kMostFailedReceives = 64;

// Every picture the decoder has ready, into `waiting`, until it needs a packet or has ended.
void receive_ready(AVCodecContext& context, AVFrame& scratch, PictureQueue& waiting) noexcept {
    for (int failed = 0; failed < kMostFailedReceives;) {
        const int received = avcodec_receive_frame(&context, &scratch);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
        if (received == 0)
            waiting.push(scratch);
        else
            ++failed;
    }
}

void set_packet(AVPacket& packet, const uint8_t* data, uint32_t length, bool key = false) noexcept {
    packet.buf = nullptr;
    packet.data = const_cast<uint8_t*>(data);
    packet.size = int(length);
    packet.flags = key ? AV_PKT_FLAG_KEY : 0;
}

}  // namespace

void decode_video(AVCodecContext& context, AVPacket& packet, AVFrame& scratch,
                  PictureQueue& waiting, const uint8_t* data, uint32_t length, bool key) noexcept {
    if (length == 0 || length > uint32_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return;
    set_packet(packet, data, length, key);
    // The decoder refuses a packet while it has pictures ready from the ones before (libavcodec
    // 7.1 on lets an HEVC packet give up to four); once they are out it takes the packet.
    if (avcodec_send_packet(&context, &packet) == AVERROR(EAGAIN)) {
        receive_ready(context, scratch, waiting);
        avcodec_send_packet(&context, &packet);
    }
    set_packet(packet, nullptr, 0);
    receive_ready(context, scratch, waiting);
}

void complete_held_packets(AVCodecContext& context, AVPacket& packet, AVFrame& scratch,
                           PictureQueue& waiting) noexcept {
    if (context.codec_id != AV_CODEC_ID_AV1) return;
    // obu_type 2 (OBU_TEMPORAL_DELIMITER) with obu_has_size_field, then obu_size 0.
    static const uint8_t kTemporalDelimiter[] = {0x12, 0x00};
    decode_video(context, packet, scratch, waiting, kTemporalDelimiter,
                 uint32_t(sizeof kTemporalDelimiter), false);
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
