// SPDX-License-Identifier: BSD-2-Clause
// libavcodec's first picture of a stream, for the facts the frame carries.
#include "host/first_picture.h"

#include "host/input/hevc_timing.h"
#include "host/library/reference_decoder.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace zorbit::host {
namespace {

// Decoders hold back a few pictures at most; this many packets without one means none comes.
constexpr int kMostPackets = 64;

PictureFacts facts_of(const AVFrame& frame) {
#ifdef AV_FRAME_FLAG_INTERLACED
    bool interlaced = (frame.flags & AV_FRAME_FLAG_INTERLACED) != 0;
    bool top_first = (frame.flags & AV_FRAME_FLAG_TOP_FIELD_FIRST) != 0;
#else
    bool interlaced = frame.interlaced_frame != 0;
    bool top_first = frame.top_field_first != 0;
#endif
    // As ffmpeg sets its encoder's field order from the frame (TT and BB are MJPEG's only).
    AVFieldOrder order = !interlaced ? AV_FIELD_PROGRESSIVE : top_first ? AV_FIELD_TB : AV_FIELD_BT;
    return {order, frame.color_range, frame.chroma_location};
}

// Where libavformat's probing already says what the first picture will: AV1 and VP9 have no
// interlaced pictures, and their range, once probing has read it, is every picture's, as is
// their siting. An H.264 stream that probing found progressive has progressive pictures
// (interlaced ones, MBAFF too, show in the stream's field order), with the SPS's range and
// siting. HEVC's stream says progressive for field pictures, which only picture timing SEI
// tells, so HEVC's packets are read for it; VP8's range is in its pictures only.
bool stream_tells_all(const StreamDescription& stream) {
    switch (stream.codec_id) {
        case AV_CODEC_ID_AV1:
        case AV_CODEC_ID_VP9:
            return stream.color_range != AVCOL_RANGE_UNSPECIFIED;
        case AV_CODEC_ID_H264:
            return stream.field_order == AV_FIELD_PROGRESSIVE;
        default:
            return false;
    }
}

}  // namespace

FirstPictureWatch::FirstPictureWatch(const StreamDescription& description)
    : stream_facts_{AV_FIELD_PROGRESSIVE, description.color_range, description.chroma_location} {
    if (stream_tells_all(description)) {
        facts_ = stream_facts_;
        return;
    }
    // libavcodec's HEVC pictures are fields only where picture timing SEI says so; range and
    // siting come from the SPS, as the stream's do.
    if (description.codec_id == AV_CODEC_ID_HEVC &&
        description.color_range != AVCOL_RANGE_UNSPECIFIED)
        hevc_length_size_ = hevc_length_size(description.codec_private);
    try {
        decoder_ = std::make_unique<ReferenceDecoder>(description,
                                                      ReferenceOptions{.properties_only = true});
    } catch (const std::exception&) {
        decoder_.reset();  // the header keeps the stream's parameters
    }
}

FirstPictureWatch::~FirstPictureWatch() = default;

void FirstPictureWatch::feed(const Packet& packet) {
    if (decoder_ == nullptr) return;
    if (hevc_length_size_ >= 0) {
        HevcPacketTiming timing =
            read_hevc_timing(packet.data.data(), packet.data.size(), hevc_length_size_);
        if (timing.has_picture && !timing.has_picture_timing) {
            facts_ = stream_facts_;
            decoder_.reset();
            return;
        }
        if (timing.has_picture) hevc_length_size_ = -1;  // decoded from here on
    }
    auto visit = [&](const AVFrame& frame) {
        if (!facts_) facts_ = facts_of(frame);
    };
    try {
        decoder_->decode_frames(packet, visit);
        // The packet's own picture, without waiting for the ones that follow; a packet that
        // holds none (parameter sets alone) leaves the decoder as it was, once flushed.
        if (!facts_) decoder_->drain_frames(visit);
        if (!facts_) decoder_->flush();
    } catch (const std::exception&) {
        decoder_.reset();
        return;
    }
    if (facts_ || ++packets_ >= kMostPackets) decoder_.reset();
}

}  // namespace zorbit::host
