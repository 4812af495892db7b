// Chooses the container kind, FourCC and object type that describe a stream to a plug-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace zorbit::host {

struct StreamNames {
    std::string container_kind;
    std::string fourcc;
    int32_t object_type = 0;
};

// The container kind of a libavformat format name ("mov,mp4,...", "avi", "asf", "mpegts", ...):
// "MP4 FILE", "AVI FILE", "MPEG FILE", or "" for containers the plug-in has no kind for.
std::string container_kind_of_format(const std::string& format_name);

// The names for a stream. MP4 and QuickTime files keep their own FourCC where it is one of
// the codec's "MP4 FILE" names (so "avc3" stays "avc3"); other containers of a kind with a
// name for the codec send that name; containers without one (Matroska, WebM, raw streams)
// send the codec's name in the kind that has one. A codec the host has no names for keeps
// its container kind and its own tag (or libavcodec's codec name).
StreamNames stream_names(const std::string& format_name, AVCodecID codec_id, uint32_t codec_tag);

// Every description stream_names can give for a codec it has names for, with that codec, for
// checking that each selects it.
struct NamedCodec {
    AVCodecID codec_id;
    StreamNames names;
};
std::vector<NamedCodec> every_stream_name();

}  // namespace zorbit::host
