// SPDX-License-Identifier: BSD-2-Clause
// Packed 8-bit 4:2:2 (YUYV, UYVY: uncompressed MOV and AVI) to 4:2:0 at the same size,
// bit-identical to libswscale's own unscaled path: luma picked out, chroma of each pair of rows
// averaged, its rounding read back from it.
#pragma once

#include <cstdint>
#include <memory>

#include "decoder/fast_conversion.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace zorbit {

namespace packed_kernels {
// Where a macropixel of four bytes holds its samples.
struct Places {
    int luma = 0;      // of the first of its two luma samples; the second is 2 further
    int u = 1, v = 3;  // of its chroma
};
// libswscale averages chroma in blocks of `block` samples with one rounding (its vectors: pavgb
// rounds up) and the rest with another (its plain loop truncates).
struct Rounding {
    int block = 8;
    int inside = 1, outside = 0;
};
// Two source rows and the rows of the planes they make.
struct RowPair {
    const uint8_t* first = nullptr;
    const uint8_t* second = nullptr;
    uint8_t* luma_first = nullptr;
    uint8_t* luma_second = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
};
// The widest vectors a kernel may take: the machine's, or narrower ones for tests.
enum class Vectors { kNone, kSse2, kAvx2 };
Vectors machine_vectors() noexcept;

// One row's `width` luma samples.
void luma_reference(const uint8_t* in, uint8_t* out, int width, const Places& places) noexcept;
void luma_fast(const uint8_t* in, uint8_t* out, int width, const Places& places,
               Vectors vectors = machine_vectors()) noexcept;
// Both rows' `width` luma samples and the chroma of their (width + 1) / 2 macropixels, each
// (a + b + rounding) >> 1.
void pair_reference(const RowPair& rows, int width, const Places& places,
                    const Rounding& rounding) noexcept;
// The same: the first row's luma, then one pass over the second row that makes its luma and
// the chroma.
void pair_fast(const RowPair& rows, int width, const Places& places, const Rounding& rounding,
               Vectors vectors = machine_vectors()) noexcept;
}  // namespace packed_kernels

// libswscale converts these without its scaler. It writes no chroma for the last row of an
// odd height, so those sizes stay with libswscale.
struct Packed422Family {
    static constexpr AVPixelFormat kFormats[] = {AV_PIX_FMT_YUYV422, AV_PIX_FMT_UYVY422};
    struct Mapping {
        packed_kernels::Places places;
        packed_kernels::Rounding rounding;
    };
    struct SizeFacts {};
    static std::unique_ptr<const Mapping> read_back(AVPixelFormat format);
    static std::unique_ptr<const SizeFacts> read_size(AVPixelFormat, int, int height,
                                                      const Mapping&) {
        return height % 2 == 0 ? std::make_unique<SizeFacts>() : nullptr;
    }
    bool prepare(int, int) noexcept { return true; }
    void write(const AVFrame& frame, const Mapping& mapping, const SizeFacts&,
               uint8_t* const planes[3], const int strides[3]) const noexcept;
};

using Packed422Conversion = FastConversion<Packed422Family>;

}  // namespace zorbit
