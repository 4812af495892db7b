// SPDX-License-Identifier: BSD-2-Clause
// libswscale's ordered dither from 9 to 12 bits down to 8, read back and applied with vectors.
#include "decoder/dither_conversion.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "decoder/conversion_check.h"
#include "decoder/sample_depth.h"
#include "decoder/vector_level.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZORBIT_X86 1
#endif

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace zorbit {
namespace dither_kernels {

void reference(const uint16_t* in, uint8_t* out, int width, const uint16_t pattern[8],
               int shift) noexcept {
    for (int x = 0; x < width; ++x) {
        const unsigned t = unsigned(in[x] + pattern[x & 7]) >> shift;
        out[x] = uint8_t(t - (t >> 8));
    }
}

#if ZORBIT_X86
namespace {

// Eight 16-bit lanes at a time: add, shift, t - (t >> 8), and the low byte as the row's byte.
void sse2(const uint16_t* in, uint8_t* out, int width, const uint16_t pattern[8],
          int shift) noexcept {
    const __m128i dither = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern));
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m128i low_bytes = _mm_set1_epi16(0xFF);
    auto eight = [&](const uint16_t* from) {
        const __m128i t = _mm_srl_epi16(
            _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), dither), count);
        return _mm_and_si128(_mm_sub_epi16(t, _mm_srli_epi16(t, 8)), low_bytes);
    };
    int x = 0;
    for (; x + 16 <= width; x += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_packus_epi16(eight(in + x), eight(in + x + 8)));
    reference(in + x, out + x, width - x, pattern, shift);
}

__attribute__((target("avx2"))) inline __m256i sixteen(const uint16_t* from, __m256i dither,
                                                       __m128i count) {
    const __m256i t = _mm256_srl_epi16(
        _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)), dither),
        count);
    return _mm256_and_si256(_mm256_sub_epi16(t, _mm256_srli_epi16(t, 8)), _mm256_set1_epi16(0xFF));
}

__attribute__((target("avx2"))) void avx2(const uint16_t* in, uint8_t* out, int width,
                                          const uint16_t pattern[8], int shift) noexcept {
    const __m256i dither =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern)));
    const __m128i count = _mm_cvtsi32_si128(shift);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        // packus works within 128-bit halves; the permute puts the bytes back in order.
        const __m256i packed = _mm256_packus_epi16(sixteen(in + x, dither, count),
                                                   sixteen(in + x + 16, dither, count));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_permute4x64_epi64(packed, 0xD8));
    }
    sse2(in + x, out + x, width - x, pattern, shift);
}

bool has_avx2() noexcept {
    return vector_level() >= VectorLevel::kAvx2;
}

}  // namespace
#endif

void fast(const uint16_t* in, uint8_t* out, int width, const uint16_t pattern[8],
          int shift) noexcept {
#if ZORBIT_X86
    if (has_avx2())
        avx2(in, out, width, pattern, shift);
    else
        sse2(in, out, width, pattern, shift);
#else
    reference(in, out, width, pattern, shift);
#endif
}

}  // namespace dither_kernels

namespace dither_read_back {

void fill_blocks(AVFrame& frame, int plane, int width, int height, int values, int salt) noexcept {
    const int columns = width / kBlock;
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x)
            reinterpret_cast<uint16_t*>(frame.data[plane] +
                                        size_t(row) * frame.linesize[plane])[x] =
                uint16_t(((row / kBlock) * columns + x / kBlock + salt) % values);
}

