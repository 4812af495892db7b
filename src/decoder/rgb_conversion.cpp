// SPDX-License-Identifier: BSD-2-Clause
// libswscale's RGB input: BT.601 luma per pixel and chroma per pair of pixels, in its fixed
// point, applied with vectors, then its vertical chroma filter as for 4:2:2.
#include "decoder/rgb_conversion.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "decoder/conversion_check.h"
#include "decoder/vector_level.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZORBIT_X86 1
#endif

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace zorbit {
namespace rgb_kernels {
namespace {

// libswscale's rounding terms: luma (32 << 14) + (1 << 8) before >> 9; chroma of a pair
// (256 << 15) + (1 << 9) before >> 10.
constexpr int32_t kLumaRounding = 0x80100;
constexpr int32_t kChromaRounding = 0x800200;

// The pixels a row's vectors ask the caches for ahead of their loads, in bytes of a packed
// row: each row is read once, and the hardware alone fetches too late.
constexpr int kPrefetchAhead = 4096;

uint8_t luma_of(int32_t sum) {
    return uint8_t(std::clamp((((sum + kLumaRounding) >> 9) * 2 + 64) >> 7, 0, 255));
}
int16_t chroma_of(int32_t sum) {
    return int16_t(std::min(((sum + kChromaRounding) >> 10) * 2, 32767));
}

void pixel(const Row& row, const Layout& layout, int x, int rgb[3]) {
    for (int k = 0; k < 3; ++k)
        rgb[k] = layout.planar ? row.planes[layout.place[k]][x]
                               : row.planes[0][ptrdiff_t(x) * layout.step + layout.place[k]];
}

}  // namespace

void row_reference(const Row& row, const Layout& layout, const Coefficients& c, int width,
                   uint8_t* luma, int16_t* u, int16_t* v) noexcept {
    for (int x = 0; x < width; ++x) {
        int p[3];
        pixel(row, layout, x, p);
        luma[x] = luma_of(c.y[0] * p[0] + c.y[1] * p[1] + c.y[2] * p[2]);
    }
    for (int i = 0; i < (width + 1) / 2; ++i) {
        int first[3], second[3], sum[3];
        pixel(row, layout, 2 * i, first);
        pixel(row, layout, 2 * i + 1, second);  // past the row for the last of an odd width
        for (int k = 0; k < 3; ++k) sum[k] = first[k] + second[k];
        u[i] = chroma_of(c.u[0] * sum[0] + c.u[1] * sum[1] + c.u[2] * sum[2]);
        v[i] = chroma_of(c.v[0] * sum[0] + c.v[1] * sum[1] + c.v[2] * sum[2]);
    }
}

void pixel_chroma(const Row& row, const Layout& layout, const Coefficients& c, int width,
                  int16_t* u, int16_t* v) noexcept {
    for (int x = 0; x < width; ++x) {
        int p[3];
        pixel(row, layout, x, p);
        u[x] = int16_t((c.u[0] * p[0] + c.u[1] * p[1] + c.u[2] * p[2] + 0x400100) >> 9);
        v[x] = int16_t((c.v[0] * p[0] + c.v[1] * p[1] + c.v[2] * p[2] + 0x400100) >> 9);
    }
}

#if ZORBIT_X86
namespace {

// Each pixel as two 32-bit lanes of two 16-bit channels, "even" and "odd", so that one
// pmaddwd per lane gives two channels' products summed; the coefficients in the same places.
struct Pairs {
    int32_t even[3], odd[3];  // y, u, v
};

int32_t pack(int32_t low, int32_t high) {
    return int32_t(uint32_t(uint16_t(low)) | uint32_t(uint16_t(high)) << 16);
}

// ((s >> 9) * 2 + 64) >> 7 is (s + (1 << 14)) >> 15: floors of floors by whole numbers fold.
constexpr int32_t kFoldedLumaRounding = kLumaRounding + (1 << 14);

// The roundings as products, for kernels that hold 256 in the channel no pixel has (512 in the
// sum of a pair): the weights of that channel.
constexpr int32_t kRoundingWeights[3] = {kFoldedLumaRounding / 256, kChromaRounding / 512,
                                         kChromaRounding / 512};
static_assert(kFoldedLumaRounding % 256 == 0 && kChromaRounding % 512 == 0 &&
              kChromaRounding / 512 <= 32767);

// Packed words: bytes 0 and 2 are the even lane's channels, bytes 1 and 3 the odd one's. Planar:
// r and g are even, b and the rounding odd, as is the rounding in the fourth byte of three-byte
// pixels (kernels that leave that channel zero add the rounding themselves).
Pairs pairs_of(const Layout& layout, const Coefficients& c) {
    Pairs pairs{};
    const int32_t* sets[3] = {c.y, c.u, c.v};
    for (int s = 0; s < 3; ++s) {
        if (layout.planar) {
            pairs.even[s] = pack(sets[s][0], sets[s][1]);
            pairs.odd[s] = pack(sets[s][2], kRoundingWeights[s]);
            continue;
        }
        int32_t by_byte[4] = {0, 0, 0, layout.step == 3 ? kRoundingWeights[s] : 0};
        for (int k = 0; k < 3; ++k) by_byte[layout.place[k]] = sets[s][k];
        pairs.even[s] = pack(by_byte[0], by_byte[2]);
        pairs.odd[s] = pack(by_byte[1], by_byte[3]);
    }
    return pairs;
}

struct Vectors {
    __m128i y_even, y_odd, u_even, u_odd, v_even, v_odd;
    explicit Vectors(const Pairs& p)
        : y_even(_mm_set1_epi32(p.even[0])),
          y_odd(_mm_set1_epi32(p.odd[0])),
          u_even(_mm_set1_epi32(p.even[1])),
          u_odd(_mm_set1_epi32(p.odd[1])),
          v_even(_mm_set1_epi32(p.even[2])),
          v_odd(_mm_set1_epi32(p.odd[2])) {}
};

// Luma of four pixels, as 32-bit lanes.
inline __m128i luma4(__m128i even, __m128i odd, const Vectors& k) {
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(even, k.y_even), _mm_madd_epi16(odd, k.y_odd));
    return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(kFoldedLumaRounding)), 15);
}

