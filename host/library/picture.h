// SPDX-License-Identifier: BSD-2-Clause
// A decoded picture as the host keeps it (tight YUV 4:2:0 planes and a timestamp), and as it
// lies where the plug-in or the host put it.
#pragma once

#include <cstddef>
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

// A picture's YUV 4:2:0 planes where they lie, at their strides: the plug-in's own planes, the
// host's, or a Picture's. Valid only as long as the planes are; rows may overlap (the host's
// chroma rows at odd widths).
struct PictureView {
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    int luma_stride = 0;
    int chroma_stride = 0;
    int width = 0;
    int height = 0;
    uint64_t timestamp = 0;

    PictureView() = default;
    PictureView(const uint8_t* y, const uint8_t* u, const uint8_t* v, int luma_stride,
                int chroma_stride, int width, int height, uint64_t timestamp)
        : y(y),
          u(u),
          v(v),
          luma_stride(luma_stride),
          chroma_stride(chroma_stride),
          width(width),
          height(height),
          timestamp(timestamp) {}
    // A tight Picture is a view of its own planes.
    PictureView(const Picture& picture)  // NOLINT(google-explicit-constructor)
        : PictureView(picture.y(), picture.u(), picture.v(), picture.width, picture.chroma_width(),
                      picture.width, picture.height, picture.timestamp) {}

    int chroma_width() const { return (width + 1) / 2; }
    int chroma_height() const { return (height + 1) / 2; }
    // The bytes of the picture packed tight: Y, U, then V.
    size_t size() const {
        return size_t(width) * size_t(height) + 2 * size_t(chroma_width()) * chroma_height();
    }
    // Calls row(data, length) for each row of Y, then of U, then of V: the tight picture's
    // bytes in order.
    template <typename Row>
    void for_each_row(Row row) const {
        const uint8_t* planes[3] = {y, u, v};
        const int strides[3] = {luma_stride, chroma_stride, chroma_stride};
        const int widths[3] = {width, chroma_width(), chroma_width()};
        const int rows[3] = {height, chroma_height(), chroma_height()};
        for (int plane = 0; plane < 3; ++plane) {
            for (int r = 0; r < rows[plane]; ++r)
                row(planes[plane] + static_cast<ptrdiff_t>(r) * strides[plane],
                    static_cast<size_t>(widths[plane]));
        }
    }
};

// Lower-case hex MD5 of the tight picture, as Picture::md5.
std::string md5_of(const PictureView& picture);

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
Picture copy_picture(const PictureView& view);
Picture copy_picture(const uint8_t* y, const uint8_t* u, const uint8_t* v, int luma_stride,
                     int chroma_stride, int width, int height, uint64_t timestamp);

}  // namespace zorbit::host
