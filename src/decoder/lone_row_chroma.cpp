// SPDX-License-Identifier: BSD-2-Clause
// Converting an odd height's last source row twice over, to take the chroma row it makes.
#include "decoder/lone_row_chroma.h"

#include <cstring>

#include "decoder/source_range.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace zorbit {

bool LoneRowChroma::write(const AVFrame& frame, int width, int height, uint8_t* const planes[4],
                          const int strides[4]) noexcept {
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    if (layout == nullptr || frame.height <= 0 || height <= 0 || width <= 0) return false;
    // A picture of two rows, both copies of the last (libswscale takes no stride of 0).
    AVFrame pair = frame;
    size_t offsets[4] = {}, total = 0;
    int rows_of[4] = {};
    for (int plane = 0; plane < 4 && frame.data[plane] != nullptr; ++plane) {
        if (plane == 1 && (layout->flags & AV_PIX_FMT_FLAG_PAL)) break;  // a palette, not rows
        if (frame.linesize[plane] <= 0) return false;
        const bool chroma = (plane == 1 || plane == 2) && layout->nb_components >= 3 &&
                            !(layout->flags & AV_PIX_FMT_FLAG_RGB);
        rows_of[plane] = chroma ? (frame.height - 1) >> layout->log2_chroma_h : frame.height - 1;
        offsets[plane] = total;
        total += 2 * size_t(frame.linesize[plane]);
    }
    try {
        source_.resize(total);
    } catch (...) {
        return false;
    }
    for (int plane = 0; plane < 4 && rows_of[plane] >= 0 && frame.data[plane] != nullptr &&
                        !(plane == 1 && (layout->flags & AV_PIX_FMT_FLAG_PAL));
         ++plane) {
        const size_t line = size_t(frame.linesize[plane]);
        const uint8_t* row = frame.data[plane] + size_t(rows_of[plane]) * line;
        uint8_t* copy = source_.data() + offsets[plane];
        std::memcpy(copy, row, line);
        std::memcpy(copy + line, row, line);
        pair.data[plane] = copy;
    }
    pair.height = 2;
    if (!context_ || context_format_ != frame.format || context_source_width_ != frame.width ||
        context_width_ != width) {
        context_ =
            make_scaler(frame.width, 2, AVPixelFormat(frame.format), width, 2, AV_PIX_FMT_YUV420P);
        if (!context_) return false;
        context_format_ = frame.format;
        context_source_width_ = frame.width;
        context_width_ = width;
    }
    if (!reads_stated_range(*context_, pair)) {
        context_ = scaler_for_stated_range(pair, width, 2);
        if (!context_) return false;
    }
    const int chroma_width = (width + 1) / 2;
    const size_t luma_bytes = size_t(width) * 2;
    try {
        rows_.resize(luma_bytes + 2 * size_t(chroma_width));
    } catch (...) {
        return false;
    }
    uint8_t* const to[4] = {rows_.data(), rows_.data() + luma_bytes,
                            rows_.data() + luma_bytes + chroma_width, nullptr};
    const int to_strides[4] = {width, chroma_width, chroma_width, 0};
    if (!scale_picture(*context_, pair.data, pair.linesize, 2, to, to_strides)) return false;
    const size_t last = size_t((height - 1) / 2);
    for (int plane = 1; plane < 3; ++plane)
        std::memcpy(planes[plane] + last * size_t(strides[plane]), to[plane], size_t(chroma_width));
    return true;
}

}  // namespace zorbit