// Before the doubling, which the caller does on the packed samples.
inline __m128i chroma4(__m128i even, __m128i odd, __m128i k_even, __m128i k_odd) {
    const __m128i sum =
        _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(even, k_even), _mm_madd_epi16(odd, k_odd)),
                      _mm_set1_epi32(kChromaRounding));
    return _mm_srai_epi32(sum, 10);
}

// Eight pixels, given as the lanes of pixels 0-3 (a) and 4-7 (b): eight luma bytes and four
// chroma samples of each plane.
inline void eight(__m128i even_a, __m128i odd_a, __m128i even_b, __m128i odd_b, const Vectors& k,
                  uint8_t* luma, int16_t* u, int16_t* v) {
    const __m128i y16 = _mm_packs_epi32(luma4(even_a, odd_a, k), luma4(even_b, odd_b, k));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(luma), _mm_packus_epi16(y16, y16));
    // The pixels of each pair: 0 2 4 6 and 1 3 5 7, summed channel by channel (at most 510).
    auto first = [](__m128i a, __m128i b) {
        return _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    };
    auto second = [](__m128i a, __m128i b) {
        return _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
    };
    const __m128i even = _mm_add_epi16(first(even_a, even_b), second(even_a, even_b));
    const __m128i odd = _mm_add_epi16(first(odd_a, odd_b), second(odd_a, odd_b));
    // Twice the pack, both saturating, is min(2 c, 32767), as libswscale clips.
    const __m128i packed = _mm_packs_epi32(chroma4(even, odd, k.u_even, k.u_odd),
                                           chroma4(even, odd, k.v_even, k.v_odd));
    const __m128i uv = _mm_adds_epi16(packed, packed);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u), uv);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v), _mm_srli_si128(uv, 8));
}

