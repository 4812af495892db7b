// SPDX-License-Identifier: BSD-2-Clause
// libswscale's 10- and 12-bit 4:2:2 to 8-bit 4:2:0, read back from it: the luma dither per
// format, and per height the chroma filter with the dither its rows and columns add.
#include "decoder/deep_halving_conversion.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "decoder/dither_conversion.h"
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
namespace deep_kernels {

void widen_reference(const uint16_t* in, int16_t* out, int width, int shift) noexcept {
    for (int x = 0; x < width; ++x) out[x] = int16_t(in[x] << shift);
}

void filter_reference(const uint16_t* const rows[], int shift, const halving_kernels::Taps& taps,
                      const int16_t rounding[8], uint8_t* out, int width) noexcept {
    for (int x = 0; x < width; ++x) {
        int16_t sum = rounding[x & 7];
        for (int i = 0; i < taps.count; ++i)
            sum = int16_t(sum +
                          ((int32_t(int16_t(rows[i][x] << shift)) * taps.coefficients[i]) >> 16));
        out[x] = uint8_t(std::clamp(sum >> 3, 0, 255));
    }
}

#if ZORBIT_X86
namespace {

bool has_avx2() noexcept {
    return vector_level() >= VectorLevel::kAvx2;
}

void widen_sse2(const uint16_t* in, int16_t* out, int width, int shift) noexcept {
    const __m128i count = _mm_cvtsi32_si128(shift);
    int x = 0;
    for (; x + 8 <= width; x += 8)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + x),
            _mm_sll_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)), count));
    widen_reference(in + x, out + x, width - x, shift);
}

__attribute__((target("avx2"))) void widen_avx2(const uint16_t* in, int16_t* out, int width,
                                                int shift) noexcept {
    const __m128i count = _mm_cvtsi32_si128(shift);
    int x = 0;
    for (; x + 16 <= width; x += 16)
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + x),
            _mm256_sll_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x)), count));
    widen_sse2(in + x, out + x, width - x, shift);
}

// The rows' vectors start at multiples of 8 samples, so the rounding's phases line up with the
// lanes.
void filter_sse2(const uint16_t* const rows[], int shift, const halving_kernels::Taps& taps,
                 const int16_t rounding[8], uint8_t* out, int width) noexcept {
    __m128i coefficients[16];
    for (int i = 0; i < taps.count; ++i) coefficients[i] = _mm_set1_epi16(taps.coefficients[i]);
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m128i start = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rounding));
    auto product = [&](int i, int x) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i] + x));
        return _mm_mulhi_epi16(_mm_sll_epi16(in, count), coefficients[i]);
    };
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i first = start, second = start;
        for (int i = 0; i < taps.count; ++i) {
            first = _mm_add_epi16(first, product(i, x));
            second = _mm_add_epi16(second, product(i, x + 8));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_packus_epi16(_mm_srai_epi16(first, 3), _mm_srai_epi16(second, 3)));
    }
    if (x + 8 <= width) {
        __m128i sum = start;
        for (int i = 0; i < taps.count; ++i) sum = _mm_add_epi16(sum, product(i, x));
        const __m128i shifted = _mm_srai_epi16(sum, 3);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(shifted, shifted));
        x += 8;
    }
    if (x < width) {
        const uint16_t* rest[16];
        for (int i = 0; i < taps.count; ++i) rest[i] = rows[i] + x;
        filter_reference(rest, shift, taps, rounding, out + x, width - x);
    }
}

// Kept = the number of taps when it is known at compile time (the coefficients then stay in
// registers), 0 otherwise.
template <int Kept>
__attribute__((target("avx2"))) void filter_avx2(const uint16_t* const rows[], int shift,
                                                 const halving_kernels::Taps& taps,
                                                 const int16_t rounding[8], uint8_t* out,
                                                 int width) noexcept {
    const int count = Kept > 0 ? Kept : taps.count;
    __m256i coefficients[16];
    const uint16_t* from[16];
    for (int i = 0; i < count; ++i) {
        coefficients[i] = _mm256_set1_epi16(taps.coefficients[i]);
        from[i] = rows[i];
    }
    const __m128i bits = _mm_cvtsi32_si128(shift);
    const __m256i start =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rounding)));
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        __m256i first = start, second = start;
#pragma GCC unroll 16
        for (int i = 0; i < count; ++i) {
            const uint16_t* row = from[i] + x;
            const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
            const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 16));
            first = _mm256_add_epi16(
                first, _mm256_mulhi_epi16(_mm256_sll_epi16(low, bits), coefficients[i]));
            second = _mm256_add_epi16(
                second, _mm256_mulhi_epi16(_mm256_sll_epi16(high, bits), coefficients[i]));
        }
        const __m256i packed =
            _mm256_packus_epi16(_mm256_srai_epi16(first, 3), _mm256_srai_epi16(second, 3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_permute4x64_epi64(packed, 0xD8));
    }
    if (x < width) {
        const uint16_t* rest[16];
        for (int i = 0; i < count; ++i) rest[i] = rows[i] + x;
        filter_sse2(rest, shift, taps, rounding, out + x, width - x);
    }
}

}  // namespace
#endif

