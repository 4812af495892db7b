// SPDX-License-Identifier: BSD-2-Clause
// Applies libswscale's full-range to limited-range mapping from tables read back from libswscale.
#include "decoder/full_range_conversion.h"

#include <cstddef>

namespace zorbit {
namespace {

// A probe picture whose every plane holds every sample value, shifted from row to row so that
// any dependence on position (dithering) shows up.
constexpr int kProbeWidth = 512;
constexpr int kProbeHeight = 16;
constexpr int kProbeRowShift[3] = {37, 53, 11};

}  // namespace

std::unique_ptr<const FullRangeFamily::Mapping> FullRangeFamily::read_back(AVPixelFormat format) {
    const FramePtr probe = new_picture(format, kProbeWidth, kProbeHeight);
    if (!probe) return nullptr;
    RoomyPlanes converted(kProbeWidth, kProbeHeight);
    for (int plane = 0; plane < 3; ++plane)
        for (int row = 0; row < converted.rows[plane]; ++row)
            for (int x = 0; x < converted.widths[plane]; ++x)
                probe->data[plane][size_t(row) * probe->linesize[plane] + x] =
                    uint8_t(x + kProbeRowShift[plane] * row);
    if (!libswscale_conversion(*probe, converted)) return nullptr;

    auto mapping = std::make_unique<Mapping>();
    for (int plane = 0; plane < 3; ++plane) {
        bool seen[256] = {};
        int16_t* table = mapping->tables[plane];
        for (int row = 0; row < converted.rows[plane]; ++row)
            for (int x = 0; x < converted.widths[plane]; ++x) {
                const uint8_t in = probe->data[plane][size_t(row) * probe->linesize[plane] + x];
                const uint8_t out =
                    converted.planes[plane][size_t(row) * converted.strides[plane] + x];
                if (seen[in] && table[in] != out) return nullptr;
                seen[in] = true;
                table[in] = out;
            }
        if (plane == 0 && conversion_testing::read_back_perturbed()) table[128] ^= 1;
        mapping->lines[plane] = sample_line::fit(table);
    }
    return mapping;
}

// Rows are written in order, like libswscale writes them: with an odd width a chroma row is one
// sample longer than the stride, and the next row overwrites that sample.
void FullRangeFamily::write(const AVFrame& frame, const Mapping& mapping, const SizeFacts&,
                            uint8_t* const planes[3], const int strides[3]) const noexcept {
    const int widths[3] = {frame.width, (frame.width + 1) / 2, (frame.width + 1) / 2};
    const int rows[3] = {frame.height, (frame.height + 1) / 2, (frame.height + 1) / 2};
    for (int plane = 0; plane < 3; ++plane)
        for (int row = 0; row < rows[plane]; ++row)
            sample_line::map_fast(frame.data[plane] + ptrdiff_t(row) * frame.linesize[plane],
                                  planes[plane] + ptrdiff_t(row) * strides[plane], widths[plane],
                                  mapping.tables[plane], mapping.lines[plane]);
}

}  // namespace zorbit