inline int32_t word_at(const uint8_t* p) {
    int32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

// The pixels done; the caller finishes the row with the reference.
int row_sse2(const Row& row, const Layout& layout, const Pairs& pairs, int width, uint8_t* luma,
             int16_t* u, int16_t* v) noexcept {
    const Vectors k(pairs);
    const __m128i bytes = _mm_set1_epi32(0x00FF00FF);
    int x = 0;
    if (layout.planar) {
        const __m128i zero = _mm_setzero_si128();
        const uint8_t* const r = row.planes[layout.place[0]];
        const uint8_t* const g = row.planes[layout.place[1]];
        const uint8_t* const b = row.planes[layout.place[2]];
        for (; x + 8 <= width; x += 8) {
            auto load = [&](const uint8_t* p) {
                return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + x)),
                                         zero);
            };
            const __m128i r16 = load(r), g16 = load(g), b16 = load(b);
            eight(_mm_unpacklo_epi16(r16, g16), _mm_unpacklo_epi16(b16, zero),
                  _mm_unpackhi_epi16(r16, g16), _mm_unpackhi_epi16(b16, zero), k, luma + x,
                  u + x / 2, v + x / 2);
        }
        return x;
    }
    const uint8_t* const in = row.planes[0];
    // Four-byte words of three-byte pixels reach one byte into the next pixel, which these
    // vectors leave out of the odd lanes (its weight is the rounding's).
    const int end = layout.step == 4 ? width : width - 1;
    const __m128i odd_bytes = layout.step == 4 ? bytes : _mm_set1_epi32(0x000000FF);
    for (; x + 8 <= end; x += 8) {
        __m128i a, b;
        if (layout.step == 4) {
            a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + ptrdiff_t(x) * 4));
            b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + ptrdiff_t(x) * 4 + 16));
        } else {
            const uint8_t* p = in + ptrdiff_t(x) * 3;
            a = _mm_setr_epi32(word_at(p), word_at(p + 3), word_at(p + 6), word_at(p + 9));
            b = _mm_setr_epi32(word_at(p + 12), word_at(p + 15), word_at(p + 18), word_at(p + 21));
        }
        eight(_mm_and_si128(a, bytes), _mm_and_si128(_mm_srli_epi32(a, 8), odd_bytes),
              _mm_and_si128(b, bytes), _mm_and_si128(_mm_srli_epi32(b, 8), odd_bytes), k, luma + x,
              u + x / 2, v + x / 2);
    }
    return x;
}

// Sixteen pixels at a time. The lanes of `a` hold pixels 0-3 and 8-11, those of `b` 4-7 and
// 12-15, so that the 128-bit halves' own shuffles and packs leave everything in order.
struct Vectors256 {
    __m256i y_even, y_odd, u_even, u_odd, v_even, v_odd;
    __attribute__((target("avx2"))) explicit Vectors256(const Pairs& p)
        : y_even(_mm256_set1_epi32(p.even[0])),
          y_odd(_mm256_set1_epi32(p.odd[0])),
          u_even(_mm256_set1_epi32(p.even[1])),
          u_odd(_mm256_set1_epi32(p.odd[1])),
          v_even(_mm256_set1_epi32(p.even[2])),
          v_odd(_mm256_set1_epi32(p.odd[2])) {}
};

// Rounded: the odd lanes hold 256 where the rounding's weight is, so the products round.
template <bool Rounded>
__attribute__((target("avx2"))) inline __m256i luma8(__m256i even, __m256i odd,
                                                     const Vectors256& k) {
    const __m256i sum =
        _mm256_add_epi32(_mm256_madd_epi16(even, k.y_even), _mm256_madd_epi16(odd, k.y_odd));
    return _mm256_srai_epi32(
        Rounded ? sum : _mm256_add_epi32(sum, _mm256_set1_epi32(kFoldedLumaRounding)), 15);
}

template <bool Rounded>
__attribute__((target("avx2"))) inline __m256i chroma8(__m256i even, __m256i odd, __m256i k_even,
                                                       __m256i k_odd) {
    const __m256i sum =
        _mm256_add_epi32(_mm256_madd_epi16(even, k_even), _mm256_madd_epi16(odd, k_odd));
    return _mm256_srai_epi32(
        Rounded ? sum : _mm256_add_epi32(sum, _mm256_set1_epi32(kChromaRounding)), 10);
}

// The first and the second pixel of each pair.
__attribute__((target("avx2"))) inline __m256i firsts(__m256i a, __m256i b) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}
__attribute__((target("avx2"))) inline __m256i seconds(__m256i a, __m256i b) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
}

