// SPDX-License-Identifier: BSD-2-Clause
// Names, sizes, rates and codec-private bytes of a libavformat stream, as the plug-in takes them.
#include "host/input/describe_stream.h"

#include <utility>

#include "host/input/stream_names.h"
#include "host/library/host_error.h"

namespace zorbit::host {

bool is_avcc(const AVCodecParameters& parameters) {
    return parameters.codec_id == AV_CODEC_ID_H264 && parameters.extradata_size > 0 &&
           parameters.extradata[0] == 1;
}

CodecParametersPtr copy_parameters(const AVCodecParameters& parameters) {
    CodecParametersPtr copy(avcodec_parameters_alloc());
    if (copy == nullptr || avcodec_parameters_copy(copy.get(), &parameters) < 0)
        throw HostError("out of memory describing a stream");
    return copy;
}

void name_stream(StreamDescription& description, const PluginDecodes& decodes) {
    const uint32_t tag = description.parameters ? description.parameters->codec_tag : 0;
    StreamNames names = stream_names(description.format_name, description.codec_id, tag, decodes);
    description.container_kind = names.container_kind;
    description.fourcc = names.fourcc;
    description.object_type = names.object_type;
}

StreamDescription describe_stream(AVFormatContext& format, int index, bool container_extradata,
                                  const PluginDecodes& decodes) {
    AVStream* stream = format.streams[index];
    const AVCodecParameters* parameters = stream->codecpar;
    StreamDescription d;
    d.format_name = format.iformat->name;
    if (parameters->width > 0 && parameters->height > 0) {
        d.frame_size = FrameSize_t{parameters->height, parameters->width};
    }
    d.codec_id = parameters->codec_id;
    d.time_base = stream->time_base;
    // The ffmpeg command's own guess, so that a 3:2 pulldown stream gets 30000:1001.
    AVRational rate = av_guess_frame_rate(&format, stream, nullptr);
    if (rate.num > 0 && rate.den > 0) {
        d.frame_rate = rate;
        d.frames_per_second = av_q2d(rate);
    }
    d.sample_aspect_ratio = av_guess_sample_aspect_ratio(&format, stream, nullptr);
    d.field_order = parameters->field_order;
    d.chroma_location = parameters->chroma_location;
    d.color_range = parameters->color_range;
    d.pixel_format = static_cast<AVPixelFormat>(parameters->format);
    // Annex B parameter sets (an AVI's, say) go as they are, since the packets may carry
    // none of their own.
    bool passed = parameters->codec_id != AV_CODEC_ID_H264 || container_extradata;
    if (passed && !is_avcc(*parameters) && parameters->extradata_size > 0) {
        d.codec_private.assign(parameters->extradata,
                               parameters->extradata + parameters->extradata_size);
    }
    // The reference decoder is set up from everything else libavformat read, but not from
    // parameter sets it found by reading ahead in the packets: those the plug-in is not given.
    CodecParametersPtr reference = copy_parameters(*parameters);
    if (!passed) {
        av_freep(&reference->extradata);
        reference->extradata_size = 0;
    }
    d.parameters = std::move(reference);
    name_stream(d, decodes);
    return d;
}

}  // namespace zorbit::host