bool read_pattern(const AVFrame& frame, int plane, int width, int height,
                  const RoomyPlanes& converted, int depth, uint16_t pattern[8][8]) {
    const int values = 1 << depth;
    const int shift = depth - 8;
    // What libswscale made of each value at each phase; -1 where not seen.
    std::vector<int16_t> table(size_t(64) * values, -1);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            const uint16_t in = reinterpret_cast<const uint16_t*>(
                frame.data[plane] + size_t(row) * frame.linesize[plane])[x];
            int16_t& entry = table[size_t((row & 7) * 8 + (x & 7)) * values + in];
            const int16_t out = converted.planes[plane][size_t(row) * converted.strides[plane] + x];
            if (entry >= 0 && entry != out) return false;
            entry = out;
        }
    if (plane == 0 && conversion_testing::read_back_perturbed())
        table[values / 2] = int16_t((table[values / 2] + 1) & 0xFF);
    // Each phase must be one offset added before the shift, for every value.
    for (int phase = 0; phase < 64; ++phase) {
        const int16_t* outs = &table[size_t(phase) * values];
        // The first value that does not come out 0 gives the offset; all must then agree.
        int first = 0;
        while (first < values && outs[first] == 0) ++first;
        const int offset = (1 << shift) - first;
        if (offset < 0 || offset >= (1 << shift)) return false;
        for (int v = 0; v < values; ++v) {
            const unsigned t = unsigned(v + offset) >> shift;
            if (outs[v] != int16_t(uint8_t(t - (t >> 8)))) return false;
        }
        pattern[phase / 8][phase % 8] = uint16_t(offset);
    }
    return true;
}

}  // namespace dither_read_back

namespace {

constexpr int kChromaBlockColumns = 32;

}  // namespace

std::unique_ptr<const DitherFamily::Mapping> DitherFamily::read_back(AVPixelFormat format) {
    auto mapping = std::make_unique<Mapping>();
    const int depth = av_pix_fmt_desc_get(format)->comp[0].depth;
    const int values = 1 << depth;
    const int chroma_width = kChromaBlockColumns * dither_read_back::kBlock;
    const int chroma_height =
        dither_read_back::kBlock * ((values + kChromaBlockColumns - 1) / kChromaBlockColumns);
    const FramePtr frame = new_picture(format, 2 * chroma_width, 2 * chroma_height);
    if (!frame) return nullptr;
    const int widths[3] = {frame->width, chroma_width, chroma_width};
    const int heights[3] = {frame->height, chroma_height, chroma_height};
    for (int plane = 0; plane < 3; ++plane)
        dither_read_back::fill_blocks(*frame, plane, widths[plane], heights[plane], values,
                                      plane * 77);
    RoomyPlanes converted(frame->width, frame->height);
    if (!libswscale_conversion(*frame, converted)) return nullptr;
    for (int plane = 0; plane < 3; ++plane)
        if (!dither_read_back::read_pattern(*frame, plane, widths[plane], heights[plane], converted,
                                            depth, mapping->pattern[plane]))
            return nullptr;
    mapping->shift = depth - 8;
    return mapping;
}

bool DitherFamily::write(const AVFrame& frame, const Mapping& mapping, const SizeFacts&,
                         uint8_t* const planes[3], const int strides[3]) const noexcept {
    const int widths[3] = {frame.width, (frame.width + 1) / 2, (frame.width + 1) / 2};
    const int rows[3] = {frame.height, (frame.height + 1) / 2, (frame.height + 1) / 2};
    const uint16_t past_depth = uint16_t(0xFFFFu << (8 + mapping.shift));
    bool within_depth = true;
    for (int plane = 0; plane < 3; ++plane)
        for (int row = 0; row < rows[plane]; ++row) {
            const auto* in = reinterpret_cast<const uint16_t*>(
                frame.data[plane] + ptrdiff_t(row) * frame.linesize[plane]);
            dither_kernels::fast(in, planes[plane] + ptrdiff_t(row) * strides[plane], widths[plane],
                                 mapping.pattern[plane][row & 7], mapping.shift);
            // Just read, so the check reads from the first cache level, not from memory.
            if (checks_depth)
                within_depth = row_within_depth(in, widths[plane], past_depth) && within_depth;
        }
    return within_depth;
}

}  // namespace zorbit
