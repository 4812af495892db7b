// SPDX-License-Identifier: BSD-2-Clause
// Full-range YUV 4:2:0 (MJPEG's pictures) to limited range at the same size, through a table per
// sample.
#pragma once

#include <cstdint>
#include <memory>

#include "decoder/fast_conversion.h"
#include "decoder/sample_line.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace zorbit {

// libswscale maps full-range 4:2:0 to limited range sample by sample, yet runs its whole scaling
// pipeline to do it, which costs more than decoding the MJPEG picture. This applies libswscale's
// own mapping, read back from it, so the pictures stay bit-identical to its output.
struct FullRangeFamily {
    static constexpr AVPixelFormat kFormats[] = {AV_PIX_FMT_YUVJ420P};
    struct Mapping {
        int16_t tables[3][256] = {};  // Y, U, V: the limited-range value of each full-range one
        sample_line::Line lines[3];
    };
    struct SizeFacts {};
    // Unusable when libswscale's mapping is not one value per sample value.
    static std::unique_ptr<const Mapping> read_back(AVPixelFormat format);
    static std::unique_ptr<const SizeFacts> read_size(AVPixelFormat, int, int, const Mapping&) {
        return std::make_unique<SizeFacts>();
    }
    bool prepare(int, int) noexcept { return true; }
    void write(const AVFrame& frame, const Mapping& mapping, const SizeFacts&,
               uint8_t* const planes[3], const int strides[3]) const noexcept;
};

using FullRangeConversion = FastConversion<FullRangeFamily>;

}  // namespace zorbit
