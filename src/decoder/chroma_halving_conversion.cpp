// SPDX-License-Identifier: BSD-2-Clause
// libswscale's 2:1 vertical bicubic filter for 4:2:2 chroma, read back from it per height, with
// its range mapping for full-range pictures, applied with vectors.
#include "decoder/chroma_halving_conversion.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>

#include "decoder/conversion_check.h"
#include "decoder/scaler.h"
#include "decoder/vector_level.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Elsewhere the name stays undefined, which #if reads as 0, and filter_fast then runs
// filter_reference.
#define ZORBIT_X86 1
#endif

namespace zorbit {
namespace halving_kernels {

void filter_reference(const int16_t* const rows[], const Taps& taps, const int16_t rounding[8],
                      uint8_t* out, int width) noexcept {
    for (int x = 0; x < width; ++x) {
        int16_t sum = rounding[x & 7];
        for (int i = 0; i < taps.count; ++i)
            sum = int16_t(sum + ((int32_t(rows[i][x]) * taps.coefficients[i]) >> 16));
        out[x] = uint8_t(std::clamp(sum >> 3, 0, 255));
    }
}

void filter_exact(const int16_t* const rows[], const Taps& taps, const int32_t start[8],
                  uint8_t* out, int width) noexcept {
    for (int x = 0; x < width; ++x) {
        int32_t sum = start[x & 7];
        for (int i = 0; i < taps.count; ++i) sum += int32_t(rows[i][x]) * taps.coefficients[i];
        out[x] = uint8_t(std::clamp(sum >> 19, 0, 255));
    }
}

#if ZORBIT_X86
namespace {

bool has_avx2() noexcept {
    return vector_level() >= VectorLevel::kAvx2;
}
bool has_avx512() noexcept {
    return vector_level() >= VectorLevel::kAvx512bw;
}

// Rows start at a multiple of 8 samples, so the rounding's phases line up with the lanes.
void filter_sse2(const int16_t* const rows[], const Taps& taps, const int16_t rounding[8],
                 uint8_t* out, int width) noexcept {
    __m128i coefficients[16];
    for (int i = 0; i < taps.count; ++i) coefficients[i] = _mm_set1_epi16(taps.coefficients[i]);
    const __m128i start = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rounding));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i first = start, second = start;
        for (int i = 0; i < taps.count; ++i) {
            const int16_t* row = rows[i] + x;
            first = _mm_add_epi16(
                first, _mm_mulhi_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)),
                                       coefficients[i]));
            second = _mm_add_epi16(
                second, _mm_mulhi_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8)),
                                        coefficients[i]));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_packus_epi16(_mm_srai_epi16(first, 3), _mm_srai_epi16(second, 3)));
    }
    // Eight more where they remain (DV's 360 chroma columns leave eight of 32): the plain loop
    // is many times slower.
    if (x + 8 <= width) {
        __m128i sum = start;
        for (int i = 0; i < taps.count; ++i)
            sum = _mm_add_epi16(
                sum, _mm_mulhi_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i] + x)),
                                     coefficients[i]));
        const __m128i shifted = _mm_srai_epi16(sum, 3);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(shifted, shifted));
        x += 8;
    }
    if (x < width) {
        const int16_t* rest[16];
        for (int i = 0; i < taps.count; ++i) rest[i] = rows[i] + x;
        filter_reference(rest, taps, rounding, out + x, width - x);
    }
}

// Kept = the number of taps when it is known at compile time (the coefficients then stay in
// registers), 0 otherwise.
template <int Kept>
__attribute__((target("avx2"))) void filter_avx2(const int16_t* const rows[], const Taps& taps,
                                                 const int16_t rounding[8], uint8_t* out,
                                                 int width) noexcept {
    const int count = Kept > 0 ? Kept : taps.count;
    __m256i coefficients[16];
    const int16_t* from[16];
    for (int i = 0; i < count; ++i) {
        coefficients[i] = _mm256_set1_epi16(taps.coefficients[i]);
        from[i] = rows[i];
    }
    const __m256i start =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rounding)));
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        __m256i first = start, second = start;
        for (int i = 0; i < count; ++i) {
            const int16_t* row = from[i] + x;
            first = _mm256_add_epi16(
                first, _mm256_mulhi_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)),
                                          coefficients[i]));
            second = _mm256_add_epi16(
                second,
                _mm256_mulhi_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 16)),
                                   coefficients[i]));
        }
        const __m256i packed =
            _mm256_packus_epi16(_mm256_srai_epi16(first, 3), _mm256_srai_epi16(second, 3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_permute4x64_epi64(packed, 0xD8));
    }
    if (x < width) {
        const int16_t* rest[16];
        for (int i = 0; i < count; ++i) rest[i] = rows[i] + x;
        filter_sse2(rest, taps, rounding, out + x, width - x);
    }
}

