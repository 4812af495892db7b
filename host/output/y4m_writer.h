// SPDX-License-Identifier: BSD-2-Clause
// Writes pictures as a YUV4MPEG2 stream, which every player and the ffmpeg command read.
#pragma once

#include <string>
#include <vector>

#include "host/library/picture.h"
#include "host/output/output_file.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

namespace zorbit::host {

// What the stream header says beside the picture size, from what libavformat and the
// decoder report about the source.
struct Y4mStreamInfo {
    AVRational frame_rate{0, 0};           // 0: written as 25:1
    AVRational sample_aspect_ratio{0, 1};  // 0: unknown
    AVFieldOrder field_order = AV_FIELD_UNKNOWN;
    AVChromaLocation chroma_location = AVCHROMA_LOC_UNSPECIFIED;
    AVColorRange color_range = AVCOL_RANGE_UNSPECIFIED;
};

// The header line of a 4:2:0 stream, field for field as libavformat's yuv4mpegpipe muxer
// writes it.
std::string y4m_header(int width, int height, const Y4mStreamInfo& info);

class Y4mWriter {
  public:
    // `path` "-" writes to standard output; `raw` leaves out the stream header and the FRAME
    // records: bare planes, as ffmpeg writes a .yuv file. Throws HostError when the file
    // cannot be created.
    Y4mWriter(const std::string& path, const Y4mStreamInfo& info, bool raw = false);

    // For hosts that learn it only with the first picture; has effect before the first write.
    void set_sample_aspect_ratio(AVRational sample_aspect_ratio) {
        info_.sample_aspect_ratio = sample_aspect_ratio;
    }
    // What the header will say; has effect before the first write.
    Y4mStreamInfo& info() { return info_; }
    // The first picture fixes the stream header; later ones must have its size. Its rows go
    // out from where they lie.
    void write(const PictureView& picture);
    // Puts the file in place; throws HostError when the data could not be written.
    void close() { file_.commit(); }
    OutputFile& file() { return file_; }

  private:
    OutputFile file_;
    Y4mStreamInfo info_;
    bool raw_;
    int width_ = 0;
    int height_ = 0;
    std::vector<struct iovec> pieces_;  // kept, so that no picture allocates
};

}  // namespace zorbit::host
