// SPDX-License-Identifier: BSD-2-Clause
// libswscale's own conversion into roomy planes, and the pictures the fast conversions are
// checked on.
#include "decoder/conversion_check.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "decoder/proof_cache.h"
#include "decoder/scaler.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace zorbit {
namespace {

// libswscale writes up to a vector's width past narrow rows.
constexpr int kRoomBehindRows = 64;

std::atomic<bool> perturbed{false};
std::atomic<uint64_t> generation{1};

// A cheap hash of a sample's place, for pictures that must look random to the filter.
uint32_t scramble(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    return x ^ (x >> 16);
}

}  // namespace

RoomyPlanes::RoomyPlanes(int width, int height) {
    widths[0] = width;
    widths[1] = widths[2] = (width + 1) / 2;
    rows[0] = height;
    rows[1] = rows[2] = (height + 1) / 2;
    size_t offsets[4] = {};
    for (int plane = 0; plane < 3; ++plane) {
        strides[plane] = widths[plane] + kRoomBehindRows;
        offsets[plane + 1] = offsets[plane] + size_t(strides[plane]) * size_t(rows[plane] + 1);
    }
    bytes.assign(offsets[3], 0);
    for (int plane = 0; plane < 3; ++plane) planes[plane] = bytes.data() + offsets[plane];
}

bool RoomyPlanes::same_picture(const RoomyPlanes& other) const noexcept {
    for (int plane = 0; plane < 3; ++plane)
        for (int row = 0; row < rows[plane]; ++row)
            if (std::memcmp(planes[plane] + size_t(row) * strides[plane],
                            other.planes[plane] + size_t(row) * other.strides[plane],
                            size_t(widths[plane])) != 0)
                return false;
    return true;
}

bool libswscale_conversion(const AVFrame& frame, RoomyPlanes& to) noexcept {
    const ScalerPtr scaler = make_scaler(frame.width, frame.height, AVPixelFormat(frame.format),
                                         frame.width, frame.height, AV_PIX_FMT_YUV420P);
    // libswscale reads four planes' pointers and strides.
    uint8_t* const planes[4] = {to.planes[0], to.planes[1], to.planes[2], nullptr};
    const int strides[4] = {to.strides[0], to.strides[1], to.strides[2], 0};
    return scaler &&
           scale_picture(*scaler, frame.data, frame.linesize, frame.height, planes, strides);
}

FramePtr new_picture(AVPixelFormat format, int width, int height) noexcept {
    FramePtr frame = alloc_frame();
    if (!frame) return frame;
    frame->width = width;
    frame->height = height;
    frame->format = format;
    if (av_frame_get_buffer(frame.get(), 0) != 0) frame.reset();
    return frame;
}

FramePtr check_picture(AVPixelFormat format, int width, int height, uint32_t seed) noexcept {
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
    FramePtr frame = new_picture(format, width, height);
    if (layout == nullptr || !frame) return nullptr;
    const int depth = layout->comp[0].depth;
    const uint32_t mask = (1u << depth) - 1;
    if (!(layout->flags & AV_PIX_FMT_FLAG_PLANAR)) {
        // Packed pixels: every byte of the rows and of what lies past them, which libswscale
        // may read.
        const int step = layout->comp[0].step;
        for (int row = 0; row < height; ++row) {
            uint8_t* line = frame->data[0] + size_t(row) * frame->linesize[0];
            for (int j = 0; j < frame->linesize[0]; ++j)
                line[j] = (j / step + row) % 3 == 0
                              ? uint8_t(j * 5 + row * 3)
                              : uint8_t(scramble(seed ^ uint32_t(row << 16) ^ uint32_t(j)));
        }
        return frame;
    }
    for (int plane = 0; plane < 3; ++plane) {
        const bool chroma = plane > 0;
        const int rows = chroma ? AV_CEIL_RSHIFT(height, layout->log2_chroma_h) : height;
        const int samples = chroma ? AV_CEIL_RSHIFT(width, layout->log2_chroma_w) : width;
        for (int row = 0; row < rows; ++row) {
            uint8_t* line = frame->data[plane] + size_t(row) * frame->linesize[plane];
            for (int x = 0; x < samples; ++x) {
                // Every value runs along the rows, at every phase; random samples between them
                // give the vertical filter every neighbourhood.
                const uint32_t value = (x + row) % 3 == 0
                                           ? uint32_t(x * 5 + row * 3) & mask
                                           : scramble(seed ^ uint32_t(plane << 30) ^
                                                      uint32_t(row << 16) ^ uint32_t(x)) &
                                                 mask;
                if (depth > 8)
                    reinterpret_cast<uint16_t*>(line)[x] = uint16_t(value);
                else
                    line[x] = uint8_t(value);
            }
        }
    }
    return frame;
}

uint64_t proofs_generation() noexcept {
    return generation;
}

namespace conversion_testing {
void perturb_read_back(bool perturb) noexcept {
    perturbed = perturb;
    ++generation;
}
bool read_back_perturbed() noexcept {
    return perturbed;
}
void cap_vector_level(VectorLevel level) noexcept {
    limit_vector_level(level);
    ++generation;
}
}  // namespace conversion_testing

}  // namespace zorbit