// Sixty-four columns a step with the AVX2 kernel's products, which takes the rest.
template <int Kept>
__attribute__((target("avx512bw"))) void filter_avx512(const int16_t* const rows[],
                                                       const Taps& taps, const int16_t rounding[8],
                                                       uint8_t* out, int width) noexcept {
    const int count = Kept > 0 ? Kept : taps.count;
    __m512i coefficients[16];
    const int16_t* from[16];
    for (int i = 0; i < count; ++i) {
        coefficients[i] = _mm512_set1_epi16(taps.coefficients[i]);
        from[i] = rows[i];
    }
    // Masked with every lane: GCC 12 warns of the undefined source within the unmasked forms.
    const __m512i start = _mm512_maskz_broadcast_i32x4(
        0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rounding)));
    // The packed halves' 128-bit quarters back in order.
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        __m512i first = start, second = start;
        for (int i = 0; i < count; ++i) {
            const int16_t* row = from[i] + x;
            first = _mm512_add_epi16(first,
                                     _mm512_mulhi_epi16(_mm512_loadu_si512(row), coefficients[i]));
            second = _mm512_add_epi16(
                second, _mm512_mulhi_epi16(_mm512_loadu_si512(row + 32), coefficients[i]));
        }
        const __m512i packed =
            _mm512_packus_epi16(_mm512_srai_epi16(first, 3), _mm512_srai_epi16(second, 3));
        _mm512_storeu_si512(out + x, _mm512_maskz_permutexvar_epi64(0xFF, order, packed));
    }
    if (x < width) {
        const int16_t* rest[16];
        for (int i = 0; i < count; ++i) rest[i] = rows[i] + x;
        filter_avx2<Kept>(rest, taps, rounding, out + x, width - x);
    }
}

}  // namespace
#endif

void filter_fast(const int16_t* const rows[], const Taps& taps, const int16_t rounding[8],
                 uint8_t* out, int width) noexcept {
#if ZORBIT_X86
    // Most rows of most heights have seven or eight taps.
    if (has_avx512()) {
        if (taps.count == 8)
            filter_avx512<8>(rows, taps, rounding, out, width);
        else if (taps.count == 7)
            filter_avx512<7>(rows, taps, rounding, out, width);
        else
            filter_avx512<0>(rows, taps, rounding, out, width);
    } else if (has_avx2()) {
        if (taps.count == 8)
            filter_avx2<8>(rows, taps, rounding, out, width);
        else if (taps.count == 7)
            filter_avx2<7>(rows, taps, rounding, out, width);
        else
            filter_avx2<0>(rows, taps, rounding, out, width);
    } else
        filter_sse2(rows, taps, rounding, out, width);
#else
    filter_reference(rows, taps, rounding, out, width);
#endif
}

namespace {
// libswscale's taps of a row lie within kWindow source rows from twice its index less this.
constexpr int kWindowBefore = 7;
}  // namespace

