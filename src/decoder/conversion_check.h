// SPDX-License-Identifier: BSD-2-Clause
// What the fast conversions share: libswscale's own output for a picture, laid out row by row, to
// prove a fast path against before it is used.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/library.h"
#include "decoder/vector_level.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace zorbit {

// Planes of YUV 4:2:0 at strides roomy enough for whatever libswscale writes past a row.
struct RoomyPlanes {
    RoomyPlanes(int width, int height);
    uint8_t* planes[3] = {};
    int strides[3] = {};
    int widths[3] = {}, rows[3] = {};
    std::vector<uint8_t> bytes;
    // The samples of the picture only, not what lies past its rows.
    bool same_picture(const RoomyPlanes& other) const noexcept;
};

// libswscale's conversion of `frame` at its own size into `to`, with the conversion flags.
bool libswscale_conversion(const AVFrame& frame, RoomyPlanes& to) noexcept;

// An empty picture of `format` with buffers (and their padding); null when it cannot be made.
FramePtr new_picture(AVPixelFormat format, int width, int height) noexcept;

// A picture of `format` at width x height whose samples are spread over every value, from a
// seed, with av_frame_get_buffer's padding. Null when it cannot be made.
FramePtr check_picture(AVPixelFormat format, int width, int height, uint32_t seed) noexcept;

// The last picture size and format a converter checked, and its verdict: one size and format
// never mixes the two paths.
struct CheckedSize {
    int width = 0, height = 0, format = -1;
    bool verdict = false;
    // True, with the size recorded and no verdict yet, when `frame` differs from the last one:
    // recorded first, so that a size whose check fails half-way stays with libswscale.
    bool is_new(const AVFrame& frame) noexcept {
        if (frame.width == width && frame.height == height && frame.format == format) return false;
        width = frame.width;
        height = frame.height;
        format = frame.format;
        verdict = false;
        return true;
    }
};

namespace conversion_testing {
// Makes every fast conversion made from now on read one entry of what it reads back from
// libswscale wrong, as a changed libswscale would: it must then find the difference and leave
// the pictures to libswscale.
void perturb_read_back(bool perturb) noexcept;
bool read_back_perturbed() noexcept;
// Holds every kernel to at most `level` from now on (the CPU's own level undoes it), so that
// tests on a wide CPU run the narrower kernels that other machines use; what was proven at
// another level no longer counts.
void cap_vector_level(VectorLevel level) noexcept;
}  // namespace conversion_testing

}  // namespace zorbit
