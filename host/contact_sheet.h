// A PNG contact sheet of evenly spaced pictures of a stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/picture.h"

namespace zorbit::host {

// Takes pictures as they come, without knowing how many will: it keeps a thumbnail of
// every k-th, doubling k whenever more than twice the wanted count are kept, so memory
// stays bounded and the kept ones always span the whole stream.
class ContactSheet {
  public:
    explicit ContactSheet(int count = 12, int columns = 4, int thumbnail_width = 160);

    void add(const Picture& picture);
    // Encodes the sheet of up to `count` evenly spaced pictures as PNG with libavcodec.
    // Throws HostError when there were no pictures or the file cannot be written.
    void write(const std::string& path) const;
    // The PNG bytes alone.
    std::vector<uint8_t> encode() const;

  private:
    struct Thumbnail {
        uint64_t index;
        std::vector<uint8_t> rgb;  // thumbnail_width_ x thumbnail_height_, RGB24
    };

    int count_;
    int columns_;
    int thumbnail_width_;
    int thumbnail_height_ = 0;
    uint64_t seen_ = 0;
    uint64_t step_ = 1;
    std::vector<Thumbnail> kept_;
};

}  // namespace zorbit::host
