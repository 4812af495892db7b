// Chooses the container kind, FourCC and object type that make the plug-in pick a stream's decoder.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace zorbit::host {

struct StreamNames {
    std::string container_kind;
    std::string fourcc;
    int32_t object_type = 0;
};

// The container kind of a libavformat format name ("mov,mp4,...", "avi", "mpegts", ...):
// "MP4 FILE", "AVI FILE", "MPEG FILE", or "" for containers the plug-in has no name for.
std::string container_kind_of_format(const std::string& format_name);

// The names for a stream: its own container kind with that kind's name for the codec when
// the kind has one, else the kind and name that select the same decoder (so H.264 in
// Matroska or in a transport stream goes as "MP4 FILE"/"avc1"). A codec the plug-in has no
// name for keeps its container kind and its own tag (or libavcodec's codec name).
StreamNames stream_names(const std::string& format_name, AVCodecID codec_id, uint32_t codec_tag);

}  // namespace zorbit::host