template <bool Rounded>
__attribute__((target("avx2"))) inline void sixteen(__m256i even_a, __m256i odd_a, __m256i even_b,
                                                    __m256i odd_b, const Vectors256& k,
                                                    uint8_t* luma, int16_t* u, int16_t* v) {
    const __m256i y16 =
        _mm256_packs_epi32(luma8<Rounded>(even_a, odd_a, k), luma8<Rounded>(even_b, odd_b, k));
    const __m256i y8 = _mm256_permute4x64_epi64(_mm256_packus_epi16(y16, y16), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(luma), _mm256_castsi256_si128(y8));
    const __m256i even = _mm256_add_epi16(firsts(even_a, even_b), seconds(even_a, even_b));
    const __m256i odd = _mm256_add_epi16(firsts(odd_a, odd_b), seconds(odd_a, odd_b));
    const __m256i packed = _mm256_packs_epi32(chroma8<Rounded>(even, odd, k.u_even, k.u_odd),
                                              chroma8<Rounded>(even, odd, k.v_even, k.v_odd));
    const __m256i uv = _mm256_permute4x64_epi64(_mm256_adds_epi16(packed, packed), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u), _mm256_castsi256_si128(uv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v), _mm256_extracti128_si256(uv, 1));
}

__attribute__((target("avx2"))) inline __m256i two_loads(const uint8_t* low, const uint8_t* high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

__attribute__((target("avx2"))) int row_avx2(const Row& row, const Layout& layout,
                                             const Pairs& pairs, int width, uint8_t* luma,
                                             int16_t* u, int16_t* v) noexcept {
    const Vectors256 k(pairs);
    const __m256i bytes = _mm256_set1_epi32(0x00FF00FF);
    int x = 0;
    if (layout.planar) {
        const __m256i rounding = _mm256_set1_epi16(256);
        const uint8_t* const r = row.planes[layout.place[0]];
        const uint8_t* const g = row.planes[layout.place[1]];
        const uint8_t* const b = row.planes[layout.place[2]];
        for (; x + 16 <= width; x += 16) {
            for (const uint8_t* plane : {r, g, b})
                _mm_prefetch(reinterpret_cast<const char*>(plane + x + kPrefetchAhead / 4),
                             _MM_HINT_T0);
            const __m256i r16 =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x)));
            const __m256i g16 =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x)));
            const __m256i b16 =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x)));
            sixteen<true>(_mm256_unpacklo_epi16(r16, g16), _mm256_unpacklo_epi16(b16, rounding),
                          _mm256_unpackhi_epi16(r16, g16), _mm256_unpackhi_epi16(b16, rounding), k,
                          luma + x, u + x / 2, v + x / 2);
        }
        return x;
    }
    const uint8_t* const in = row.planes[0];
    __m256i a, b;
    if (layout.step == 4) {
        for (; x + 16 <= width; x += 16) {
            const uint8_t* p = in + ptrdiff_t(x) * 4;
            _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchAhead), _MM_HINT_T0);
            a = two_loads(p, p + 32);
            b = two_loads(p + 16, p + 48);
            sixteen<false>(
                _mm256_and_si256(a, bytes), _mm256_and_si256(_mm256_srli_epi32(a, 8), bytes),
                _mm256_and_si256(b, bytes), _mm256_and_si256(_mm256_srli_epi32(b, 8), bytes), k,
                luma + x, u + x / 2, v + x / 2);
        }
        return x;
    }
    // Three-byte pixels, four to a 16-byte load (which reaches four bytes further), spread
    // into words whose fourth byte is zero, where the odd lanes take 256 for the rounding.
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                            1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i rounding = _mm256_set1_epi32(0x01000000);
    for (; x + 18 <= width; x += 16) {
        const uint8_t* p = in + ptrdiff_t(x) * 3;
        _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchAhead), _MM_HINT_T0);
        a = _mm256_shuffle_epi8(two_loads(p, p + 24), spread);
        b = _mm256_shuffle_epi8(two_loads(p + 12, p + 36), spread);
        sixteen<true>(_mm256_and_si256(a, bytes),
                      _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(a, 8), bytes), rounding),
                      _mm256_and_si256(b, bytes),
                      _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(b, 8), bytes), rounding),
                      k, luma + x, u + x / 2, v + x / 2);
    }
    return x;
}

// Thirty-two pixels at a time, where AVX-512 has byte permutes (VBMI) and fused multiply-adds
// (VNNI): the rounding starts each sum, and one dword permute puts the packed lanes in order.
#define ZORBIT_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vnni")))
// GCC 12's AVX-512 intrinsics start their results from a self-initialised "undefined" vector,
// which it then warns of wherever they are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

