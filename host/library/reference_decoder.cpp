// SPDX-License-Identifier: BSD-2-Clause
// The send/receive loop of libavcodec, written once, and the conversion to tight YUV 4:2:0.
#include "host/library/reference_decoder.h"

#include <cstring>

#include "host/library/host_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/macros.h>
#include <libavutil/opt.h>
}

namespace zorbit::host {
namespace {

// The context as libavformat's users set it up: every parameter the demuxer read of the
// stream, its tag, sample depth, field order and colour properties too. A description that no
// file gave has only its codec-private bytes and size to give.
void set_up(AVCodecContext& context, const StreamDescription& description) {
    if (description.parameters != nullptr) {
        if (avcodec_parameters_to_context(&context, description.parameters.get()) < 0)
            throw HostError("out of memory setting up the reference decoder");
        return;
    }
    if (!set_extradata(context, description.codec_private))
        throw HostError("out of memory setting up the reference decoder");
    if (description.frame_size) {
        context.width = description.frame_size->width;
        context.height = description.frame_size->height;
    }
}

}  // namespace

ReferenceDecoder::ReferenceDecoder(const StreamDescription& description, ReferenceOptions options) {
    const AVCodec* codec = avcodec_find_decoder(description.codec_id);
    if (codec == nullptr) {
        throw HostError(std::string("libavcodec has no decoder for ") +
                        avcodec_get_name(description.codec_id));
    }
    context_.reset(avcodec_alloc_context3(codec));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!context_ || !frame_ || !packet_) {
        throw HostError("out of memory setting up the reference decoder");
    }
    // One thread: frame threading would change nothing in the pictures but their timing.
    context_->thread_count = 1;
    if (options.errors_are_fatal) context_->err_recognition = AV_EF_EXPLODE;
    if (options.properties_only) context_->skip_loop_filter = AVDISCARD_ALL;
    set_up(*context_, description);
    int result = avcodec_open2(context_.get(), codec, nullptr);
    if (result < 0) {
        throw HostError(std::string("libavcodec cannot open its ") + codec->name + " decoder");
    }
}

bool ReferenceDecoder::decode_frames(const Packet& packet, const FrameVisitor& visit) {
    if (packet.data.empty()) return true;
    std::vector<uint8_t> padded(packet.data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), packet.data.data(), packet.data.size());
    av_packet_unref(packet_.get());
    packet_->data = padded.data();
    packet_->size = static_cast<int>(packet.data.size());
    packet_->pts = static_cast<int64_t>(packet.timestamp);
    if (packet.keyframe) packet_->flags |= AV_PKT_FLAG_KEY;
    const int sent = avcodec_send_packet(context_.get(), packet_.get());
    packet_->data = nullptr;
    packet_->size = 0;
    const bool received = receive_all(visit);
    return sent >= 0 && received;
}

bool ReferenceDecoder::drain_frames(const FrameVisitor& visit) {
    start_drain();
    return receive_all(visit);
}

std::vector<Picture> ReferenceDecoder::decode(const Packet& packet) {
    std::vector<Picture> pictures;
    decode_frames(packet, [&](const AVFrame& frame) {
        pictures.push_back(to_picture(&frame, packet.timestamp));
    });
    return pictures;
}

std::vector<Picture> ReferenceDecoder::drain() {
    std::vector<Picture> pictures;
    drain_frames([&](const AVFrame& frame) { pictures.push_back(to_picture(&frame, 0)); });
    flush();  // leaves the draining state
    return pictures;
}

std::optional<Picture> ReferenceDecoder::drain_one(uint64_t timestamp) {
    start_drain();
    std::optional<Picture> picture;
    receive_one([&](const AVFrame& frame) { picture = to_picture(&frame, timestamp); });
    return picture;
}

void ReferenceDecoder::flush() {
    avcodec_flush_buffers(context_.get());
    draining_ = false;
}

FrameSize_t ReferenceDecoder::coded_size() const {
    return FrameSize_t{context_->coded_height, context_->coded_width};
}

void ReferenceDecoder::set_output_size(int width, int height) {
    output_width_ = width;
    output_height_ = height;
}

void ReferenceDecoder::start_drain() {
    if (!draining_) avcodec_send_packet(context_.get(), nullptr);
    draining_ = true;
}

ReferenceDecoder::Received ReferenceDecoder::receive_one(const FrameVisitor& visit) {
    const int status = avcodec_receive_frame(context_.get(), frame_.get());
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return Received::None;
    if (status < 0) return Received::Error;
    // Given back even when the visitor throws, so that the decoder can reuse the buffer.
    struct Unref {
        AVFrame* frame;
        ~Unref() { av_frame_unref(frame); }
    } unref{frame_.get()};
    visit(*frame_);
    return Received::Frame;
}

bool ReferenceDecoder::receive_all(const FrameVisitor& visit) {
    for (;;) {
        const Received received = receive_one(visit);
        if (received != Received::Frame) return received == Received::None;
    }
}

