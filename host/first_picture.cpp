// libavcodec's first picture of a stream, for the facts the frame carries.
#include "host/first_picture.h"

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

// Codecs without interlaced pictures: their range, once libavformat's probing has read it,
// is every picture's, and so is their siting.
bool always_progressive(AVCodecID codec) {
    return codec == AV_CODEC_ID_AV1 || codec == AV_CODEC_ID_VP9;
}

}  // namespace

FirstPictureWatch::FirstPictureWatch(const StreamDescription& description) {
    if (always_progressive(description.codec_id) &&
        description.color_range != AVCOL_RANGE_UNSPECIFIED) {
        facts_ = PictureFacts{AV_FIELD_PROGRESSIVE, description.color_range,
                              description.chroma_location};
        return;
    }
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
