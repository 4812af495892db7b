// Applies libswscale's full-range to limited-range mapping from tables read back from libswscale.
#include "decoder/full_range_conversion.h"

#include <cstddef>

extern "C" {
#include <libswscale/swscale.h>
}

namespace zorbit {
namespace {

// A probe picture whose every plane holds every sample value, shifted from
// row to row so that any dependence on position (dithering) shows up.
constexpr int kProbeWidth = 512;
constexpr int kProbeHeight = 16;
constexpr int kProbeChromaWidth = kProbeWidth / 2;
constexpr int kProbeChromaHeight = kProbeHeight / 2;
constexpr int kProbeRowShift[3] = {37, 53, 11};

uint8_t probe_sample(int plane, int x, int row) {
    return uint8_t(x + kProbeRowShift[plane] * row);
}

// Rows are written in order, like libswscale writes them: with an odd width
// a chroma row is one sample longer than the stride, and the next row
// overwrites that sample.
void map_plane(const uint8_t* source, ptrdiff_t source_stride, uint8_t* destination,
               ptrdiff_t destination_stride, int width, int rows, const uint8_t* table) {
    for (int row = 0; row < rows; ++row) {
        const uint8_t* from = source + row * source_stride;
        uint8_t* to = destination + row * destination_stride;
        for (int x = 0; x < width; ++x) to[x] = table[from[x]];
    }
}

}  // namespace

FullRangeConversion::Tables FullRangeConversion::read_tables(int flags) noexcept {
    alignas(64) uint8_t source[3][kProbeWidth * kProbeHeight];
    alignas(64) uint8_t converted[3][kProbeWidth * kProbeHeight];
    const int widths[3] = {kProbeWidth, kProbeChromaWidth, kProbeChromaWidth};
    const int heights[3] = {kProbeHeight, kProbeChromaHeight, kProbeChromaHeight};
    for (int plane = 0; plane < 3; ++plane)
        for (int row = 0; row < heights[plane]; ++row)
            for (int x = 0; x < widths[plane]; ++x)
                source[plane][row * widths[plane] + x] = probe_sample(plane, x, row);

    SwsContext* context =
        sws_getContext(kProbeWidth, kProbeHeight, AV_PIX_FMT_YUVJ420P, kProbeWidth, kProbeHeight,
                       AV_PIX_FMT_YUV420P, flags, nullptr, nullptr, nullptr);
    if (context == nullptr) return Tables::Unusable;
    const uint8_t* const from[4] = {source[0], source[1], source[2], nullptr};
    uint8_t* const to[4] = {converted[0], converted[1], converted[2], nullptr};
    const int strides[4] = {widths[0], widths[1], widths[2], 0};
    const int rows = sws_scale(context, from, strides, 0, kProbeHeight, to, strides);
    sws_freeContext(context);
    if (rows != kProbeHeight) return Tables::Unusable;

    for (int plane = 0; plane < 3; ++plane) {
        bool seen[256] = {};
        const int samples = widths[plane] * heights[plane];
        for (int i = 0; i < samples; ++i) {
            const uint8_t in = source[plane][i];
            const uint8_t out = converted[plane][i];
            if (!seen[in]) {
                tables_[plane][in] = out;
                seen[in] = true;
            } else if (tables_[plane][in] != out) {
                return Tables::Unusable;
            }
        }
    }
    return Tables::Ready;
}

bool FullRangeConversion::convert(const AVFrame& frame, int flags,
                                  uint8_t* const planes[3]) noexcept {
    // A one-sample-wide picture has chroma stride 0, which libswscale refuses.
    if (frame.format != AV_PIX_FMT_YUVJ420P || frame.width < 2 || frame.height <= 0) return false;
    if (tables_state_ == Tables::NotRead) tables_state_ = read_tables(flags);
    if (tables_state_ != Tables::Ready) return false;

    const int width = frame.width;
    const int height = frame.height;
    const int chroma_width = (width + 1) / 2;
    const int chroma_height = (height + 1) / 2;
    map_plane(frame.data[0], frame.linesize[0], planes[0], width, width, height, tables_[0]);
    for (int plane = 1; plane < 3; ++plane)
        map_plane(frame.data[plane], frame.linesize[plane], planes[plane], width / 2, chroma_width,
                  chroma_height, tables_[plane]);
    return true;
}

}  // namespace zorbit