struct Vectors512 {
    __m512i y_even, y_odd, u_even, u_odd, v_even, v_odd;
    ZORBIT_AVX512 explicit Vectors512(const Pairs& p)
        : y_even(_mm512_set1_epi32(p.even[0])),
          y_odd(_mm512_set1_epi32(p.odd[0])),
          u_even(_mm512_set1_epi32(p.even[1])),
          u_odd(_mm512_set1_epi32(p.odd[1])),
          v_even(_mm512_set1_epi32(p.even[2])),
          v_odd(_mm512_set1_epi32(p.odd[2])) {}
};

template <int Shift>
ZORBIT_AVX512 inline __m512i weighted(__m512i even, __m512i odd, __m512i k_even, __m512i k_odd,
                                      int32_t rounding) {
    return _mm512_srai_epi32(
        _mm512_dpwssd_epi32(_mm512_dpwssd_epi32(_mm512_set1_epi32(rounding), even, k_even), odd,
                            k_odd),
        Shift);
}

ZORBIT_AVX512 inline __m512i firsts(__m512i a, __m512i b) {
    return _mm512_castps_si512(
        _mm512_shuffle_ps(_mm512_castsi512_ps(a), _mm512_castsi512_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}
ZORBIT_AVX512 inline __m512i seconds(__m512i a, __m512i b) {
    return _mm512_castps_si512(
        _mm512_shuffle_ps(_mm512_castsi512_ps(a), _mm512_castsi512_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
}

// Where the dwords of the packs go: luma's first eight, then chroma's u and v, for the order
// the loads leave in the 128-bit lanes.
struct Order512 {
    __m512i luma, chroma;
};

// `a` and `b` hold sixteen pixels each as dwords of two 16-bit channels.
ZORBIT_AVX512 inline void thirty_two(__m512i even_a, __m512i odd_a, __m512i even_b, __m512i odd_b,
                                     const Vectors512& k, const Order512& order, uint8_t* luma,
                                     int16_t* u, int16_t* v) {
    const __m512i y16 =
        _mm512_packs_epi32(weighted<15>(even_a, odd_a, k.y_even, k.y_odd, kFoldedLumaRounding),
                           weighted<15>(even_b, odd_b, k.y_even, k.y_odd, kFoldedLumaRounding));
    const __m512i y8 = _mm512_permutexvar_epi32(order.luma, _mm512_packus_epi16(y16, y16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(luma), _mm512_castsi512_si256(y8));
    const __m512i even = _mm512_add_epi16(firsts(even_a, even_b), seconds(even_a, even_b));
    const __m512i odd = _mm512_add_epi16(firsts(odd_a, odd_b), seconds(odd_a, odd_b));
    const __m512i packed =
        _mm512_packs_epi32(weighted<10>(even, odd, k.u_even, k.u_odd, kChromaRounding),
                           weighted<10>(even, odd, k.v_even, k.v_odd, kChromaRounding));
    const __m512i uv = _mm512_permutexvar_epi32(order.chroma, _mm512_adds_epi16(packed, packed));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(u), _mm512_castsi512_si256(uv));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v), _mm512_extracti64x4_epi64(uv, 1));
}

ZORBIT_AVX512 inline __m512i widened(const uint8_t* plane) {
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane)));
}

// Words of four bytes as the two 16-bit channels of their even bytes and of their odd ones.
ZORBIT_AVX512 inline void split_words(__m512i a, __m512i b, const Vectors512& k,
                                      const Order512& order, uint8_t* luma, int16_t* u,
                                      int16_t* v) {
    const __m512i bytes = _mm512_set1_epi32(0x00FF00FF);
    thirty_two(_mm512_and_si512(a, bytes), _mm512_and_si512(_mm512_srli_epi32(a, 8), bytes),
               _mm512_and_si512(b, bytes), _mm512_and_si512(_mm512_srli_epi32(b, 8), bytes), k,
               order, luma, u, v);
}

