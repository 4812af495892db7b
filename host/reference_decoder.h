// libavcodec's own decode of a stream: the oracle the plug-in's pictures are compared with.
#pragma once

#include <vector>

#include "host/av_owners.h"
#include "host/demuxer.h"
#include "host/picture.h"

namespace zorbit::host {

// The plug-in converts pictures that are not planar YUV 4:2:0 with these libswscale flags;
// the oracle must use the same ones to be comparable bit for bit.
inline constexpr int kConversionFlags = SWS_BICUBIC;

// One libavcodec decoder, single-threaded, set up from the description alone: the codec
// private bytes as extradata and the container's picture size, as the plug-in gets them.
class ReferenceDecoder {
  public:
    // Throws HostError when libavcodec has no decoder for the stream or cannot open it.
    explicit ReferenceDecoder(const StreamDescription& description);
    ReferenceDecoder(const ReferenceDecoder&) = delete;
    ReferenceDecoder& operator=(const ReferenceDecoder&) = delete;

    // Every picture the packet yields, in output order, each with the packet's timestamp.
    // Packets the decoder rejects yield none; an empty packet is skipped (libavcodec would
    // take it for the end of the stream).
    std::vector<Picture> decode(const Packet& packet);

    // The pictures the decoder still holds, as at the end of the stream. The decoder can
    // take packets again afterwards.
    std::vector<Picture> drain();

    // Drops everything the decoder holds (avcodec_flush_buffers).
    void flush();

    // From now on every picture comes at this size, as the plug-in delivers all pictures at
    // the size it announced first: pictures of another size are scaled with the conversion
    // flags. By default each picture keeps its own size.
    void set_output_size(int width, int height);

  private:
    std::vector<Picture> receive_all(uint64_t timestamp);
    Picture to_picture(const AVFrame* frame, uint64_t timestamp);

    CodecContextPtr context_;
    FramePtr frame_;
    PacketPtr packet_;
    SwsContextPtr converter_;
    int output_width_ = 0;
    int output_height_ = 0;
};

}  // namespace zorbit::host
