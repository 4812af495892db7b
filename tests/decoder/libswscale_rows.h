// SPDX-License-Identifier: BSD-2-Clause
// libswscale's own conversion of a picture, through sws_scale alone, for the conversion tests to
// hold the plug-in's against and to read libswscale's arithmetic from.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace zorbit::testing {

// Three planes at one stride, 64 samples wider than a row, with two rows to spare: room for
// whatever libswscale writes past a row.
struct RoomyRows {
    int stride = 0;
    std::vector<uint8_t> planes[3];
    const uint8_t* row(int plane, int row) const {
        return planes[plane].data() + size_t(row) * size_t(stride);
    }
};

// Planes `from` at `from_strides` of `format`, width x height, converted into planar `to` at
// to_width x to_height, bicubic as the plug-in converts, in planes first filled with `fill` so
// that what libswscale leaves alone shows.
inline RoomyRows libswscale_rows(AVPixelFormat format, const uint8_t* const from[],
                                 const int from_strides[], int width, int height, AVPixelFormat to,
                                 int to_width, int to_height, uint8_t fill = 0) {
    RoomyRows rows;
    rows.stride = (to_width + 64) * (av_pix_fmt_desc_get(to)->comp[0].depth > 8 ? 2 : 1);
    for (std::vector<uint8_t>& plane : rows.planes)
        plane.assign(size_t(rows.stride) * size_t(to_height + 2), fill);
    SwsContext* context = sws_getContext(width, height, format, to_width, to_height, to,
                                         SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (context == nullptr) {
        ADD_FAILURE() << "libswscale refused the conversion";
        return rows;
    }
    uint8_t* const planes[4] = {rows.planes[0].data(), rows.planes[1].data(), rows.planes[2].data(),
                                nullptr};
    const int strides[4] = {rows.stride, rows.stride, rows.stride, 0};
    EXPECT_EQ(sws_scale(context, from, from_strides, 0, height, planes, strides), to_height);
    sws_freeContext(context);
    return rows;
}

// `frame` converted into YUV 4:2:0 at width x height.
inline RoomyRows libswscale_rows(const AVFrame& frame, int width, int height) {
    return libswscale_rows(AVPixelFormat(frame.format), frame.data, frame.linesize, frame.width,
                           frame.height, AV_PIX_FMT_YUV420P, width, height);
}

}  // namespace zorbit::testing