// Sixteen three-byte pixels, 48 bytes and none past them, spread into words whose fourth byte
// is zero.
ZORBIT_AVX512 inline __m512i spread_pixels(const uint8_t* from) {
    const __m512i spread =
        _mm512_setr_epi32(0x00020100, 0x00050403, 0x00080706, 0x000B0A09, 0x000E0D0C, 0x0011100F,
                          0x00141312, 0x00171615, 0x001A1918, 0x001D1C1B, 0x00201F1E, 0x00232221,
                          0x00262524, 0x00292827, 0x002C2B2A, 0x002F2E2D);
    constexpr __mmask64 kWords = 0x7777777777777777;
    constexpr __mmask64 kPixels = (__mmask64(1) << 48) - 1;
    return _mm512_maskz_permutexvar_epi8(kWords, spread, _mm512_maskz_loadu_epi8(kPixels, from));
}

ZORBIT_AVX512 int row_avx512(const Row& row, const Layout& layout, const Pairs& pairs, int width,
                             uint8_t* luma, int16_t* u, int16_t* v) noexcept {
    const Vectors512 k(pairs);
    int x = 0;
    if (layout.planar) {
        // Unpacking within lanes leaves pixels 0-3, 8-11, ... in a and 4-7, 12-15, ... in b.
        const Order512 order{
            _mm512_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13, 0, 0, 0, 0, 0, 0, 0, 0),
            _mm512_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15)};
        const __m512i zero = _mm512_setzero_si512();
        const uint8_t* const r = row.planes[layout.place[0]];
        const uint8_t* const g = row.planes[layout.place[1]];
        const uint8_t* const b = row.planes[layout.place[2]];
        for (; x + 32 <= width; x += 32) {
            _mm_prefetch(reinterpret_cast<const char*>(r + x + kPrefetchAhead / 4), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(g + x + kPrefetchAhead / 4), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(b + x + kPrefetchAhead / 4), _MM_HINT_T0);
            const __m512i r16 = widened(r + x), g16 = widened(g + x), b16 = widened(b + x);
            thirty_two(_mm512_unpacklo_epi16(r16, g16), _mm512_unpacklo_epi16(b16, zero),
                       _mm512_unpackhi_epi16(r16, g16), _mm512_unpackhi_epi16(b16, zero), k, order,
                       luma + x, u + x / 2, v + x / 2);
        }
        return x;
    }
    // Sixteen pixels a load, in order: lane i of a holds pixels 4i to 4i + 3, of b 16 more.
    const Order512 order{_mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 0, 0, 0, 0, 0, 0, 0, 0),
                         _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15)};
    const uint8_t* const in = row.planes[0];
    const int step = layout.step;
    for (; x + 32 <= width; x += 32) {
        const uint8_t* p = in + ptrdiff_t(x) * step;
        _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchAhead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchAhead + 64), _MM_HINT_T0);
        if (step == 4)
            split_words(_mm512_loadu_si512(p), _mm512_loadu_si512(p + 64), k, order, luma + x,
                        u + x / 2, v + x / 2);
        else
            split_words(spread_pixels(p), spread_pixels(p + 48), k, order, luma + x, u + x / 2,
                        v + x / 2);
    }
    return x;
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace
#endif

void row_fast(const Row& row, const Layout& layout, const Coefficients& c, int width, uint8_t* luma,
              int16_t* u, int16_t* v) noexcept {
    row_fast(row, layout, c, width, luma, u, v, widest_vectors());
}

VectorWidth widest_vectors() noexcept {
#if ZORBIT_X86
    // The 512-bit rows also take VBMI's byte permutes and VNNI's sums, which AVX-512BW alone
    // does not promise; the level itself is read anew, as tests lower it.
    static const bool has_vbmi_and_vnni =
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vnni");
    const VectorLevel level = vector_level();
    return level >= VectorLevel::kAvx512bw && has_vbmi_and_vnni ? VectorWidth::k512
           : level >= VectorLevel::kAvx2                        ? VectorWidth::k256
                                                                : VectorWidth::k128;
#else
    return VectorWidth::kNone;
#endif
}

