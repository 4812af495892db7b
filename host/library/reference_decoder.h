// SPDX-License-Identifier: BSD-2-Clause
// libavcodec's own decode of a stream: the oracle the plug-in's pictures are compared with.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "host/input/demuxer.h"
#include "host/library/av_owners.h"
#include "host/library/picture.h"

namespace zorbit::host {

struct ReferenceOptions {
    // Any damage libavcodec detects, from missing references too, fails the packet
    // (AV_EF_EXPLODE); by default it conceals what it can.
    bool errors_are_fatal = false;
    // For a look at the frames' properties only: the loop filters, which change samples and
    // nothing else, are skipped.
    bool properties_only = false;
};

// One libavcodec decoder, single-threaded, set up from the file's codec parameters
// (avcodec_parameters_to_context) as libavformat's users set one up, independently of what
// the plug-in receives and of how it sets up its own.
class ReferenceDecoder {
  public:
    // Sees each frame the decoder lets out; the frame is valid only during the call.
    using FrameVisitor = std::function<void(const AVFrame& frame)>;

    // Throws HostError when libavcodec has no decoder for the stream or cannot open it.
    explicit ReferenceDecoder(const StreamDescription& description, ReferenceOptions options = {});
    ReferenceDecoder(const ReferenceDecoder&) = delete;
    ReferenceDecoder& operator=(const ReferenceDecoder&) = delete;

    // Sends the packet and hands every frame the decoder then has ready to `visit`, in output
    // order. False when libavcodec reported an error: the packet refused, or a frame that
    // failed to decode. A refused packet still lets out what the decoder had ready. An empty
    // packet is skipped (libavcodec would take it for the end of the stream).
    bool decode_frames(const Packet& packet, const FrameVisitor& visit);

    // Hands every frame the decoder still holds to `visit`, as at the end of the stream; false
    // as for decode_frames. Call flush() before decoding packets again.
    bool drain_frames(const FrameVisitor& visit);

    // Every picture the packet yields, in output order, each with the packet's timestamp.
    // Packets the decoder rejects yield what it had ready; an empty packet yields none.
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

    // The size the decoder codes pictures at, as it last read it from the stream: for H.264
    // whole macroblocks before cropping. Zero before the first picture's headers.
    FrameSize_t coded_size() const;

    // From now on every picture comes at this size, as the plug-in delivers all pictures at
    // the size it announced first: pictures of another size are scaled with the conversion
    // flags. By default each picture keeps its own size.
    void set_output_size(int width, int height);

  private:
    enum class Received { Frame, None, Error };
    void start_drain();
    Received receive_one(const FrameVisitor& visit);
    bool receive_all(const FrameVisitor& visit);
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
