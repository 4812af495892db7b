// SPDX-License-Identifier: BSD-2-Clause
// Conversion into the host's planes: libswscale, its context rebuilt only when the source changes.
#include "decoder/picture_converter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "decoder/source_range.h"

namespace zorbit {
namespace {

// The families whose kernels read samples deeper than 8 bits check them against the depth,
// unless the decoder keeps them within it.
template <class Family>
void set_checks_depth(Family& family, bool checks) noexcept {
    if constexpr (requires { family.checks_depth; }) family.checks_depth = checks;
}

// libswscale writes past the end of the rows of pictures narrower than this.
constexpr int kNarrowWidth = 32;
constexpr int kStagingStride = 128;

// libswscale 6 (FFmpeg 5.1) parts NV12's and NV21's interleaved chroma with aligned vector
// stores: straight into the host's packed planes, aligned only by chance, it crashes.
bool splits_chroma_by_aligned_stores(int format) noexcept {
    return format == AV_PIX_FMT_NV12 || format == AV_PIX_FMT_NV21;
}

}  // namespace

void PictureConverter::set_samples_within_depth(bool kept) noexcept {
    std::apply([&](auto&... conversion) { (set_checks_depth(conversion.kernels(), !kept), ...); },
               fast_);
}

bool PictureConverter::convert_fast(const AVFrame& frame, uint8_t* const planes[3],
                                    const int strides[3]) noexcept {
    bool taken = false;
    // The family of the format, which no other family converts.
    std::apply(
        [&](auto&... conversion) {
            (void)((conversion.handles(frame.format) &&
                    (taken = conversion.convert(frame, planes, strides), true)) ||
                   ...);
        },
        fast_);
    return taken;
}

bool PictureConverter::convert(const AVFrame& frame, int width, int height,
                               uint8_t* const planes[3]) noexcept {
    last_was_fast_ = false;
    if (frame.width <= 0 || frame.height <= 0 || width <= 0 || height <= 0) return false;
    // Pictures at their own size in the common formats: libswscale's samples, much faster.
    // Each fast path proves itself against libswscale and declines when it cannot, or when it
    // reads a sample past the depth its proof holds for.
    if (frame.width == width && frame.height == height && range_as_format_says(frame)) {
        const int strides[3] = {width, width / 2, width / 2};
        last_was_fast_ = convert_fast(frame, planes, strides);
        if (last_was_fast_) return true;
    }
    if (width < kNarrowWidth || splits_chroma_by_aligned_stores(frame.format))
        return scale_through_staging(frame, width, height, planes);
    uint8_t* const destination[4] = {planes[0], planes[1], planes[2], nullptr};
    const int strides[4] = {width, width / 2, width / 2, 0};
    return scale(frame, width, height, destination, strides);
}

bool PictureConverter::scale(const AVFrame& frame, int width, int height, uint8_t* const planes[4],
                             const int strides[4]) noexcept {
    // Rebuilt only when the conversion changes. sws_getCachedContext cannot be
    // trusted with that: libswscale 6 (FFmpeg 5.1) makes a new context for
    // every yuvj (full-range) picture, as the one it made records its yuv twin.
    const ScaleKey key{frame.width, frame.height, frame.format, width, height};
    if (!context_ || !(key == context_key_)) {
        context_ = make_scaler(frame.width, frame.height, AVPixelFormat(frame.format), width,
                               height, AV_PIX_FMT_YUV420P);
        if (!context_) return false;
        context_key_ = key;
        last_chroma_row_ = LastChromaRow::unknown;
    }
    if (!reads_stated_range(*context_, frame)) {
        context_ = scaler_for_stated_range(frame, width, height);
        if (!context_) return false;
        last_chroma_row_ = LastChromaRow::unknown;
    }
    if (height % 2 != 0 && last_chroma_row_ == LastChromaRow::unknown)
        return scale_finding_last_chroma_row(frame, width, height, planes, strides);
    if (!scale_picture(*context_, frame.data, frame.linesize, frame.height, planes, strides))
        return false;
    return height % 2 == 0 || last_chroma_row_ == LastChromaRow::written ||
           lone_row_chroma_.write(frame, width, height, planes, strides);
}

// Whether the context writes an odd height's last chroma row is seen from what it does: the
// row filled with two different bytes before two conversions comes out the same only if written.
bool PictureConverter::scale_finding_last_chroma_row(const AVFrame& frame, int width, int height,
                                                     uint8_t* const planes[4],
                                                     const int strides[4]) noexcept {
    const size_t last = size_t((height - 1) / 2);
    const size_t chroma_width = size_t(width + 1) / 2;
    uint8_t* const rows[2] = {planes[1] + last * size_t(strides[1]),
                              planes[2] + last * size_t(strides[2])};
    try {
        probe_.resize(2 * chroma_width);
    } catch (...) {
        return false;
    }
    for (int fill = 0; fill < 2; ++fill) {
        for (uint8_t* row : rows) std::memset(row, fill ? 0xFF : 0x00, chroma_width);
        if (!scale_picture(*context_, frame.data, frame.linesize, frame.height, planes, strides))
            return false;
        if (fill == 0)
            for (int plane = 0; plane < 2; ++plane)
                std::memcpy(probe_.data() + plane * chroma_width, rows[plane], chroma_width);
    }
    if (std::memcmp(probe_.data(), rows[0], chroma_width) != 0 ||
        std::memcmp(probe_.data() + chroma_width, rows[1], chroma_width) != 0) {
        last_chroma_row_ = LastChromaRow::left;
        return lone_row_chroma_.write(frame, width, height, planes, strides);
    }
    last_chroma_row_ = LastChromaRow::written;
    return true;
}

// Scales into roomy rows, then copies the rows out in order, so the host's
// planes hold exactly what libswscale would have written there. At width 1
// the chroma stride is 0, which libswscale refuses: each row then overwrites
// the last, as the layout says.
bool PictureConverter::scale_through_staging(const AVFrame& frame, int width, int height,
                                             uint8_t* const planes[3]) noexcept {
    const int chroma_width = (width + 1) / 2;
    const int chroma_height = (height + 1) / 2;
    // Rows of whole vectors from an aligned start, for any width.
    const int stride = std::max(kStagingStride, (width + 63) & ~63);
    const size_t luma_bytes = size_t(stride) * size_t(height + 1);
    const size_t chroma_bytes = size_t(stride) * size_t(chroma_height + 1);
    try {
        staging_.resize(luma_bytes + 2 * chroma_bytes + 63);
    } catch (...) {
        return false;
    }
    uint8_t* const start = staging_.data() + (-reinterpret_cast<uintptr_t>(staging_.data()) & 63);
    uint8_t* const staged[4] = {start, start + luma_bytes, start + luma_bytes + chroma_bytes,
                                nullptr};
    const int staged_strides[4] = {stride, stride, stride, 0};
    if (!scale(frame, width, height, staged, staged_strides)) return false;
    const int widths[3] = {width, chroma_width, chroma_width};
    const int rows[3] = {height, chroma_height, chroma_height};
    const int strides[3] = {width, width / 2, width / 2};
    for (int plane = 0; plane < 3; ++plane)
        for (int row = 0; row < rows[plane]; ++row)
            std::memcpy(planes[plane] + size_t(row) * size_t(strides[plane]),
                        staged[plane] + size_t(row) * size_t(stride), size_t(widths[plane]));
    return true;
}

}  // namespace zorbit