Picture ReferenceDecoder::to_picture(const AVFrame* frame, uint64_t timestamp) {
    int width = output_width_ > 0 ? output_width_ : frame->width;
    int height = output_height_ > 0 ? output_height_ : frame->height;
    if (frame->format == AV_PIX_FMT_YUV420P && frame->width == width && frame->height == height) {
        return copy_picture(frame->data[0], frame->data[1], frame->data[2], frame->linesize[0],
                            frame->linesize[1], width, height, timestamp);
    }
    // Scaled into roomy planes, then laid out row by row as the plug-in's hosts get them
    // (chroma stride width / 2, rounded down), so that odd widths, where rows overlap,
    // and width 1, where the chroma stride is 0, compare equal too.
    // sws_getCachedContext frees the old context when it makes a new one.
    converter_.reset(sws_getCachedContext(converter_.release(), frame->width, frame->height,
                                          static_cast<AVPixelFormat>(frame->format), width, height,
                                          AV_PIX_FMT_YUV420P, ZORBIT_CONVERSION_SWS_FLAGS, nullptr,
                                          nullptr, nullptr));
    if (converter_ == nullptr) throw HostError("libswscale cannot convert this picture format");
    // As ffmpeg's scale filter: the picture's own range, where it states one, over the one
    // libswscale reads from the format (full for yuvj only). Told before the context is set
    // up: libswscale 6 keeps its conversion of a source of more than 8 bits when told later.
    if (frame->color_range == AVCOL_RANGE_JPEG || frame->color_range == AVCOL_RANGE_MPEG) {
        const int full = frame->color_range == AVCOL_RANGE_JPEG;
        int *source_table = nullptr, *table = nullptr;
        int source_full = 0, dest_full = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(converter_.get(), &source_table, &source_full, &table,
                                     &dest_full, &brightness, &contrast, &saturation) >= 0 &&
            source_full != full) {
            converter_.reset(sws_alloc_context());
            if (converter_ == nullptr ||
                av_opt_set_int(converter_.get(), "srcw", frame->width, 0) < 0 ||
                av_opt_set_int(converter_.get(), "srch", frame->height, 0) < 0 ||
                av_opt_set_int(converter_.get(), "src_format", frame->format, 0) < 0 ||
                av_opt_set_int(converter_.get(), "dstw", width, 0) < 0 ||
                av_opt_set_int(converter_.get(), "dsth", height, 0) < 0 ||
                av_opt_set_int(converter_.get(), "dst_format", AV_PIX_FMT_YUV420P, 0) < 0 ||
                av_opt_set_int(converter_.get(), "sws_flags", ZORBIT_CONVERSION_SWS_FLAGS, 0) < 0 ||
                av_opt_set_int(converter_.get(), "src_range", full, 0) < 0 ||
                sws_init_context(converter_.get(), nullptr, nullptr) < 0)
                throw HostError("libswscale cannot convert this picture's range");
        }
    }
    const int chroma_width = (width + 1) / 2;
    const int chroma_height = (height + 1) / 2;
    const int roomy_strides[4] = {FFALIGN(width, 64) + 64, FFALIGN(chroma_width, 64) + 64,
                                  FFALIGN(chroma_width, 64) + 64, 0};
    std::vector<uint8_t> roomy[3];
    uint8_t* roomy_planes[4] = {nullptr, nullptr, nullptr, nullptr};
    const int rows[3] = {height, chroma_height, chroma_height};
    for (int plane = 0; plane < 3; ++plane) {
        roomy[plane].resize(static_cast<size_t>(roomy_strides[plane]) * (rows[plane] + 1));
        roomy_planes[plane] = roomy[plane].data();
    }
    if (sws_scale(converter_.get(), frame->data, frame->linesize, 0, frame->height, roomy_planes,
                  roomy_strides) <= 0)
        throw HostError("libswscale failed to convert a picture");

    const ConvertedPlanes layout = converted_planes(width, height);
    std::vector<uint8_t> host_planes[3] = {std::vector<uint8_t>(layout.luma_size),
                                           std::vector<uint8_t>(layout.chroma_size),
                                           std::vector<uint8_t>(layout.chroma_size)};
    const int widths[3] = {width, chroma_width, chroma_width};
    const int strides[3] = {layout.luma_stride, layout.chroma_stride, layout.chroma_stride};
    for (int plane = 0; plane < 3; ++plane)
        for (int row = 0; row < rows[plane]; ++row)
            std::memcpy(host_planes[plane].data() + static_cast<size_t>(row) * strides[plane],
                        roomy[plane].data() + static_cast<size_t>(row) * roomy_strides[plane],
                        static_cast<size_t>(widths[plane]));
    return copy_picture(host_planes[0].data(), host_planes[1].data(), host_planes[2].data(),
                        layout.luma_stride, layout.chroma_stride, width, height, timestamp);
}

}  // namespace zorbit::host