// The vertical filter of one height, read back through libswscale's 16-bit formats, whose
// output shows each coefficient whole: every row holds 32768, raised by 4096 in column x at the
// source rows congruent to x modulo 16, so each output sample is 32768 plus one coefficient.
std::unique_ptr<const Filter> read_filter(int height) {
    const int chroma_height = (height + 1) / 2;
    constexpr int kProbeChromaWidth = 64;
    const FramePtr frame = new_picture(AV_PIX_FMT_YUV422P16, 2 * kProbeChromaWidth, height);
    if (!frame) return nullptr;
    for (int plane = 0; plane < 3; ++plane) {
        const int width = plane == 0 ? frame->width : kProbeChromaWidth;
        for (int row = 0; row < height; ++row) {
            uint16_t* line = reinterpret_cast<uint16_t*>(frame->data[plane] +
                                                         size_t(row) * frame->linesize[plane]);
            for (int x = 0; x < width; ++x)
                line[x] = uint16_t(32768 + (plane > 0 && x % kWindow == row % kWindow ? 4096 : 0));
        }
    }
    std::vector<uint16_t> out[3];
    const int widths[3] = {frame->width, kProbeChromaWidth, kProbeChromaWidth};
    for (int plane = 0; plane < 3; ++plane)
        out[plane].assign(size_t(widths[plane] + 64) * (height + 1), 0);
    auto filter = std::make_unique<Filter>();
    filter->height = height;
    filter->first_rows.assign(chroma_height, 0);
    filter->taps.assign(chroma_height, Taps{});
    const ScalerPtr scaler = make_scaler(frame->width, height, AV_PIX_FMT_YUV422P16, frame->width,
                                         height, AV_PIX_FMT_YUV420P16);
    uint8_t* const planes[4] = {reinterpret_cast<uint8_t*>(out[0].data()),
                                reinterpret_cast<uint8_t*>(out[1].data()),
                                reinterpret_cast<uint8_t*>(out[2].data()), nullptr};
    const int strides[4] = {2 * (widths[0] + 64), 2 * (widths[1] + 64), 2 * (widths[2] + 64), 0};
    if (!scaler || !scale_picture(*scaler, frame->data, frame->linesize, height, planes, strides))
        return nullptr;

    int span = 1;
    for (int row = 0; row < chroma_height; ++row) {
        int coefficients[kWindow] = {};
        int first = -1, last = -1, sum = 0;
        const int window_start = 2 * row - kWindowBefore;
        for (int i = 0; i < kWindow; ++i) {
            const int source_row = window_start + i;
            if (source_row < 0 || source_row >= height) continue;
            const int column = source_row % kWindow;
            coefficients[i] = int(out[1][size_t(row) * (widths[1] + 64) + column]) - 32768;
            sum += coefficients[i];
            if (coefficients[i] != 0) {
                if (first < 0) first = i;
                last = i;
            }
        }
        // Anything outside the window shows as a row that does not sum to one.
        if (first < 0 || sum != 4096) return nullptr;
        filter->first_rows[row] = window_start + first;
        Taps& taps = filter->taps[row];
        taps.count = last - first + 1;
        for (int i = 0; i < taps.count; ++i)
            taps.coefficients[i] = int16_t(coefficients[first + i]);
        span = std::max(span, taps.count);
    }
    // (By 64: the 8-bit samples make some coefficients equal to their neighbours.)
    if (conversion_testing::read_back_perturbed()) filter->taps[0].coefficients[0] += 64;
    filter->span = span;
    return filter;
}

}  // namespace halving_kernels

namespace {

using halving_kernels::Taps;

using halving_kernels::kWindow;

// Full-range chroma to libswscale's 15-bit limited-range intermediates,
// (x * multiplier + addend) >> shift with x = value << 7: as FFmpeg 5.1 and 7.1 map them, and as
// 9.0 does (measured: the addend within 33537152 to 33537279). The one that gives libswscale's
// pictures is taken; none, and libswscale converts.
struct RangeCandidate {
    // With the first candidate, 128 becomes (16384 * 1799 + 4081085) >> 11 = 16384, so neutral
    // chroma stays put, while 255 becomes 30664, just under 240 in 7-bit fixed point.
    int64_t multiplier, addend;
    int shift;
};
constexpr RangeCandidate kRangeCandidates[] = {
    {1799, 4081085, 11},
    {14393, 33537216, 14},
};

// The size on which a full-range candidate is chosen: every value in many neighbourhoods.
constexpr int kRangeProbeWidth = 512;
// An odd height, giving 33 chroma rows, so the comparison covers the rounded-up last row as well
// as the rows of the fast filter.
constexpr int kRangeProbeHeight = 65;

}  // namespace

std::unique_ptr<const ChromaHalvingFamily::SizeFacts> ChromaHalvingFamily::read_size(
    AVPixelFormat, int, int height, const Mapping&) {
    auto facts = std::make_unique<SizeFacts>();
    facts->filter = halving_kernels::read_filter(height);
    if (!facts->filter) return nullptr;
    // libswscale's vector filter starts from (64 + 8 * (taps - 1)) >> 4, making up for the
    // truncation of each product.
    for (int16_t(&row)[8] : facts->rounding)
        std::fill(std::begin(row), std::end(row),
                  int16_t((64 + 8 * (facts->filter->span - 1)) >> 4));
    return facts;
}

