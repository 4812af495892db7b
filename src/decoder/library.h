// SPDX-License-Identifier: BSD-2-Clause
// Each libavcodec operation the decoder instance rests on, wrapped once, with owners for its
// objects.
#pragma once

#include <cstdint>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zorbit {

class PictureQueue;

struct ContextDeleter {
    void operator()(AVCodecContext* context) const noexcept { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
};
using ContextPtr = std::unique_ptr<AVCodecContext, ContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// The installed library's decoder for `codec_id`, or null.
const AVCodec* find_decoder(AVCodecID codec_id) noexcept;
bool library_has_decoder(AVCodecID codec_id) noexcept;

// A context with the library's defaults (no size, no extradata), or null.
ContextPtr alloc_context(const AVCodec* decoder) noexcept;
FramePtr alloc_frame() noexcept;
PacketPtr alloc_packet() noexcept;

// Gives the context its own padded copy of the bytes, since the library
// frees extradata with the context. No bytes: extradata stays null.
bool set_extradata(AVCodecContext& context, const uint8_t* bytes, uint32_t length) noexcept;

// Opens single-threaded: the one-packet timestamp shift assumes that delay.
bool open_decoder(AVCodecContext& context, const AVCodec* decoder) noexcept;

// Drops every picture and reference the decoder holds; keeps parsed headers.
void flush_decoder(AVCodecContext& context) noexcept;

// One packet of `data` into the decoder, then every picture the decoder has ready into
// `waiting`, in output order. The packet refers to the caller's bytes without a buffer
// reference, so the library copies them into padded memory of its own. An empty `data` is
// refused: to the library an empty packet means end of stream (see receive_drained_picture).
// A decoder that refuses the packet while pictures of earlier ones are ready takes it once
// those are out: nothing is dropped but what the full queue cannot take. `key` marks the packet
// key; the host's packets carry no such flag.
void decode_video(AVCodecContext& context, AVPacket& packet, AVFrame& scratch,
                  PictureQueue& waiting, const uint8_t* data, uint32_t length, bool key) noexcept;

// Brings out, into `waiting`, what a decoder without a reorder delay still holds of the packets
// before, without ending the stream. libdav1d gives the temporal units after the first of a
// packet only once more data comes, or the end of the stream: a lone temporal delimiter, an
// empty temporal unit, is such data, and changes nothing else. Nothing for other codecs.
void complete_held_packets(AVCodecContext& context, AVPacket& packet, AVFrame& scratch,
                           PictureQueue& waiting) noexcept;

// Headers through the decoder, as decode_video, with every picture that comes out dropped.
void decode_headers(AVCodecContext& context, AVPacket& packet, AVFrame& scratch,
                    const uint8_t* data, uint32_t length) noexcept;

// Whether the decoder holds pictures back to reorder them, as B-frames need.
bool has_reorder_delay(const AVCodecContext& context) noexcept;

// The next picture of the drain, into `picture`, the previous picture there released first:
// those queued come first, then, once the decoder is told that the stream has ended, those it
// held. It takes packets again only after flush_decoder. False when none is left.
bool receive_drained_picture(AVCodecContext& context, AVFrame& scratch, AVFrame& picture) noexcept;

}  // namespace zorbit
