// A decoded picture as the host keeps it: tight YUV 4:2:0 planes and a timestamp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorbit::host {

struct Picture {
    int width = 0;
    int height = 0;
    // Y, then U, then V, tightly packed; each chroma plane (width+1)/2 x (height+1)/2.
    std::vector<uint8_t> planes;
    uint64_t timestamp = 0;

    int chroma_width() const { return (width + 1) / 2; }
    int chroma_height() const { return (height + 1) / 2; }
    size_t luma_size() const { return static_cast<size_t>(width) * height; }
    size_t chroma_size() const { return static_cast<size_t>(chroma_width()) * chroma_height(); }
    const uint8_t* y() const { return planes.data(); }
    const uint8_t* u() const { return planes.data() + luma_size(); }
    const uint8_t* v() const { return planes.data() + luma_size() + chroma_size(); }

    // Lower-case hex MD5 of the three planes, as in FFmpeg's framemd5 of rawvideo.
    std::string md5() const;

    // Same size and samples; the timestamps are not compared.
    bool operator==(const Picture& other) const {
        return width == other.width && height == other.height && planes == other.planes;
    }
};

// Copies strided planes into a tight Picture.
Picture copy_picture(const uint8_t* y, const uint8_t* u, const uint8_t* v, int luma_stride,
                     int chroma_stride, int width, int height, uint64_t timestamp);

}  // namespace zorbit::host
