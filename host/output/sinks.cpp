// SPDX-License-Identifier: BSD-2-Clause
// The sinks of zorbit-decode, made from the options and fed every delivered picture.
#include "host/output/sinks.h"

#include <algorithm>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
}

namespace zorbit::host {
namespace {

AVRational rational_aspect(double sample_aspect_ratio) {
    return sample_aspect_ratio > 0.0 ? av_d2q(sample_aspect_ratio, 65535) : AVRational{0, 1};
}

Y4mStreamInfo y4m_info(const StreamDescription& d, const std::optional<PictureFacts>& first) {
    // The plug-in converts every other format into limited-range 4:2:0, as libswscale
    // does for the ffmpeg command.
    bool converted = d.pixel_format != AV_PIX_FMT_NONE && d.pixel_format != AV_PIX_FMT_YUV420P;
    Y4mStreamInfo info{.frame_rate = d.frame_rate,
                       .sample_aspect_ratio = d.sample_aspect_ratio,
                       .field_order = d.field_order,
                       .chroma_location = d.chroma_location,
                       .color_range = converted ? AVCOL_RANGE_MPEG : d.color_range};
    // FFmpeg 8 and later's scaler leaves the siting of what it converts unset, and so does
    // the ffmpeg command's header (420jpeg); earlier ones passed the source's on.
    if (converted && avutil_version() >> 16 >= 60) info.chroma_location = AVCHROMA_LOC_UNSPECIFIED;
    // As the ffmpeg command: the picture's interlacing wins over the stream's; its range
    // and siting stand in where the stream's are unknown or disagree with it.
    if (first) {
        info.field_order = first->field_order;
        if (!converted && first->color_range != AVCOL_RANGE_UNSPECIFIED)
            info.color_range = first->color_range;
        if (!converted && info.chroma_location == AVCHROMA_LOC_UNSPECIFIED)
            info.chroma_location = first->chroma_location;
    }
    return info;
}

}  // namespace

Sinks::Sinks(const DecodeOptions& options, const StreamDescription& description)
    : sample_aspect_ratio(description.sample_aspect_ratio), description(description) {
    if (!options.output.empty())
        y4m = std::make_unique<Y4mWriter>(options.output, y4m_info(description, std::nullopt),
                                          raw_yuv_output(options));
    if (options.md5) {
        md5_file = std::make_unique<OutputFile>(*options.md5);
        int64_t duration =
            description.frame_rate.num > 0
                ? av_rescale_q(1, av_inv_q(description.frame_rate), description.time_base)
                : 1;
        md5.emplace(*md5_file, description.time_base, std::max<int64_t>(duration, 1),
                    sample_aspect_ratio);
    }
    if (!options.sheet.empty()) {
        sheet_file = std::make_unique<OutputFile>(options.sheet);
        sheet.emplace();
    }
}

void Sinks::take_format(const VideoFormat& format) {
    if (sample_aspect_ratio.num > 0) return;
    sample_aspect_ratio = rational_aspect(format.sample_aspect_ratio);
    if (y4m) y4m->set_sample_aspect_ratio(sample_aspect_ratio);
    if (md5) md5->set_sample_aspect_ratio(sample_aspect_ratio);
}

void Sinks::take_first_picture(const std::optional<PictureFacts>& first) {
    if (!y4m) return;
    AVRational aspect = y4m->info().sample_aspect_ratio;
    y4m->info() = y4m_info(description, first);
    y4m->info().sample_aspect_ratio = aspect;  // take_format's, when the stream had none
}

void Sinks::add(const PictureView& picture) {
    if (y4m) y4m->write(picture);
    if (md5) md5->add(picture);
    if (sheet) sheet->add(picture, sample_aspect_ratio);
}

void Sinks::commit() {
    if (y4m) y4m->close();
    if (md5_file) md5_file->commit();
    if (sheet) sheet->write(*sheet_file);
}

std::vector<std::string> Sinks::discard() {
    std::vector<std::string> removed;
    for (OutputFile* file : {y4m ? &y4m->file() : nullptr, md5_file.get(), sheet_file.get()}) {
        if (file != nullptr && file->discard()) removed.push_back(file->name());
    }
    return removed;
}

}  // namespace zorbit::host