void row_fast(const Row& row, const Layout& layout, const Coefficients& c, int width, uint8_t* luma,
              int16_t* u, int16_t* v, VectorWidth widest) noexcept {
    int x = 0;
    // Each width takes what it can of the rest; x stays even, so the rest starts on a pair.
    auto rest = [&] {
        Row from;
        for (int k = 0; k < 3; ++k)
            if (row.planes[k] != nullptr)
                from.planes[k] = row.planes[k] + (layout.planar ? x : ptrdiff_t(x) * layout.step);
        return from;
    };
#if ZORBIT_X86
    // The coefficients in the vectors' order once a row, and each width only where a step of it
    // remains (packed three-byte pixels take more than their step).
    const Pairs pairs = pairs_of(layout, c);
    if (widest >= VectorWidth::k512 && width >= 32)
        x += row_avx512(rest(), layout, pairs, width - x, luma + x, u + x / 2, v + x / 2);
    if (widest >= VectorWidth::k256 && width - x >= 16)
        x += row_avx2(rest(), layout, pairs, width - x, luma + x, u + x / 2, v + x / 2);
    if (widest >= VectorWidth::k128 && width - x >= 8)
        x += row_sse2(rest(), layout, pairs, width - x, luma + x, u + x / 2, v + x / 2);
#else
    (void)widest;
#endif
    row_reference(rest(), layout, c, width - x, luma + x, u + x / 2, v + x / 2);
}

// libswscale's BT.601 into limited range: round(k * 219 / 255 << 15) for luma and
// round(k * 224 / 255 << 15) for chroma, with its own rounded weights.
Coefficients bt601() noexcept {
    auto luma = [](double k) { return int32_t(k * 219 / 255 * (1 << 15) + 0.5); };
    auto chroma = [](double k) {
        const int32_t magnitude = int32_t(std::abs(k) * 224 / 255 * (1 << 15) + 0.5);
        return k < 0 ? -magnitude : magnitude;
    };
    Coefficients c;
    const double y[3] = {0.299, 0.587, 0.114}, u[3] = {-0.169, -0.331, 0.5},
                 v[3] = {0.5, -0.419, -0.081};
    for (int k = 0; k < 3; ++k) {
        c.y[k] = luma(y[k]);
        c.u[k] = chroma(u[k]);
        c.v[k] = chroma(v[k]);
    }
    return c;
}

}  // namespace rgb_kernels

namespace {

using halving_kernels::kWindow;
using rgb_kernels::Coefficients;
using rgb_kernels::Layout;

bool layout_of(AVPixelFormat format, Layout& layout) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (d == nullptr || !(d->flags & AV_PIX_FMT_FLAG_RGB) || d->comp[0].depth != 8) return false;
    layout.planar = (d->flags & AV_PIX_FMT_FLAG_PLANAR) != 0;
    layout.step = d->comp[0].step;
    for (int k = 0; k < 3; ++k)
        layout.place[k] = layout.planar ? d->comp[k].plane : d->comp[k].offset;
    return layout.planar || layout.step == 3 || layout.step == 4;
}

// The picture the arithmetic is confirmed on: every value of each channel against many of the
// others, and random pixels, over a height whose filter has every kind of row.
constexpr int kProbeWidth = 768;
constexpr int kProbeHeight = 96;
constexpr int kOddProbeWidth = 383;

}  // namespace

std::unique_ptr<const RgbFamily::Mapping> RgbFamily::read_back(AVPixelFormat format) {
    auto mapping = std::make_unique<Mapping>();
    if (!layout_of(format, mapping->layout)) return nullptr;
    mapping->coefficients = rgb_kernels::bt601();
    if (conversion_testing::read_back_perturbed()) mapping->coefficients.y[1] += 1;
    // The constants are libswscale's as it derives them; its bytes must show them, on a picture
    // of its own arithmetic's every corner, or libswscale converts.
    const std::unique_ptr<const SizeFacts> facts =
        read_size(format, kProbeWidth, kProbeHeight, *mapping);
    if (!facts ||
        !same_both_ways<RgbFamily>(format, kProbeWidth, kProbeHeight, 17, *mapping, *facts))
        return nullptr;
    // Odd widths: whichever way gives libswscale's bytes, or none and libswscale converts them.
    for (const OddWidths way : {OddWidths::kPairs, OddWidths::kFiltered}) {
        mapping->odd_widths = way;
        const std::unique_ptr<const SizeFacts> odd_facts =
            read_size(format, kOddProbeWidth, kProbeHeight, *mapping);
        if (odd_facts && same_both_ways<RgbFamily>(format, kOddProbeWidth, kProbeHeight, 19,
                                                   *mapping, *odd_facts))
            return mapping;
    }
    mapping->odd_widths = OddWidths::kUnknown;
    return mapping;
}

