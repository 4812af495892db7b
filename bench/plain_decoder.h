// The yardstick: a plain single-threaded send/receive loop, optionally converting with sws_scale.
#pragma once

#include <cstdint>
#include <vector>

#include "host/demuxer.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace zorbit::bench {

class PlainDecoder {
  public:
    enum class Output { DecodeOnly, ConvertToYuv420p };

    // Throws host::HostError when libavcodec cannot open a decoder for the stream.
    PlainDecoder(const host::StreamDescription& description, Output output);
    ~PlainDecoder();
    PlainDecoder(const PlainDecoder&) = delete;
    PlainDecoder& operator=(const PlainDecoder&) = delete;

    // The packet's bytes as they are, without a buffer reference, as the
    // plug-in must hand them over: libavcodec copies them into padded memory.
    void decode(const host::Packet& packet);
    uint64_t pictures() const { return pictures_; }

  private:
    void convert(const AVFrame& frame);

    Output output_;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;  // built for the first picture
    std::vector<uint8_t> planes_[3];
    uint64_t pictures_ = 0;
};

}  // namespace zorbit::bench
