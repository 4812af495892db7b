// SPDX-License-Identifier: BSD-2-Clause
// Copying strided planes into a Picture, and its MD5.
#include "host/library/picture.h"

#include <cstring>
#include <memory>
#include <new>

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

namespace zorbit::host {
namespace {

void copy_plane(uint8_t* destination, const uint8_t* source, int stride, int width, int rows) {
    for (int row = 0; row < rows; ++row) {
        std::memcpy(destination + static_cast<size_t>(row) * width,
                    source + static_cast<ptrdiff_t>(row) * stride, static_cast<size_t>(width));
    }
}

}  // namespace

std::string Picture::md5() const {
    return md5_of(*this);
}

std::string md5_of(const PictureView& picture) {
    // On the rows where they lie: the same digest as of the tight copy, without the copy.
    std::unique_ptr<AVMD5, decltype(&av_free)> md5(av_md5_alloc(), &av_free);
    if (md5 == nullptr) throw std::bad_alloc();
    av_md5_init(md5.get());
    picture.for_each_row(
        [&](const uint8_t* row, size_t length) { av_md5_update(md5.get(), row, length); });
    uint8_t digest[16];
    av_md5_final(md5.get(), digest);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

ConvertedPlanes converted_planes(int width, int height) {
    ConvertedPlanes planes;
    if (width <= 0 || height <= 0) return planes;
    const size_t chroma_rows = (size_t(height) + 1) / 2;
    planes.luma_stride = width;
    planes.chroma_stride = width / 2;
    planes.luma_size = size_t(width) * size_t(height);
    planes.chroma_size = size_t(planes.chroma_stride) * (chroma_rows - 1) + (size_t(width) + 1) / 2;
    return planes;
}

Picture copy_picture(const PictureView& view) {
    return copy_picture(view.y, view.u, view.v, view.luma_stride, view.chroma_stride, view.width,
                        view.height, view.timestamp);
}

Picture copy_picture(const uint8_t* y, const uint8_t* u, const uint8_t* v, int luma_stride,
                     int chroma_stride, int width, int height, uint64_t timestamp) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.timestamp = timestamp;
    picture.planes.resize(picture.luma_size() + 2 * picture.chroma_size());
    uint8_t* out = picture.planes.data();
    copy_plane(out, y, luma_stride, width, height);
    out += picture.luma_size();
    copy_plane(out, u, chroma_stride, picture.chroma_width(), picture.chroma_height());
    out += picture.chroma_size();
    copy_plane(out, v, chroma_stride, picture.chroma_width(), picture.chroma_height());
    return picture;
}

}  // namespace zorbit::host
