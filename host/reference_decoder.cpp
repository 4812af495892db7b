// The send/receive loop of libavcodec and the conversion to tight YUV 4:2:0.
#include "host/reference_decoder.h"

#include <cstring>

#include "host/host_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

namespace zorbit::host {

ReferenceDecoder::ReferenceDecoder(const StreamDescription& description) {
    const AVCodec* codec = avcodec_find_decoder(description.codec_id);
    if (codec == nullptr) {
        throw HostError(std::string("libavcodec has no decoder for ") +
                        avcodec_get_name(description.codec_id));
    }
    context_.reset(avcodec_alloc_context3(codec));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!context_ || !frame_ || !packet_ || !set_extradata(*context_, description.codec_private)) {
        throw HostError("out of memory setting up the reference decoder");
    }
    // One thread: frame threading would change nothing in the pictures but their timing.
    context_->thread_count = 1;
    if (description.frame_size) {
        context_->width = description.frame_size->width;
        context_->height = description.frame_size->height;
    }
    int result = avcodec_open2(context_.get(), codec, nullptr);
    if (result < 0) {
        throw HostError(std::string("libavcodec cannot open its ") + codec->name + " decoder");
    }
}

std::vector<Picture> ReferenceDecoder::decode(const Packet& packet) {
    if (packet.data.empty()) return {};
    std::vector<uint8_t> padded(packet.data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), packet.data.data(), packet.data.size());
    av_packet_unref(packet_.get());
    packet_->data = padded.data();
    packet_->size = static_cast<int>(packet.data.size());
    packet_->pts = static_cast<int64_t>(packet.timestamp);
    if (packet.keyframe) packet_->flags |= AV_PKT_FLAG_KEY;
    int result = avcodec_send_packet(context_.get(), packet_.get());
    packet_->data = nullptr;
    packet_->size = 0;
    // A rejected packet still lets out what the decoder had ready.
    (void)result;
    return receive_all(packet.timestamp);
}

std::vector<Picture> ReferenceDecoder::drain() {
    avcodec_send_packet(context_.get(), nullptr);
    std::vector<Picture> pictures = receive_all(0);
    avcodec_flush_buffers(context_.get());  // leaves the draining state
    return pictures;
}

void ReferenceDecoder::flush() {
    avcodec_flush_buffers(context_.get());
}

void ReferenceDecoder::set_output_size(int width, int height) {
    // Zero or less leaves that dimension as the frame has it; to_picture checks each one
    // separately.
    output_width_ = width;
    output_height_ = height;
}

std::vector<Picture> ReferenceDecoder::receive_all(uint64_t timestamp) {
    std::vector<Picture> pictures;
    while (avcodec_receive_frame(context_.get(), frame_.get()) == 0) {
        pictures.push_back(to_picture(frame_.get(), timestamp));
        av_frame_unref(frame_.get());
    }
    return pictures;
}

Picture ReferenceDecoder::to_picture(const AVFrame* frame, uint64_t timestamp) {
    int width = output_width_ > 0 ? output_width_ : frame->width;
    int height = output_height_ > 0 ? output_height_ : frame->height;
    if (frame->format == AV_PIX_FMT_YUV420P && frame->width == width && frame->height == height) {
        return copy_picture(frame->data[0], frame->data[1], frame->data[2], frame->linesize[0],
                            frame->linesize[1], width, height, timestamp);
    }
    // Converted into the plane layout the plug-in's hosts get (chroma stride width / 2,
    // rounded down), so that odd widths compare equal too.
    // sws_getCachedContext frees the old context when it makes a new one.
    converter_.reset(sws_getCachedContext(converter_.release(), frame->width, frame->height,
                                          static_cast<AVPixelFormat>(frame->format), width, height,
                                          AV_PIX_FMT_YUV420P, kConversionFlags, nullptr, nullptr,
                                          nullptr));
    if (converter_ == nullptr) throw HostError("libswscale cannot convert this picture format");
    int chroma_stride = width / 2;
    size_t chroma_rows = static_cast<size_t>(height + 1) / 2;
    size_t chroma_size = chroma_stride * chroma_rows + (width + 1) / 2 + 64;
    std::vector<uint8_t> y(static_cast<size_t>(width) * height + 64);
    std::vector<uint8_t> u(chroma_size);
    std::vector<uint8_t> v(chroma_size);
    uint8_t* planes[4] = {y.data(), u.data(), v.data(), nullptr};
    int strides[4] = {width, chroma_stride, chroma_stride, 0};
    sws_scale(converter_.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    return copy_picture(y.data(), u.data(), v.data(), width, chroma_stride, width, height,
                        timestamp);
}

}  // namespace zorbit::host
