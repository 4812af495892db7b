// SPDX-License-Identifier: BSD-2-Clause
// The scan for samples past a deep planar picture's depth, sixteen bytes at a time where SSE2
// is there.
#include "decoder/sample_depth.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern "C" {
#include <libavutil/common.h>
#include <libavutil/pixdesc.h>
}

namespace zorbit {

bool row_within_depth(const uint16_t* row, int count, uint16_t past) noexcept {
    int x = 0;
#if defined(__SSE2__)
    __m128i any = _mm_setzero_si128(), more = _mm_setzero_si128();
    for (; x + 16 <= count; x += 16) {
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
        more = _mm_or_si128(more, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 8)));
    }
    const __m128i found = _mm_and_si128(_mm_or_si128(any, more), _mm_set1_epi16(int16_t(past)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(found, _mm_setzero_si128())) != 0xFFFF) return false;
#endif
    uint16_t rest = 0;
    for (; x < count; ++x) rest = uint16_t(rest | row[x]);
    return (rest & past) == 0;
}

bool samples_within_depth(const AVFrame& frame) noexcept {
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    if (layout == nullptr || !(layout->flags & AV_PIX_FMT_FLAG_PLANAR) ||
        (layout->flags & AV_PIX_FMT_FLAG_RGB) || (layout->flags & AV_PIX_FMT_FLAG_BE) ||
        layout->nb_components < 3 || (layout->log2_chroma_w == 1 && layout->log2_chroma_h == 1))
        return true;
    // Alpha is dropped by every conversion, so only the first three components count.
    for (int component = 0; component < 3; ++component) {
        const AVComponentDescriptor& c = layout->comp[component];
        if (c.depth <= 8 || c.depth >= 16 || c.step != 2 || c.shift != 0) return true;
        const uint16_t past = uint16_t(0xFFFFu << c.depth);
        const uint8_t* plane = frame.data[c.plane];
        // Chroma planes are smaller by the format's shifts.
        const int width =
            component > 0 ? AV_CEIL_RSHIFT(frame.width, layout->log2_chroma_w) : frame.width;
        const int height =
            component > 0 ? AV_CEIL_RSHIFT(frame.height, layout->log2_chroma_h) : frame.height;
        for (int row = 0; row < height; ++row)
            if (!row_within_depth(
                    reinterpret_cast<const uint16_t*>(plane + static_cast<ptrdiff_t>(row) *
                                                                  frame.linesize[c.plane]),
                    width, past))
                return false;
    }
    return true;
}

}  // namespace zorbit
