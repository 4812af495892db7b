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

// The planes a host hands out through get_output_planes, as the plug-in's header lays them out:
// Y at stride width, U and V at stride width / 2 (rounded down), each chroma plane of
// (height + 1) / 2 rows whose last row holds (width + 1) / 2 samples. At width 1 the chroma
// stride is 0 and every row lands on the same sample.
struct ConvertedPlanes {
    int luma_stride = 0;
    int chroma_stride = 0;
    size_t luma_size = 0;
    size_t chroma_size = 0;  // of U, and of V
};
ConvertedPlanes converted_planes(int width, int height);

// Copies strided planes into a tight Picture.
Picture copy_picture(const uint8_t* y, const uint8_t* u, const uint8_t* v, int luma_stride,
                     int chroma_stride, int width, int height, uint64_t timestamp);

}  // namespace zorbit::host
