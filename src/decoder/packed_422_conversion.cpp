// SPDX-License-Identifier: BSD-2-Clause
// libswscale's unscaled packed 4:2:2 to 4:2:0: luma bytes picked out and chroma of row pairs
// averaged, with vectors.
#include "decoder/packed_422_conversion.h"

#include <cstddef>

#include "decoder/conversion_check.h"
#include "decoder/vector_level.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZORBIT_X86 1
#endif

namespace zorbit {
namespace packed_kernels {

namespace {

// The end of the samples averaged with `rounding.inside`, of a row of `chroma_width`.
int blocks_end_of(int chroma_width, const Rounding& rounding) noexcept {
    return rounding.block > 0 ? chroma_width / rounding.block * rounding.block : 0;
}

// Chroma samples [from, chroma_width) of the pair, each with the rounding of its place.
void chroma_rest(const RowPair& rows, int from, int chroma_width, const Places& places,
                 const Rounding& rounding) noexcept {
    const int blocks_end = blocks_end_of(chroma_width, rounding);
    for (int i = from; i < chroma_width; ++i) {
        const int r = i < blocks_end ? rounding.inside : rounding.outside;
        rows.u[i] =
            uint8_t((rows.first[4 * i + places.u] + rows.second[4 * i + places.u] + r) >> 1);
        rows.v[i] =
            uint8_t((rows.first[4 * i + places.v] + rows.second[4 * i + places.v] + r) >> 1);
    }
}

}  // namespace

void luma_reference(const uint8_t* in, uint8_t* out, int width, const Places& places) noexcept {
    for (int x = 0; x < width; ++x) out[x] = in[2 * x + places.luma];
}

void pair_reference(const RowPair& rows, int width, const Places& places,
                    const Rounding& rounding) noexcept {
    luma_reference(rows.first, rows.luma_first, width, places);
    luma_reference(rows.second, rows.luma_second, width, places);
    chroma_rest(rows, 0, (width + 1) / 2, places, rounding);
}

#if ZORBIT_X86
namespace {

bool has_avx2() noexcept {
    return vector_level() >= VectorLevel::kAvx2;
}

// How far ahead of its loads a row's pass asks the caches for its bytes.
constexpr int kPrefetchAhead = 1024;

inline void prefetch(const uint8_t* row, int x) {
    _mm_prefetch(reinterpret_cast<const char*>(row + 2 * x + kPrefetchAhead), _MM_HINT_T0);
}

// The rounding shared by chroma samples [from, from + count), or -1 when they take two or one
// the vectors do not make.
int vector_rounding(int from, int count, int blocks_end, const Rounding& rounding) noexcept {
    const int r = from + count <= blocks_end ? rounding.inside
                  : from >= blocks_end       ? rounding.outside
                                             : -1;
    return r == 0 || r == 1 ? r : -1;
}

inline __m128i load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The byte at `odd` (0 or 1) of each 16-bit lane, in the lane's low byte.
template <bool odd>
inline __m128i bytes_of(__m128i x) {
    return odd ? _mm_srli_epi16(x, 8) : _mm_and_si128(x, _mm_set1_epi16(0xFF));
}

// (a + b + round_up) >> 1 per byte: pavgb, less the half it carried when truncating.
inline __m128i mean(__m128i a, __m128i b, bool round_up) {
    const __m128i up = _mm_avg_epu8(a, b);
    return round_up ? up : _mm_sub_epi8(up, _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

template <bool luma_odd>
inline __m128i luma16(__m128i low, __m128i high) {
    return _mm_packus_epi16(bytes_of<luma_odd>(low), bytes_of<luma_odd>(high));
}

template <bool luma_odd>
int luma_sse2(const uint8_t* in, uint8_t* out, int x, int width) noexcept {
    for (; x + 16 <= width; x += 16) {
        prefetch(in, x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         luma16<luma_odd>(load(in + 2 * x), load(in + 2 * x + 16)));
    }
    return x;
}

// Sixteen luma samples of the second row and eight of u and v, at luma `x`.
template <bool luma_odd>
int second_sse2(const RowPair& rows, int x, int width, int blocks_end,
                const Rounding& rounding) noexcept {
    for (; x + 16 <= width; x += 16) {
        const int r = vector_rounding(x / 2, 8, blocks_end, rounding);
        if (r < 0) break;
        prefetch(rows.second, x);
        const __m128i a0 = load(rows.first + 2 * x), a1 = load(rows.first + 2 * x + 16);
        const __m128i b0 = load(rows.second + 2 * x), b1 = load(rows.second + 2 * x + 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.luma_second + x),
                         luma16<luma_odd>(b0, b1));
        // u v u v ... in the low bytes of 16-bit lanes, then the u bytes and the v bytes apart.
        const __m128i uv = _mm_packus_epi16(bytes_of<!luma_odd>(mean(a0, b0, r == 1)),
                                            bytes_of<!luma_odd>(mean(a1, b1, r == 1)));
        const __m128i apart = _mm_packus_epi16(bytes_of<false>(uv), bytes_of<true>(uv));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows.u + x / 2), apart);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows.v + x / 2), _mm_srli_si128(apart, 8));
    }
    return x;
}

