// SPDX-License-Identifier: BSD-2-Clause
// Byte tables that are straight lines, found and applied 16 or 32 samples at a time.
#include "decoder/sample_line.h"

#include "decoder/vector_level.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Finds a fixed-point line that reproduces a 256-entry table and applies it to rows of bytes in
// vector lanes instead of one lookup per sample. The Line that fit returns travels with its table
// to widen_fast or map_fast, which choose between AVX2, SSE2 and plain lookup. The vector loops
// rely on the line's flags without checking them against the table, so the two must belong
// together. Samples left over after the last full block go through the table itself.
#define ZORBIT_X86 1
#endif

namespace zorbit::sample_line {
namespace {

// The slope is multiplier / 2^(8 + shift): with multiplier 512, shift 0 and addend 0, value 100
// gives 25600 * 512 >> 16 = 200. Both factors are at most 65535, so the product fits 32 unsigned
// bits.
int apply(const Line& line, int value) {
    return line.offset +
           int((uint32_t(value << 8 | line.addend) * line.multiplier) >> (16 + line.shift));
}

}  // namespace

// The line by multiplication alone.
Line fit_multiply(const int16_t table[256]) noexcept;

Line fit(const int16_t table[256]) noexcept {
    // Seven is the largest shift worth testing: 255 << 7 is 32640, while 255 << 8 no longer fits
    // an int16_t entry.
    for (int shift = 0; shift < 8; ++shift) {
        bool shifted = true;
        for (int v = 0; v < 256 && shifted; ++v) shifted = table[v] == v << shift;
        if (shifted) {
            // The multiplying line is still needed, because map_fast and the SSE2 path look only
            // at `exact`.
            Line line = fit_multiply(table);
            line.shifted_by = shift;
            return line;
        }
    }
    return fit_multiply(table);
}

Line fit_multiply(const int16_t table[256]) noexcept {
    // For each shift and multiplier near the table's slope, the addend and offset that make the
    // first entry, then a check of all.
    const double slope = (double(table[255]) - table[0]) / 255;
    // Large shifts come first as they give the multiplier the finest steps. For a table of 2 * v,
    // shift 8 puts the middle at 131072, out of reach of 16 bits; shift 7 puts it at 65536, whose
    // lower neighbours fit.
    for (int shift = 8; shift >= 0; --shift) {
        const double scale = double(1 << (8 + shift));
        const int64_t middle = int64_t(slope * scale + 0.5);
        for (int64_t multiplier = middle - 64; multiplier <= middle + 64; ++multiplier) {
            // The vector multiply takes unsigned 16-bit lanes. A falling table therefore never
            // fits, since the formula cannot decrease as the value grows.
            if (multiplier < 0 || multiplier > UINT16_MAX) continue;
            // The addend fills the fraction below the sample and so moves the points at which the
            // rounded-down result steps up.
            for (int addend = 0; addend < 256; ++addend) {
                Line line;
                line.multiplier = uint16_t(multiplier);
                line.addend = uint8_t(addend);
                line.shift = shift;
                // The offset is still zero here, so `apply` returns the bare product. The
                // difference pins entry 0, which is why the check below stops at 1.
                line.offset = int16_t(table[0] - apply(line, 0));
                bool exact = true;
                // An error in slope is largest at the far end, so counting down rejects most wrong
                // candidates early.
                for (int v = 255; v >= 1 && exact; --v) exact = apply(line, v) == table[v];
                if (exact) {
                    line.exact = true;
                    return line;
                }
            }
        }
    }
    // `exact` stays false, which sends the fast functions to the lookup.
    return Line{};
}

void widen_reference(const uint8_t* in, int16_t* out, int width,
                     const int16_t table[256]) noexcept {
    for (int x = 0; x < width; ++x) out[x] = table[in[x]];
}

void map_reference(const uint8_t* in, uint8_t* out, int width, const int16_t table[256]) noexcept {
    // The cast keeps the low eight bits, whereas the vector versions saturate. They agree only for
    // entries from 0 to 255: an entry of -1 would give 255 here and 0 there.
    for (int x = 0; x < width; ++x) out[x] = uint8_t(table[in[x]]);
}

#if ZORBIT_X86
namespace {

bool has_avx2() noexcept {
    return vector_level() >= VectorLevel::kAvx2;
}

// Lanes of value << 8 | addend through the line.
inline __m128i line_sse2(__m128i high_bytes, const Line& line) {
    // Keeping the high half of each product is the shift by 16 in `apply`. The cast to int16_t
    // only carries the bits; the multiply reads them as unsigned.
    const __m128i product = _mm_mulhi_epu16(high_bytes, _mm_set1_epi16(int16_t(line.multiplier)));
    return _mm_add_epi16(_mm_srl_epi16(product, _mm_cvtsi32_si128(line.shift)),
                         _mm_set1_epi16(line.offset));
}

__attribute__((target("avx2"))) inline __m256i line_avx2(__m256i high_bytes, const Line& line) {
    const __m256i product =
        _mm256_mulhi_epu16(high_bytes, _mm256_set1_epi16(int16_t(line.multiplier)));
    return _mm256_add_epi16(_mm256_srl_epi16(product, _mm_cvtsi32_si128(line.shift)),
                            _mm256_set1_epi16(line.offset));
}

void widen_sse2(const uint8_t* in, int16_t* out, int width, const int16_t table[256],
                const Line& line) noexcept {
    const __m128i addend = _mm_set1_epi8(char(line.addend));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        // With the addend as first operand it lands in the low byte of each lane: sample 0x12 and
        // addend 0x80 become 0x1280.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         line_sse2(_mm_unpacklo_epi8(addend, bytes), line));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8),
                         line_sse2(_mm_unpackhi_epi8(addend, bytes), line));
    }
    // A width of 20 leaves four samples for this call, so no load or store passes the end of the
    // row.
    widen_reference(in + x, out + x, width - x, table);
}

