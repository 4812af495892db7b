// SPDX-License-Identifier: BSD-2-Clause
// What libavcodec's first decoded picture says of interlacing, range and chroma siting.
#pragma once

#include <memory>
#include <optional>

#include "host/input/demuxer.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/pixfmt.h>
}

namespace zorbit::host {

class ReferenceDecoder;

// The ffmpeg command fills its YUV4MPEG2 header from the first decoded picture, not from
// the stream's parameters: VP8's range is known only there, and an H.264 stream's field order
// can say the other field first.
struct PictureFacts {
    AVFieldOrder field_order = AV_FIELD_UNKNOWN;  // TB or BT when interlaced, else PROGRESSIVE
    AVColorRange color_range = AVCOL_RANGE_UNSPECIFIED;
    AVChromaLocation chroma_location = AVCHROMA_LOC_UNSPECIFIED;
};

// Decodes the packets it is fed with libavcodec until the first picture comes, a few dozen
// packets at most; each packet is drained at once, so that the first picture comes out of its
// own packet rather than after the decoder's delay, and each picture is decoded only once.
// Fed each packet before the plug-in, it has the facts by the time the plug-in delivers its
// first picture, whatever the input (a pipe too). Streams whose parameters already say what
// the first picture will (AV1, VP9, progressive H.264, HEVC without picture timing SEI) need
// no decoding at all.
class FirstPictureWatch {
  public:
    // A stream libavcodec cannot decode gives no facts.
    explicit FirstPictureWatch(const StreamDescription& description);
    ~FirstPictureWatch();
    FirstPictureWatch(const FirstPictureWatch&) = delete;
    FirstPictureWatch& operator=(const FirstPictureWatch&) = delete;

    void feed(const Packet& packet);
    // None before the first picture, and when none came.
    const std::optional<PictureFacts>& facts() const { return facts_; }

  private:
    std::unique_ptr<ReferenceDecoder> decoder_;  // null once done
    int packets_ = 0;
    PictureFacts stream_facts_;  // what the stream's parameters say, progressive
    int hevc_length_size_ = -1;  // HEVC packets read for picture timing SEI when 0 or more
    std::optional<PictureFacts> facts_;
};

}  // namespace zorbit::host
