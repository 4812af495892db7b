// SPDX-License-Identifier: BSD-2-Clause
// Owners for the libav objects the host side holds, each freed by the library's own function.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace zorbit::host {

struct FormatContextDeleter {
    // Closes an opened input; a context never opened is only freed.
    void operator()(AVFormatContext* context) const noexcept {
        if (context->iformat != nullptr) {
            avformat_close_input(&context);
        } else {
            avformat_free_context(context);
        }
    }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const noexcept { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
};
struct CodecParametersDeleter {
    void operator()(AVCodecParameters* parameters) const noexcept {
        avcodec_parameters_free(&parameters);
    }
};
struct BsfContextDeleter {
    void operator()(AVBSFContext* context) const noexcept { av_bsf_free(&context); }
};
struct IoContextDeleter {
    // The buffer may have been replaced by libavformat, so it is freed through the context.
    void operator()(AVIOContext* context) const noexcept {
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
};
struct SwsContextDeleter {
    void operator()(SwsContext* context) const noexcept { sws_freeContext(context); }
};
// Memory from av_malloc that no context owns yet.
struct AvMemoryDeleter {
    void operator()(void* memory) const noexcept { av_free(memory); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, CodecParametersDeleter>;
using BsfContextPtr = std::unique_ptr<AVBSFContext, BsfContextDeleter>;
using IoContextPtr = std::unique_ptr<AVIOContext, IoContextDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
template <typename T>
using AvMemoryPtr = std::unique_ptr<T, AvMemoryDeleter>;

// Gives the context its own zero-padded copy of the bytes: libavcodec may read past the end
// of extradata and frees it with the context. No bytes: extradata stays null. False when
// memory runs out.
inline bool set_extradata(AVCodecContext& context, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return true;
    auto* copy = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (copy == nullptr) return false;
    std::memcpy(copy, bytes.data(), bytes.size());
    av_freep(&context.extradata);
    context.extradata = copy;
    context.extradata_size = static_cast<int>(bytes.size());
    return true;
}

}  // namespace zorbit::host
