// SPDX-License-Identifier: BSD-2-Clause
// libswscale's unscaled packed 4:2:2 to 4:2:0: luma bytes picked out and chroma of row pairs
// averaged, with vectors.
#include "decoder/packed_422_conversion.h"

#include <algorithm>
#include <cstddef>

#include "decoder/conversion_check.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZORBIT_X86 1
#endif

namespace zorbit {
namespace packed_kernels {

void luma_reference(const uint8_t* in, uint8_t* out, int width, const Places& places) noexcept {
    for (int x = 0; x < width; ++x) out[x] = in[2 * x + places.luma];
}

void chroma_reference(const uint8_t* first, const uint8_t* second, uint8_t* u, uint8_t* v,
                      int chroma_width, const Places& places, const Rounding& rounding) noexcept {
    const int blocks_end = rounding.block > 0 ? chroma_width / rounding.block * rounding.block : 0;
    for (int i = 0; i < chroma_width; ++i) {
        const int r = i < blocks_end ? rounding.inside : rounding.outside;
        u[i] = uint8_t((first[4 * i + places.u] + second[4 * i + places.u] + r) >> 1);
        v[i] = uint8_t((first[4 * i + places.v] + second[4 * i + places.v] + r) >> 1);
    }
}

namespace {

// From sample `from` on, all with one rounding.
void chroma_rest(const uint8_t* first, const uint8_t* second, uint8_t* u, uint8_t* v, int from,
                 int to, const Places& places, int r) noexcept {
    for (int i = from; i < to; ++i) {
        u[i] = uint8_t((first[4 * i + places.u] + second[4 * i + places.u] + r) >> 1);
        v[i] = uint8_t((first[4 * i + places.v] + second[4 * i + places.v] + r) >> 1);
    }
}

}  // namespace

#if ZORBIT_X86
namespace {

inline __m128i load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The byte at `odd` (0 or 1) of each 16-bit lane.
inline __m128i bytes_of(__m128i x, int odd) {
    return odd ? _mm_srli_epi16(x, 8) : _mm_and_si128(x, _mm_set1_epi16(0xFF));
}

}  // namespace
#endif

void luma_fast(const uint8_t* in, uint8_t* out, int width, const Places& places) noexcept {
    int x = 0;
#if ZORBIT_X86
    for (; x + 16 <= width; x += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_packus_epi16(bytes_of(load(in + 2 * x), places.luma),
                                          bytes_of(load(in + 2 * x + 16), places.luma)));
#endif
    luma_reference(in + 2 * x, out + x, width - x, places);
}

void chroma_fast(const uint8_t* first, const uint8_t* second, uint8_t* u, uint8_t* v,
                 int chroma_width, const Places& places, const Rounding& rounding) noexcept {
    const int blocks_end = rounding.block > 0 ? chroma_width / rounding.block * rounding.block : 0;
    int i = 0;
#if ZORBIT_X86
    // The chroma bytes of a macropixel are both odd or both even; u is the lower.
    const int odd = places.u & 1;
    const int round_up = rounding.inside;
    const __m128i one = _mm_set1_epi8(1);
    const __m128i low_halves = _mm_set1_epi32(0xFFFF);
    // Whole blocks of eight only: the vectors then round as libswscale's do.
    const int vector_end = rounding.block % 8 == 0 ? blocks_end : 0;
    for (; i + 8 <= vector_end; i += 8) {
        __m128i halves[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i x = load(first + 4 * i + 16 * h), y = load(second + 4 * i + 16 * h);
            // pavgb rounds up; truncating takes back the carried half.
            const __m128i up = _mm_avg_epu8(x, y);
            const __m128i mean =
                round_up ? up : _mm_sub_epi8(up, _mm_and_si128(_mm_xor_si128(x, y), one));
            halves[h] = bytes_of(mean, odd);  // 16-bit lanes: u, v, u, v
        }
        const __m128i us = _mm_packs_epi32(_mm_and_si128(halves[0], low_halves),
                                           _mm_and_si128(halves[1], low_halves));
        const __m128i vs =
            _mm_packs_epi32(_mm_srli_epi32(halves[0], 16), _mm_srli_epi32(halves[1], 16));
        const __m128i uv = _mm_packus_epi16(us, vs);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + i), uv);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + i), _mm_srli_si128(uv, 8));
    }
#endif
    chroma_rest(first, second, u, v, i, blocks_end, places, rounding.inside);
    chroma_rest(first, second, u, v, std::max(i, blocks_end), chroma_width, places,
                rounding.outside);
}

}  // namespace packed_kernels

namespace {

constexpr int kProbeWidth = 250, kProbeHeight = 34;

packed_kernels::Places places_of(AVPixelFormat format) {
    packed_kernels::Places places;
    if (format == AV_PIX_FMT_UYVY422) {
        places.luma = 1;
        places.u = 0;
        places.v = 2;
    }
    return places;
}

}  // namespace

std::unique_ptr<const Packed422Family::Mapping> Packed422Family::read_back(AVPixelFormat format) {
    const FramePtr probe = check_picture(format, kProbeWidth, kProbeHeight, 23);
    if (!probe) return nullptr;
    RoomyPlanes expected(kProbeWidth, kProbeHeight);
    if (!libswscale_conversion(*probe, expected)) return nullptr;
    // Of the ways to round an average: libswscale's vectors in blocks of eight and its plain
    // loop after them (FFmpeg 5.1), or one rounding throughout; the one whose picture is its.
    const packed_kernels::Rounding candidates[] = {{8, 1, 0}, {0, 0, 0}, {0, 1, 1}};
    Packed422Family writer;
    for (const packed_kernels::Rounding& rounding : candidates) {
        auto mapping = std::make_unique<Mapping>();
        mapping->places = places_of(format);
        mapping->rounding = rounding;
        if (conversion_testing::read_back_perturbed()) mapping->places.luma ^= 1;
        if (writes_as_libswscale(writer, *probe, *mapping, SizeFacts{}, expected)) return mapping;
    }
    return nullptr;
}

void Packed422Family::write(const AVFrame& frame, const Mapping& mapping, const SizeFacts&,
                            uint8_t* const planes[3], const int strides[3]) const noexcept {
    const int chroma_width = (frame.width + 1) / 2;
    for (int row = 0; row < frame.height; ++row) {
        const uint8_t* in = frame.data[0] + ptrdiff_t(row) * frame.linesize[0];
        packed_kernels::luma_fast(in, planes[0] + ptrdiff_t(row) * strides[0], frame.width,
                                  mapping.places);
        if (row % 2 == 1)
            packed_kernels::chroma_fast(in - frame.linesize[0], in,
                                        planes[1] + ptrdiff_t(row / 2) * strides[1],
                                        planes[2] + ptrdiff_t(row / 2) * strides[2], chroma_width,
                                        mapping.places, mapping.rounding);
    }
}

}  // namespace zorbit