__attribute__((target("avx2"))) void shift_avx2(const uint8_t* in, int16_t* out, int width,
                                                const int16_t table[256], int shift) noexcept {
    const __m128i count = _mm_cvtsi32_si128(shift);
    int x = 0;
    for (; x + 16 <= width; x += 16)
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + x),
            _mm256_sll_epi16(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x))),
                count));
    widen_reference(in + x, out + x, width - x, table);
}

__attribute__((target("avx2"))) void widen_avx2(const uint8_t* in, int16_t* out, int width,
                                                const int16_t table[256],
                                                const Line& line) noexcept {
    // The addend is set per 16-bit lane here, because it is ORed into the low byte that the shift
    // by 8 leaves empty.
    const __m256i addend = _mm256_set1_epi16(line.addend);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i values =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            line_avx2(_mm256_or_si256(_mm256_slli_epi16(values, 8), addend), line));
    }
    widen_reference(in + x, out + x, width - x, table);
}

void map_sse2(const uint8_t* in, uint8_t* out, int width, const int16_t table[256],
              const Line& line) noexcept {
    const __m128i addend = _mm_set1_epi8(char(line.addend));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_packus_epi16(line_sse2(_mm_unpacklo_epi8(addend, bytes), line),
                                          line_sse2(_mm_unpackhi_epi8(addend, bytes), line)));
    }
    map_reference(in + x, out + x, width - x, table);
}

__attribute__((target("avx2"))) void map_avx2(const uint8_t* in, uint8_t* out, int width,
                                              const int16_t table[256], const Line& line) noexcept {
    const __m256i addend = _mm256_set1_epi8(char(line.addend));
    int x = 0;
    // Unpacking and packing both work within 128-bit halves, so the order comes back.
    for (; x + 32 <= width; x += 32) {
        // Unpacking gives samples 0-7 and 16-23 in one register, 8-15 and 24-31 in the other;
        // packing then joins them as 0-15 and 16-31.
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + x),
            _mm256_packus_epi16(line_avx2(_mm256_unpacklo_epi8(addend, bytes), line),
                                line_avx2(_mm256_unpackhi_epi8(addend, bytes), line)));
    }
    // Up to 31 samples remain, so SSE2 may take one more block: width 60 splits into 32, 16 and 12
    // looked up.
    map_sse2(in + x, out + x, width - x, table, line);
}

}  // namespace
#endif

void widen_fast(const uint8_t* in, int16_t* out, int width, const int16_t table[256],
                const Line& line) noexcept {
#if ZORBIT_X86
    if (line.shifted_by >= 0 && has_avx2()) {
        shift_avx2(in, out, width, table, line.shifted_by);
        return;
    }
    if (line.exact) {
        if (has_avx2())
            widen_avx2(in, out, width, table, line);
        else
            widen_sse2(in, out, width, table, line);
        return;
    }
#endif
    widen_reference(in, out, width, table);
}

void map_fast(const uint8_t* in, uint8_t* out, int width, const int16_t table[256],
              const Line& line) noexcept {
#if ZORBIT_X86
    if (line.exact) {
        if (has_avx2())
            map_avx2(in, out, width, table, line);
        else
            map_sse2(in, out, width, table, line);
        return;
    }
#endif
    map_reference(in, out, width, table);
}

}  // namespace zorbit::sample_line
