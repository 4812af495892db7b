// SPDX-License-Identifier: BSD-2-Clause
// A PNG contact sheet of evenly spaced pictures of a stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/library/picture.h"
#include "host/output/output_file.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace zorbit::host {

// Takes pictures as they come, without knowing how many will: it keeps a thumbnail of
// every k-th, doubling k whenever more than twice the wanted count are kept, so memory
// stays bounded and the kept ones always span the whole stream. Every thumbnail fits in a
// square of `box` pixels, in the shape the pictures are shown in (their sample aspect ratio
// applied), however extreme; the first picture sets the cell that the others are fitted in.
class ContactSheet {
  public:
    explicit ContactSheet(int count = 12, int columns = 4, int box = 160);

    // `sample_aspect_ratio` 0 (unknown) counts as square pixels. Throws HostError for a
    // picture that libswscale cannot shrink into its thumbnail.
    void add(const PictureView& picture, AVRational sample_aspect_ratio = {1, 1});
    // Encodes the sheet of up to `count` evenly spaced pictures as PNG with libavcodec.
    // Throws HostError when there were no pictures or the file cannot be written.
    void write(OutputFile& file) const;
    // The PNG bytes alone.
    std::vector<uint8_t> encode() const;

  private:
    struct Thumbnail {
        uint64_t index;
        std::vector<uint8_t> rgb;  // cell_width_ x cell_height_, RGB24
    };

    int count_;
    int columns_;
    int box_;
    int cell_width_ = 0;
    int cell_height_ = 0;
    uint64_t seen_ = 0;
    uint64_t step_ = 1;
    std::vector<Thumbnail> kept_;
};

}  // namespace zorbit::host