void widen_fast(const uint16_t* in, int16_t* out, int width, int shift) noexcept {
#if ZORBIT_X86
    if (has_avx2())
        widen_avx2(in, out, width, shift);
    else
        widen_sse2(in, out, width, shift);
#else
    widen_reference(in, out, width, shift);
#endif
}

void filter_fast(const uint16_t* const rows[], int shift, const halving_kernels::Taps& taps,
                 const int16_t rounding[8], uint8_t* out, int width) noexcept {
#if ZORBIT_X86
    if (has_avx2()) {
        // Most rows of most heights have eight taps.
        if (taps.count == 8)
            filter_avx2<8>(rows, shift, taps, rounding, out, width);
        else if (taps.count == 7)
            filter_avx2<7>(rows, shift, taps, rounding, out, width);
        else
            filter_avx2<0>(rows, shift, taps, rounding, out, width);
    } else
        filter_sse2(rows, shift, taps, rounding, out, width);
#else
    filter_reference(rows, shift, taps, rounding, out, width);
#endif
}

}  // namespace deep_kernels

namespace {

using halving_kernels::kWindow;
using halving_kernels::Taps;

// libswscale's horizontal pass makes 15-bit samples of any depth; the facts test pins it.
int widen_shift(int depth) {
    return 15 - depth;
}

// The dither of a height is read through libswscale's 16-bit 4:2:2, whose chroma reaches the
// filter as value >> 1, with the same dither. Each column holds one value. In each column phase,
// the first kVectorSweep columns step by 5, so that the vector filter's sums (1/16 of a sample
// per step) meet every residue of its output's steps, and the next kExactSweep columns by 1,
// so that the C filter's (one sample per step, of 128 per output step) cross one.
constexpr int kVectorSweep = 64;
constexpr int kExactSweep = 128;
constexpr int kDitherProbeChromaWidth = 8 * (kVectorSweep + kExactSweep);

// As a 15-bit sample, far from both ends. The rows differ a little, or the symmetric taps
// would move the sums only in steps of two.
int probe_sample(int x, int row) {
    const int step = x >> 3;
    return (step < kVectorSweep ? 4096 + 5 * step : 8192 + step - kVectorSweep) + row * 7 % 19;
}

// The starts that libswscale's bytes leave open: `out` = clamp((start + sum) >> shift, 0, 255).
struct Range {
    int64_t lowest = INT64_MIN, highest = INT64_MAX;
    void narrow(int64_t sum, int out, int shift) {
        if (out > 0) lowest = std::max(lowest, (int64_t(out) << shift) - sum);
        if (out < 255) highest = std::min(highest, ((int64_t(out) + 1) << shift) - 1 - sum);
    }
    bool pinned(int64_t most) const { return lowest <= highest && lowest >= 0 && lowest <= most; }
};

}  // namespace

