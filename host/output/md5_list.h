// SPDX-License-Identifier: BSD-2-Clause
// A per-picture MD5 list in the format of `ffmpeg -f framemd5` on the decoded pictures.
#pragma once

#include <cstdint>
#include <string>

#include "host/library/picture.h"
#include "host/output/output_file.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace zorbit::host {

class Md5List {
  public:
    // Timestamps are in `time_base`; each picture lasts `duration` of it.
    Md5List(OutputFile& out, AVRational time_base, int64_t duration, AVRational sample_aspect_ratio)
        : out_(out),
          time_base_(time_base),
          duration_(duration),
          sample_aspect_ratio_(sample_aspect_ratio) {}

    // For hosts that learn it only with the first picture; has effect before the first add.
    void set_sample_aspect_ratio(AVRational sample_aspect_ratio) {
        sample_aspect_ratio_ = sample_aspect_ratio;
    }
    // The first picture writes the header (its size is in it), then one line per picture.
    void add(const PictureView& picture);

  private:
    std::string header(const PictureView& first) const;

    OutputFile& out_;
    AVRational time_base_;
    int64_t duration_;
    AVRational sample_aspect_ratio_;
    bool header_written_ = false;
};

}  // namespace zorbit::host
