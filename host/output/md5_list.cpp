// SPDX-License-Identifier: BSD-2-Clause
// Formats the framemd5 header and lines: stream 0, timestamp as dts and pts, size, MD5 last.
#include "host/output/md5_list.h"

#include <cinttypes>
#include <cstdio>

extern "C" {
#include <libavformat/avformat.h>
}

namespace zorbit::host {

std::string Md5List::header(const PictureView& first) const {
    unsigned version = avformat_version();
    char text[512];
    std::snprintf(text, sizeof text,
                  "#format: frame checksums\n"
                  "#version: 2\n"
                  "#hash: MD5\n"
                  "#software: Lavf%u.%u.%u\n"
                  "#tb 0: %d/%d\n"
                  "#media_type 0: video\n"
                  "#codec_id 0: rawvideo\n"
                  "#dimensions 0: %dx%d\n"
                  "#sar 0: %d/%d\n"
                  "#stream#, dts,        pts, duration,     size, hash\n",
                  AV_VERSION_MAJOR(version), AV_VERSION_MINOR(version), AV_VERSION_MICRO(version),
                  time_base_.num, time_base_.den, first.width, first.height,
                  sample_aspect_ratio_.num, sample_aspect_ratio_.den);
    return text;
}

void Md5List::add(const PictureView& picture) {
    if (!header_written_) {
        out_.write(header(picture));
        header_written_ = true;
    }
    int64_t timestamp = static_cast<int64_t>(picture.timestamp);
    char line[160];
    std::snprintf(line, sizeof line, "0, %10" PRId64 ", %10" PRId64 ", %8" PRId64 ", %8zu, %s\n",
                  timestamp, timestamp, duration_, picture.size(), md5_of(picture).c_str());
    out_.write(line);
}

}  // namespace zorbit::host