namespace deep_kernels {

bool read_luma_dither(AVPixelFormat format, uint16_t pattern[8][8]) {
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
    const int depth = layout->comp[0].depth;
    const int values = 1 << depth;
    constexpr int kLumaWidth = 512;
    const int luma_height =
        dither_read_back::kBlock * ((values + kLumaWidth / dither_read_back::kBlock - 1) /
                                    (kLumaWidth / dither_read_back::kBlock));
    const FramePtr frame = new_picture(format, kLumaWidth, luma_height);
    if (!frame) return false;
    for (int plane = 0; plane < 3; ++plane)
        dither_read_back::fill_blocks(*frame, plane,
                                      plane == 0 ? kLumaWidth : kLumaWidth >> layout->log2_chroma_w,
                                      luma_height, values, plane * 77);
    RoomyPlanes converted(frame->width, frame->height);
    return libswscale_conversion(*frame, converted) &&
           dither_read_back::read_pattern(*frame, 0, kLumaWidth, luma_height, converted, depth,
                                          pattern);
}

bool read_filter_dither(const halving_kernels::Filter& filter, int16_t rounding[2][8][8],
                        int32_t last_start[2][8]) {
    const int chroma_height = int(filter.taps.size());
    const int height = filter.height;
    const FramePtr probe = new_picture(AV_PIX_FMT_YUV422P16, 2 * kDitherProbeChromaWidth, height);
    if (!probe) return false;
    for (int plane = 0; plane < 3; ++plane)
        for (int row = 0; row < height; ++row) {
            uint16_t* line = reinterpret_cast<uint16_t*>(probe->data[plane] +
                                                         size_t(row) * probe->linesize[plane]);
            for (int x = 0; x < kDitherProbeChromaWidth; ++x)
                line[x] = plane == 0 ? 0 : uint16_t(probe_sample(x, row) << 1);
        }
    RoomyPlanes expected(probe->width, height);
    if (!libswscale_conversion(*probe, expected)) return false;
    for (int plane = 1; plane < 3; ++plane) {
        Range ranges[8][8], last[8];
        for (int row = 0; row < chroma_height; ++row) {
            const Taps& taps = filter.taps[row];
            const bool last_row = row + 1 == chroma_height;
            for (int x = 0; x < kDitherProbeChromaWidth; ++x) {
                int64_t sum = 0;
                // The vector filter truncates each product; the C filter keeps them whole.
                for (int i = 0; i < taps.count; ++i) {
                    const int sample = probe_sample(x, filter.first_rows[row] + i);
                    sum += last_row ? sample * taps.coefficients[i]
                                    : (sample * taps.coefficients[i]) >> 16;
                }
                const int out = expected.planes[plane][size_t(row) * expected.strides[plane] + x];
                if (last_row)
                    last[x & 7].narrow(sum, out, 19);
                else
                    ranges[row & 7][x & 7].narrow(sum, out, 3);
            }
        }
        for (int phase = 0; phase < 64; ++phase) {
            const Range& range = ranges[phase / 8][phase % 8];
            // Phases of rows the height lacks stay open.
            if (range.lowest == INT64_MIN) continue;
            if (!range.pinned(INT16_MAX)) return false;
            rounding[plane - 1][phase / 8][phase % 8] = int16_t(range.lowest);
        }
        // libswscale's C filter starts from its dither byte << 12.
        for (Range& range : last) range.lowest = (range.lowest + 4095) & ~int64_t(4095);
        for (int x = 0; x < 8; ++x) {
            if (!last[x].pinned(INT32_MAX)) return false;
            last_start[plane - 1][x] = int32_t(last[x].lowest);
        }
    }
    return true;
}

}  // namespace deep_kernels

std::unique_ptr<const DeepHalvingFamily::Mapping> DeepHalvingFamily::read_back(
    AVPixelFormat format) {
    auto mapping = std::make_unique<Mapping>();
    mapping->depth = av_pix_fmt_desc_get(format)->comp[0].depth;
    if (!deep_kernels::read_luma_dither(format, mapping->luma_pattern)) return nullptr;
    return mapping;
}

namespace {
constinit PublishedProofs<DeepHeight> heights;
}  // namespace

const DeepHeight* deep_height(int height, std::unique_ptr<const DeepHeight>& own) {
    const ProofKey key{-1, 0, height, proofs_generation()};
    if (const auto* entry = heights.find(key)) return entry->fact.get();
    auto made = std::make_unique<DeepHeight>();
    made->filter = halving_kernels::read_filter(height);
    if (!made->filter ||
        !deep_kernels::read_filter_dither(*made->filter, made->rounding, made->last_start))
        made.reset();
    auto entry = std::make_unique<PublishedProofs<DeepHeight>::Entry>();
    entry->key = key;
    entry->fact = std::move(made);
    if (const auto* published = heights.publish(entry)) return published->fact.get();
    own = std::move(entry->fact);
    return own.get();
}

std::unique_ptr<const DeepHalvingFamily::SizeFacts> DeepHalvingFamily::read_size(AVPixelFormat, int,
                                                                                 int height,
                                                                                 const Mapping&) {
    auto facts = std::make_unique<SizeFacts>();
    facts->height = deep_height(height, facts->own);
    return facts->height != nullptr ? std::move(facts) : nullptr;
}

