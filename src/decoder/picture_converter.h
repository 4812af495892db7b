// SPDX-License-Identifier: BSD-2-Clause
// Converts decoded pictures into the host's YUV 4:2:0 planes, with a cached libswscale context.
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "decoder/chroma_halving_conversion.h"
#include "decoder/deep_halving_conversion.h"
#include "decoder/deep_rgb_conversion.h"
#include "decoder/dither_conversion.h"
#include "decoder/full_range_conversion.h"
#include "decoder/horizontal_chroma_conversion.h"
#include "decoder/lone_row_chroma.h"
#include "decoder/packed_422_conversion.h"
#include "decoder/rgb_conversion.h"
#include "decoder/scaler.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace zorbit {

// Every fast conversion; a new family adds its own file and one entry here.
using FastConversions = std::tuple<DitherConversion, ChromaHalvingConversion, FullRangeConversion,
                                   DeepHalvingConversion, HorizontalChromaConversion, RgbConversion,
                                   Packed422Conversion, DeepRgbConversion>;

class PictureConverter {
  public:
    // Writes `frame`, scaled to width x height if its size differs, as planar
    // YUV 4:2:0 at strides width, width / 2, width / 2. False when libswscale
    // cannot convert (nothing is written then).
    bool convert(const AVFrame& frame, int width, int height, uint8_t* const planes[3]) noexcept;
    // Whether the decoder keeps every sample within its format's depth; until told so, the deep
    // families check the rows they read, and a picture with a sample past its depth goes to
    // libswscale.
    void set_samples_within_depth(bool kept) noexcept;
    // Whether the last picture converted took one of the fast paths rather than libswscale.
    bool last_was_fast() const noexcept { return last_was_fast_; }
    // The picture at its own size through the fast conversion of its format, into planes at
    // `strides`; false (nothing written) when none takes it.
    bool convert_fast(const AVFrame& frame, uint8_t* const planes[3],
                      const int strides[3]) noexcept;

  private:
    bool scale(const AVFrame& frame, int width, int height, uint8_t* const planes[4],
               const int strides[4]) noexcept;
    bool scale_finding_last_chroma_row(const AVFrame& frame, int width, int height,
                                       uint8_t* const planes[4], const int strides[4]) noexcept;
    bool scale_through_staging(const AVFrame& frame, int width, int height,
                               uint8_t* const planes[3]) noexcept;

    // What context_ converts: source size and format, destination size.
    struct ScaleKey {
        int source_width = 0, source_height = 0, source_format = -1;
        int width = 0, height = 0;
        bool operator==(const ScaleKey& other) const noexcept {
            return source_width == other.source_width && source_height == other.source_height &&
                   source_format == other.source_format && width == other.width &&
                   height == other.height;
        }
    };
    ScalerPtr context_;
    ScaleKey context_key_;
    // Whether context_ writes the last chroma row of an odd height; where it leaves it,
    // lone_row_chroma_ makes it.
    enum class LastChromaRow { unknown, written, left };
    LastChromaRow last_chroma_row_ = LastChromaRow::unknown;
    LoneRowChroma lone_row_chroma_;
    FastConversions fast_;
    bool last_was_fast_ = false;
    std::vector<uint8_t> probe_;    // the last chroma rows of the first probe conversion
    std::vector<uint8_t> staging_;  // narrow and NV12/NV21 pictures; see scale_through_staging
};

}  // namespace zorbit
