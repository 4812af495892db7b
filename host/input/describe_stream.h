// SPDX-License-Identifier: BSD-2-Clause
// The plug-in's description of a stream that libavformat has opened.
#pragma once

#include "host/input/demuxer.h"
#include "host/input/stream_names.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace zorbit::host {

// An avcC record (ISO/IEC 14496-15) starts with configurationVersion 1; Annex B with 0.
bool is_avcc(const AVCodecParameters& parameters);

// A copy of its own; throws HostError when memory runs out.
CodecParametersPtr copy_parameters(const AVCodecParameters& parameters);

// Stream `index` of `format`, after avformat_find_stream_info. `container_extradata`: the
// container held the stream's extradata before probing. H.264 extradata that libavformat
// found only while probing comes from the packets themselves and is not codec-private in the
// plug-in's sense; avcC is left out too, for the Annex B filter to convert.
// Named by stream_names, with the plug-in's word where given.
StreamDescription describe_stream(AVFormatContext& format, int index, bool container_extradata,
                                  const PluginDecodes& decodes);

// Names the described stream again, by stream_names.
void name_stream(StreamDescription& description, const PluginDecodes& decodes);

}  // namespace zorbit::host
