// SPDX-License-Identifier: BSD-2-Clause
// Chooses the container kind, FourCC and object type that describe a stream to a plug-in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zorbit/codec_plugin.h"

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

// The loaded plug-in's word on a description: whether its probe answers 10 for it.
using PluginDecodes = std::function<bool(const StreamNames& names)>;

// The names for a stream, as a host that knows its files names it. MP4 and QuickTime files keep
// their own FourCC where it is one of the codec's "MP4 FILE" names (so "avc3" stays "avc3").
// AVI and ASF files keep theirs where the plug-in decodes it ("XVID", "DIV3"); Matroska tracks
// that carry one (V_MS/VFW/FOURCC, V_QUICKTIME) too, under the kind of libavformat's table
// (RIFF, then MOV) that gives it to the codec. Otherwise a container of a kind with a host name
// for the codec sends that name; containers without one (Matroska, WebM, raw streams) send the
// codec's name in the kind that has one. A codec the host has no names for keeps its own tag (or
// libavcodec's codec name), in its container's kind or else in its tag's. Without `decodes`, no
// file's own FourCC goes but MP4's: the host names alone.
StreamNames stream_names(const std::string& format_name, AVCodecID codec_id, uint32_t codec_tag,
                         const PluginDecodes& decodes = nullptr);

// The plug-in's probe as PluginDecodes.
PluginDecodes decodes_of(const CodecPlugin_t& plugin);

// Every description stream_names can give for a codec it has names for, with that codec, for
// checking that each selects it.
struct NamedCodec {
    AVCodecID codec_id;
    StreamNames names;
};
std::vector<NamedCodec> every_stream_name();

}  // namespace zorbit::host
