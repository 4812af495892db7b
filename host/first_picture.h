// What libavcodec's first decoded picture says of interlacing, range and chroma siting.
#pragma once

#include <optional>

#include "host/demuxer.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/pixfmt.h>
}

namespace zorbit::host {

// The ffmpeg command fills its YUV4MPEG2 header from the first decoded picture, not from
// the stream's parameters: VP8's range is known only there, and an H.264 stream's field order
// can say the other field first.
struct PictureFacts {
    AVFieldOrder field_order = AV_FIELD_UNKNOWN;  // TB or BT when interlaced, else PROGRESSIVE
    AVColorRange color_range = AVCOL_RANGE_UNSPECIFIED;
    AVChromaLocation chroma_location = AVCHROMA_LOC_UNSPECIFIED;
};

// Decodes `demuxer`'s packets from where it stands with libavcodec until a picture comes (a
// few dozen packets at most). None when no picture comes or libavcodec cannot decode.
std::optional<PictureFacts> first_picture_facts(Demuxer& demuxer);

}  // namespace zorbit::host