bool DeepHalvingFamily::prepare(int width, int) {
    ring.resize(size_t(kWindow) * ((width + 1) / 2));
    return true;
}

namespace {

// How many chroma rows ahead the rows that a chroma row reaches first are fetched into the
// caches: among the rows of its taps the hardware does not see them coming.
constexpr int kFetchAhead = 8;

void fetch(const uint8_t* row, int bytes) noexcept {
#if ZORBIT_X86
    for (int at = 0; at < bytes; at += 64)
        _mm_prefetch(reinterpret_cast<const char*>(row + at), _MM_HINT_T0);
#else
    (void)row;
    (void)bytes;
#endif
}

}  // namespace

// Plane by plane (a pass over all three at once is slower); the chroma straight from the source
// rows, each read from memory once, by the first chroma row whose taps reach it, and from the
// cache by the next ones.
bool DeepHalvingFamily::write(const AVFrame& frame, const Mapping& mapping, const SizeFacts& facts,
                              uint8_t* const planes[3], const int strides[3]) noexcept {
    const DeepHeight& deep = *facts.height;
    const halving_kernels::Filter& filter = *deep.filter;
    const int width = frame.width, height = frame.height;
    const int chroma_width = (width + 1) / 2, chroma_height = int(filter.taps.size());
    const int shift = widen_shift(mapping.depth);
    // Each row is checked against the depth just after a kernel has read it, from the first
    // cache level; a source row that no tap reaches changes neither side's bytes.
    const uint16_t past_depth = uint16_t(0xFFFFu << mapping.depth);
    bool within_depth = true;
    for (int row = 0; row < height; ++row) {
        const auto* in =
            reinterpret_cast<const uint16_t*>(frame.data[0] + ptrdiff_t(row) * frame.linesize[0]);
        dither_kernels::fast(in, planes[0] + ptrdiff_t(row) * strides[0], width,
                             mapping.luma_pattern[row & 7], mapping.depth - 8);
        if (checks_depth) within_depth = row_within_depth(in, width, past_depth) && within_depth;
    }
    for (int plane = 1; plane < 3; ++plane) {
        const uint8_t* data = frame.data[plane];
        const ptrdiff_t linesize = frame.linesize[plane];
        int checked_rows = 0;  // source rows 0 .. checked_rows - 1
        auto check_through = [&](int newest) {
            for (; checked_rows <= newest; ++checked_rows)
                within_depth =
                    row_within_depth(
                        reinterpret_cast<const uint16_t*>(data + checked_rows * linesize),
                        chroma_width, past_depth) &&
                    within_depth;
        };
        for (int row = 0; row < chroma_height; ++row) {
            if (row + kFetchAhead < chroma_height) {
                const int ahead = row + kFetchAhead;
                const int newest = filter.first_rows[ahead] + filter.taps[ahead].count - 1;
                for (int fetched = std::max(newest - 1, 0); fetched <= newest; ++fetched)
                    fetch(data + fetched * linesize, 2 * chroma_width);
            }
            const Taps& taps = filter.taps[row];
            const uint16_t* rows[kWindow];
            for (int i = 0; i < taps.count; ++i)
                rows[i] = reinterpret_cast<const uint16_t*>(data + (filter.first_rows[row] + i) *
                                                                       linesize);
            uint8_t* to = planes[plane] + ptrdiff_t(row) * strides[plane];
            if (row + 1 < chroma_height) {
                deep_kernels::filter_fast(rows, shift, taps, deep.rounding[plane - 1][row & 7], to,
                                          chroma_width);
                if (checks_depth) check_through(filter.first_rows[row] + taps.count - 1);
                continue;
            }
            // libswscale's last row goes through its C filter, which keeps each product whole.
            const int16_t* widened[kWindow];
            for (int i = 0; i < taps.count; ++i) {
                int16_t* into = ring.data() + size_t(i) * chroma_width;
                deep_kernels::widen_fast(rows[i], into, chroma_width, shift);
                widened[i] = into;
            }
            halving_kernels::filter_exact(widened, taps, deep.last_start[plane - 1], to,
                                          chroma_width);
            if (checks_depth) check_through(filter.first_rows[row] + taps.count - 1);
        }
    }
    return within_depth;
}

}  // namespace zorbit