std::unique_ptr<const ChromaHalvingFamily::Mapping> ChromaHalvingFamily::read_back(
    AVPixelFormat format) {
    auto read = std::make_unique<Mapping>();
    Mapping& mapping = *read;
    for (int v = 0; v < 256; ++v) mapping.chroma[v] = int16_t(v << 7);
    if (format == AV_PIX_FMT_YUV422P) {
        mapping.luma_copied = true;
        mapping.chroma_line = sample_line::fit(mapping.chroma);
        return read;
    }
    // Full range: luma is one value per value, read back from a picture holding each of them.
    const FramePtr probe = check_picture(format, kRangeProbeWidth, kRangeProbeHeight, 5);
    if (!probe) return nullptr;
    RoomyPlanes expected(probe->width, probe->height);
    const std::unique_ptr<const SizeFacts> filter =
        read_size(format, probe->width, probe->height, mapping);
    ChromaHalvingFamily writer;
    if (!filter || !writer.prepare(probe->width, probe->height) ||
        !libswscale_conversion(*probe, expected))
        return nullptr;
    bool seen[256] = {};
    bool consistent = true;
    for (int row = 0; row < probe->height; ++row)
        for (int x = 0; x < probe->width; ++x) {
            const uint8_t in = probe->data[0][size_t(row) * probe->linesize[0] + x];
            const uint8_t out = expected.planes[0][size_t(row) * expected.strides[0] + x];
            if (seen[in] && mapping.luma[in] != out) consistent = false;
            seen[in] = true;
            mapping.luma[in] = out;
        }
    consistent =
        consistent && std::all_of(std::begin(seen), std::end(seen), [](bool s) { return s; });
    if (conversion_testing::read_back_perturbed()) mapping.luma[128] ^= 1;
    mapping.luma_line = sample_line::fit(mapping.luma);
    if (consistent) {
        for (const RangeCandidate& candidate : kRangeCandidates) {
            for (int v = 0; v < 256; ++v)
                mapping.chroma[v] = int16_t(
                    (int64_t(v << 7) * candidate.multiplier + candidate.addend) >> candidate.shift);
            mapping.chroma_line = sample_line::fit(mapping.chroma);
            if (writes_as_libswscale(writer, *probe, mapping, *filter, expected)) return read;
        }
    }
    return nullptr;
}

void ChromaHalvingFamily::write(const AVFrame& frame, const Mapping& mapping,
                                const SizeFacts& facts, uint8_t* const planes[3],
                                const int strides[3]) noexcept {
    const halving_kernels::Filter& filter = *facts.filter;
    static constexpr int32_t kExactStart[8] = {1 << 18, 1 << 18, 1 << 18, 1 << 18,
                                               1 << 18, 1 << 18, 1 << 18, 1 << 18};
    const int width = frame.width, height = frame.height;
    const int chroma_width = (width + 1) / 2;
    for (int row = 0; row < height; ++row) {
        const uint8_t* in = frame.data[0] + ptrdiff_t(row) * frame.linesize[0];
        uint8_t* out = planes[0] + ptrdiff_t(row) * strides[0];
        if (mapping.luma_copied)
            std::memcpy(out, in, size_t(width));
        else
            sample_line::map_fast(in, out, width, mapping.luma, mapping.luma_line);
    }
    for (int plane = 1; plane < 3; ++plane) {
        auto widen = [&](int source_row, int16_t* into) {
            sample_line::widen_fast(
                frame.data[plane] + ptrdiff_t(source_row) * frame.linesize[plane], into,
                chroma_width, mapping.chroma, mapping.chroma_line);
        };
        halving_kernels::filter_plane(filter, chroma_width, ring.data(), widen, facts.rounding,
                                      kExactStart, planes[plane], strides[plane]);
    }
}

bool ChromaHalvingFamily::prepare(int width, int) {
    ring.resize(size_t(kWindow) * ((width + 1) / 2));
    return true;
}

}  // namespace zorbit