__attribute__((target("avx2"))) inline __m256i load256(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

template <bool odd>
__attribute__((target("avx2"))) inline __m256i bytes_of(__m256i x) {
    return odd ? _mm256_srli_epi16(x, 8) : _mm256_and_si256(x, _mm256_set1_epi16(0xFF));
}

__attribute__((target("avx2"))) inline __m256i mean(__m256i a, __m256i b, bool round_up) {
    const __m256i up = _mm256_avg_epu8(a, b);
    return round_up
               ? up
               : _mm256_sub_epi8(up, _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
}

// packus works within 128-bit halves; the permute puts the bytes back in order.
template <bool luma_odd>
__attribute__((target("avx2"))) inline __m256i luma32(__m256i low, __m256i high) {
    return _mm256_permute4x64_epi64(
        _mm256_packus_epi16(bytes_of<luma_odd>(low), bytes_of<luma_odd>(high)), 0xD8);
}

template <bool luma_odd>
__attribute__((target("avx2"))) int luma_avx2(const uint8_t* in, uint8_t* out, int width) noexcept {
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        prefetch(in, x);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            luma32<luma_odd>(load256(in + 2 * x), load256(in + 2 * x + 32)));
    }
    return x;
}

// Thirty-two luma samples of the second row and sixteen of u and v, at luma `x`.
template <bool luma_odd>
__attribute__((target("avx2"))) int second_avx2(const RowPair& rows, int width, int blocks_end,
                                                const Rounding& rounding) noexcept {
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const int r = vector_rounding(x / 2, 16, blocks_end, rounding);
        if (r < 0) break;
        prefetch(rows.second, x);
        const __m256i a0 = load256(rows.first + 2 * x), a1 = load256(rows.first + 2 * x + 32);
        const __m256i b0 = load256(rows.second + 2 * x), b1 = load256(rows.second + 2 * x + 32);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.luma_second + x),
                            luma32<luma_odd>(b0, b1));
        // Each 128-bit half of the packed chroma holds four u from a0's half, four from a1's,
        // and their v; the permute orders the groups: u of macropixels 0-3, 4-7, 8-11, 12-15,
        // then v.
        const __m256i uv = _mm256_packus_epi16(bytes_of<!luma_odd>(mean(a0, b0, r == 1)),
                                               bytes_of<!luma_odd>(mean(a1, b1, r == 1)));
        const __m256i apart = _mm256_permutevar8x32_epi32(
            _mm256_packus_epi16(bytes_of<false>(uv), bytes_of<true>(uv)),
            _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.u + x / 2), _mm256_castsi256_si128(apart));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.v + x / 2),
                         _mm256_extracti128_si256(apart, 1));
    }
    return x;
}

