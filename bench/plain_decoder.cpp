// SPDX-License-Identifier: BSD-2-Clause
// send, receive until EAGAIN, and sws_scale into planes made once: nothing more.
// A loop of its own on purpose, not host::ReferenceDecoder: it is what the plug-in is measured
// against, so it must stay as plain as a host's own loop.
#include "bench/plain_decoder.h"

#include "host/library/host_error.h"

namespace zorbit::bench {

// The plug-in's conversion flags: its pictures equal libswscale's with these.
constexpr int kConversionFlags = ZORBIT_CONVERSION_SWS_FLAGS;

PlainDecoder::PlainDecoder(const host::StreamDescription& description, Output output)
    : output_(output) {
    const AVCodec* decoder = avcodec_find_decoder(description.codec_id);
    context_.reset(avcodec_alloc_context3(decoder));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (decoder == nullptr || !context_ || !frame_ || !packet_)
        throw host::HostError("libavcodec has no decoder for " + description.fourcc);
    // Set up as libavformat's users set theirs up: the file's tag decides some decoders' depth
    // (ProRes 4444 "ap4h" decodes at 12 bits, at 10 without it), so the bare description would
    // measure other work than the plug-in's.
    if (description.parameters != nullptr) {
        if (avcodec_parameters_to_context(context_.get(), description.parameters.get()) < 0)
            throw host::HostError("libavcodec takes no parameters for " + description.fourcc);
    } else {
        if (!host::set_extradata(*context_, description.codec_private))
            throw host::HostError("libavcodec has no decoder for " + description.fourcc);
        if (description.frame_size) {
            context_->width = description.frame_size->width;
            context_->height = description.frame_size->height;
        }
    }
    context_->thread_count = 1;
    if (avcodec_open2(context_.get(), decoder, nullptr) < 0)
        throw host::HostError("libavcodec does not open " + description.fourcc);
}

void PlainDecoder::decode(const host::Packet& packet) {
    packet_->data = const_cast<uint8_t*>(packet.data.data());
    packet_->size = int(packet.data.size());
    avcodec_send_packet(context_.get(), packet_.get());
    while (avcodec_receive_frame(context_.get(), frame_.get()) == 0) {
        if (output_ == Output::ConvertToYuv420p) convert(*frame_);
        ++pictures_;
    }
}

void PlainDecoder::convert(const AVFrame& frame) {
    const int width = frame.width;
    if (scaler_ == nullptr) {
        scaler_.reset(sws_getContext(width, frame.height, AVPixelFormat(frame.format), width,
                                     frame.height, AV_PIX_FMT_YUV420P, kConversionFlags, nullptr,
                                     nullptr, nullptr));
        layout_ = host::converted_planes(width, frame.height);
        planes_[0].assign(layout_.luma_size, 0);
        planes_[1].assign(layout_.chroma_size, 0);
        planes_[2].assign(layout_.chroma_size, 0);
    }
    uint8_t* const destination[4] = {planes_[0].data(), planes_[1].data(), planes_[2].data(),
                                     nullptr};
    const int strides[4] = {layout_.luma_stride, layout_.chroma_stride, layout_.chroma_stride, 0};
    sws_scale(scaler_.get(), frame.data, frame.linesize, 0, frame.height, destination, strides);
}

}  // namespace zorbit::bench