std::unique_ptr<const RgbFamily::SizeFacts> RgbFamily::read_size(AVPixelFormat, int width,
                                                                 int height,
                                                                 const Mapping& mapping) {
    auto facts = std::make_unique<SizeFacts>();
    const bool odd = width % 2 != 0;
    if (odd && mapping.odd_widths == OddWidths::kUnknown) return nullptr;
    if (odd && mapping.odd_widths == OddWidths::kFiltered) {
        facts->horizontal = horizontal_kernels::read_horizontal_filter(width);
        if (!facts->horizontal) return nullptr;
    }
    ChromaHalvingFamily::SizeFacts& vertical = facts->vertical;
    vertical.filter = halving_kernels::read_filter(height);
    if (!vertical.filter) return nullptr;
    // 8-bit RGB is not dithered: libswscale's vector filter starts from (64 + 8 * (taps - 1))
    // >> 4, as for 8-bit 4:2:2.
    for (int16_t(&row)[8] : vertical.rounding)
        std::fill(std::begin(row), std::end(row),
                  int16_t((64 + 8 * (vertical.filter->span - 1)) >> 4));
    return facts;
}

bool RgbFamily::prepare(int width, int height) {
    ring.resize(size_t(2 * kWindow) * size_t((width + 1) / 2));
    luma_done.assign(size_t(height), 0);
    if (width % 2 != 0) lines.assign(2 * (size_t(width) + 2 * horizontal_kernels::kMargin), 0);
    return true;
}

void RgbFamily::write(const AVFrame& frame, const Mapping& mapping, const SizeFacts& facts,
                      uint8_t* const planes[3], const int strides[3]) noexcept {
    const int width = frame.width, height = frame.height;
    const int chroma_width = (width + 1) / 2;
    const halving_kernels::Filter& filter = *facts.vertical.filter;
    const int16_t(&rounding)[8][8] = facts.vertical.rounding;
    std::fill(luma_done.begin(), luma_done.end(), 0);
    int16_t* const u_ring = ring.data();
    int16_t* const v_ring = ring.data() + size_t(kWindow) * chroma_width;
    auto row_of = [&](int source_row) {
        rgb_kernels::Row row;
        for (int k = 0; k < 3; ++k)
            if (frame.data[k] != nullptr)
                row.planes[k] = frame.data[k] + ptrdiff_t(source_row) * frame.linesize[k];
        return row;
    };
    // Each source row once into its luma row and its chroma slot in the ring.
    auto widen = [&](int source_row, int slot) {
        const rgb_kernels::Row row = row_of(source_row);
        int16_t* const u = u_ring + size_t(slot) * chroma_width;
        int16_t* const v = v_ring + size_t(slot) * chroma_width;
        rgb_kernels::row_fast(row, mapping.layout, mapping.coefficients, width,
                              planes[0] + ptrdiff_t(source_row) * strides[0], u, v);
        luma_done[source_row] = 1;
        if (!facts.horizontal) return;
        // libswscale 10's odd-width chroma: per pixel, then its 2:1 filter from 16-bit samples
        // (shift 13).
        const size_t line = size_t(width) + 2 * horizontal_kernels::kMargin;
        int16_t* const u_line = lines.data() + horizontal_kernels::kMargin;
        int16_t* const v_line = u_line + line;
        rgb_kernels::pixel_chroma(row, mapping.layout, mapping.coefficients, width, u_line, v_line);
        horizontal_kernels::filter_fast(u_line, u, *facts.horizontal, 13);
        horizontal_kernels::filter_fast(v_line, v, *facts.horizontal, 13);
    };
    const int32_t last_row_start[8] = {1 << 18, 1 << 18, 1 << 18, 1 << 18,
                                       1 << 18, 1 << 18, 1 << 18, 1 << 18};
    const int16_t* const rings[2] = {u_ring, v_ring};
    const int16_t(*const roundings[2])[8] = {rounding, rounding};
    const int32_t* const last_start[2] = {last_row_start, last_row_start};
    uint8_t* const chroma[2] = {planes[1], planes[2]};
    halving_kernels::filter_planes_together(filter, chroma_width, rings, widen, roundings,
                                            last_start, chroma, strides + 1);
    // Rows no chroma row's taps reach (none that libswscale's filter leaves, so far).
    for (int source_row = 0; source_row < height; ++source_row)
        if (!luma_done[source_row]) widen(source_row, 0);
}

}  // namespace zorbit
