// SPDX-License-Identifier: BSD-2-Clause
// The yardstick: a plain single-threaded send/receive loop, optionally converting with sws_scale.
#pragma once

#include <cstdint>
#include <vector>

#include "host/input/demuxer.h"
#include "host/library/av_owners.h"
#include "host/library/picture.h"

namespace zorbit::bench {

class PlainDecoder {
  public:
    enum class Output { DecodeOnly, ConvertToYuv420p };

    // Throws host::HostError when libavcodec cannot open a decoder for the stream.
    PlainDecoder(const host::StreamDescription& description, Output output);
    PlainDecoder(const PlainDecoder&) = delete;
    PlainDecoder& operator=(const PlainDecoder&) = delete;

    // The packet's bytes as they are, without a buffer reference, as the
    // plug-in must hand them over: libavcodec copies them into padded memory.
    void decode(const host::Packet& packet);
    uint64_t pictures() const { return pictures_; }

  private:
    void convert(const AVFrame& frame);

    Output output_;
    host::CodecContextPtr context_;
    host::FramePtr frame_;
    host::PacketPtr packet_;
    host::SwsContextPtr scaler_;  // built for the first picture
    host::ConvertedPlanes layout_;
    std::vector<uint8_t> planes_[3];
    uint64_t pictures_ = 0;
};

}  // namespace zorbit::bench
