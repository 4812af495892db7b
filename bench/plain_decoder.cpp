// send, receive until EAGAIN, and sws_scale into planes made once: nothing more.
#include "bench/plain_decoder.h"

#include <cstring>

#include "host/host_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace zorbit::bench {

// The plug-in's conversion flags: its pictures equal libswscale's with these.
constexpr int kConversionFlags = ZORBIT_CONVERSION_SWS_FLAGS;

PlainDecoder::PlainDecoder(const host::StreamDescription& description, Output output)
    : output_(output) {
    const AVCodec* decoder = avcodec_find_decoder(description.codec_id);
    context_ = avcodec_alloc_context3(decoder);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (decoder == nullptr || context_ == nullptr || frame_ == nullptr || packet_ == nullptr)
        throw host::HostError("libavcodec has no decoder for " + description.fourcc);
    if (!description.codec_private.empty()) {
        const size_t size = description.codec_private.size();
        context_->extradata =
            static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(context_->extradata, description.codec_private.data(), size);
        context_->extradata_size = int(size);
    }
    if (description.frame_size) {
        context_->width = description.frame_size->width;
        context_->height = description.frame_size->height;
    }
    context_->thread_count = 1;
    if (avcodec_open2(context_, decoder, nullptr) < 0)
        throw host::HostError("libavcodec does not open " + description.fourcc);
}

PlainDecoder::~PlainDecoder() {
    sws_freeContext(scaler_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
}

void PlainDecoder::decode(const host::Packet& packet) {
    packet_->data = const_cast<uint8_t*>(packet.data.data());
    packet_->size = int(packet.data.size());
    avcodec_send_packet(context_, packet_);
    while (avcodec_receive_frame(context_, frame_) == 0) {
        if (output_ == Output::ConvertToYuv420p) convert(*frame_);
        ++pictures_;
    }
}

void PlainDecoder::convert(const AVFrame& frame) {
    const int width = frame.width;
    if (scaler_ == nullptr) {
        scaler_ =
            sws_getContext(width, frame.height, AVPixelFormat(frame.format), width, frame.height,
                           AV_PIX_FMT_YUV420P, kConversionFlags, nullptr, nullptr, nullptr);
        const size_t chroma = size_t((width + 1) / 2) * size_t((frame.height + 1) / 2);
        planes_[0].assign(size_t(width) * size_t(frame.height), 0);
        planes_[1].assign(chroma, 0);
        planes_[2].assign(chroma, 0);
    }
    uint8_t* const destination[4] = {planes_[0].data(), planes_[1].data(), planes_[2].data(),
                                     nullptr};
    const int strides[4] = {width, width / 2, width / 2, 0};
    sws_scale(scaler_, frame.data, frame.linesize, 0, frame.height, destination, strides);
}

}  // namespace zorbit::bench