// The luma samples of the row the vectors convert, from 0; the caller converts the rest.
template <bool luma_odd>
int luma_vectors(const uint8_t* in, uint8_t* out, int width, Vectors vectors) noexcept {
    const int x = vectors == Vectors::kAvx2 ? luma_avx2<luma_odd>(in, out, width) : 0;
    return luma_sse2<luma_odd>(in, out, x, width);
}

// The same of the second row and of the chroma, after the first row's luma: this pass reads
// the first row again from the cache. One pass reading both rows from memory, two streams at
// once, took about twice as long on pictures from memory (AMD EPYC), and no less in cache.
template <bool luma_odd>
int second_vectors(const RowPair& rows, int width, const Rounding& rounding,
                   Vectors vectors) noexcept {
    const int blocks_end = blocks_end_of((width + 1) / 2, rounding);
    const int x =
        vectors == Vectors::kAvx2 ? second_avx2<luma_odd>(rows, width, blocks_end, rounding) : 0;
    return second_sse2<luma_odd>(rows, x, width, blocks_end, rounding);
}

// Whether the vectors take this byte order (luma at `luma_odd`): the two whose chroma bytes
// follow each other, u first.
bool vectors_take(const Places& places, bool luma_odd) noexcept {
    return places.luma == int(luma_odd) && places.u == 1 - int(luma_odd) &&
           places.v == places.u + 2;
}

}  // namespace
#endif

Vectors machine_vectors() noexcept {
#if ZORBIT_X86
    return has_avx2() ? Vectors::kAvx2 : Vectors::kSse2;
#else
    return Vectors::kNone;
#endif
}

void luma_fast(const uint8_t* in, uint8_t* out, int width, const Places& places,
               Vectors vectors) noexcept {
    int x = 0;
#if ZORBIT_X86
    if (vectors != Vectors::kNone) {
        if (vectors_take(places, false))
            x = luma_vectors<false>(in, out, width, vectors);
        else if (vectors_take(places, true))
            x = luma_vectors<true>(in, out, width, vectors);
    }
#else
    (void)vectors;
#endif
    luma_reference(in + 2 * x, out + x, width - x, places);
}

void pair_fast(const RowPair& rows, int width, const Places& places, const Rounding& rounding,
               Vectors vectors) noexcept {
    luma_fast(rows.first, rows.luma_first, width, places, vectors);
    int x = 0;
#if ZORBIT_X86
    if (vectors != Vectors::kNone) {
        if (vectors_take(places, false))
            x = second_vectors<false>(rows, width, rounding, vectors);
        else if (vectors_take(places, true))
            x = second_vectors<true>(rows, width, rounding, vectors);
    }
#endif
    luma_reference(rows.second + 2 * x, rows.luma_second + x, width - x, places);
    chroma_rest(rows, x / 2, (width + 1) / 2, places, rounding);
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
    auto source_row = [&](int row) { return frame.data[0] + ptrdiff_t(row) * frame.linesize[0]; };
    auto luma_row = [&](int row) { return planes[0] + ptrdiff_t(row) * strides[0]; };
    int row = 0;
    for (; row + 1 < frame.height; row += 2) {
        packed_kernels::RowPair rows;
        rows.first = source_row(row);
        rows.second = source_row(row + 1);
        rows.luma_first = luma_row(row);
        rows.luma_second = luma_row(row + 1);
        rows.u = planes[1] + ptrdiff_t(row / 2) * strides[1];
        rows.v = planes[2] + ptrdiff_t(row / 2) * strides[2];
        packed_kernels::pair_fast(rows, frame.width, mapping.places, mapping.rounding);
    }
    // An odd height's last row, whose chroma libswscale leaves unwritten.
    if (row < frame.height)
        packed_kernels::luma_fast(source_row(row), luma_row(row), frame.width, mapping.places);
}

}  // namespace zorbit
