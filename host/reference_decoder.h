// libavcodec's own decode of a stream: the oracle the plug-in's pictures are compared with.
#pragma once

#include <optional>
#include <vector>

#include "host/av_owners.h"
#include "host/demuxer.h"
#include "host/picture.h"

namespace zorbit::host {

// One libavcodec decoder, single-threaded, set up from the description as the plug-in's rules
// for the codec set its own up.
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

    // One picture of the drain, as the plug-in gives one for each empty packet: the first
    // call tells the decoder that the stream has ended. Empty when nothing is left. Call
    // flush() before decoding packets again.
    std::optional<Picture> drain_one(uint64_t timestamp);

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
    bool draining_ = false;
};

}  // namespace zorbit::host
