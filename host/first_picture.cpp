// libavcodec's first picture of a stream, for the facts the frame carries.
#include "host/first_picture.h"

#include "host/reference_decoder.h"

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

}  // namespace

std::optional<PictureFacts> first_picture_facts(Demuxer& demuxer) {
    try {
        ReferenceDecoder decoder(demuxer.description());
        std::optional<PictureFacts> facts;
        auto visit = [&](const AVFrame& frame) {
            if (!facts) facts = facts_of(frame);
        };
        Packet packet;
        for (int i = 0; i < kMostPackets && !facts && demuxer.read_packet(packet); ++i) {
            decoder.decode_frames(packet, visit);
        }
        if (!facts) decoder.drain_frames(visit);
        return facts;
    } catch (const std::exception&) {
        return std::nullopt;  // the header keeps the stream's parameters
    }
}

}  // namespace zorbit::host
