// Applies libswscale's full-range to limited-range mapping from tables read back from libswscale.
#include "decoder/full_range_conversion.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern "C" {
#include <libswscale/swscale.h>
}

namespace zorbit {
namespace {

// A probe picture whose every plane holds every sample value, shifted from
// row to row so that any dependence on position (dithering) shows up.
constexpr int kProbeWidth = 512;
constexpr int kProbeHeight = 16;
constexpr int kProbeChromaWidth = kProbeWidth / 2;
constexpr int kProbeChromaHeight = kProbeHeight / 2;
constexpr int kProbeRowShift[3] = {37, 53, 11};

uint8_t probe_sample(int plane, int x, int row) {
    return uint8_t(x + kProbeRowShift[plane] * row);
}

constexpr int kLineShift = 15;

// The fixed-point line through all 256 table values, if there is one whose
// numbers fit the 16-bit lanes. For each slope the table allows an interval
// of intercepts; slopes are tried around the table's average one.
template <class Line>
Line fit_line(const uint8_t table[256]) {
    Line line;
    const int64_t slope = ((int64_t(table[255]) - table[0]) << kLineShift) / 255;
    for (int64_t multiplier = std::max<int64_t>(0, slope - 512);
         multiplier <= std::min<int64_t>(INT16_MAX, slope + 512); ++multiplier) {
        int64_t lowest = INT64_MIN, highest = INT64_MAX;
        for (int64_t x = 0; x < 256; ++x) {
            lowest = std::max(lowest, (int64_t(table[x]) << kLineShift) - x * multiplier);
            highest =
                std::min(highest, ((int64_t(table[x]) + 1) << kLineShift) - x * multiplier - 1);
        }
        if (lowest > highest || lowest < 0) continue;
        line.multiplier = int16_t(multiplier);
        line.addend = int16_t(lowest & ((1 << kLineShift) - 1));
        line.offset = int16_t(lowest >> kLineShift);
        line.exact = true;
        for (int x = 0; x < 256; ++x)
            line.exact &= line.offset + ((x * multiplier + line.addend) >> kLineShift) == table[x];
        if (line.exact) return line;
    }
    return Line{};
}

template <class Line>
void map_row(const uint8_t* from, uint8_t* to, int width, const uint8_t* table, const Line& line) {
    int x = 0;
#if defined(__SSE2__)
    if (line.exact) {
        // Each 32-bit lane holds (x, 1) as 16-bit halves; pmaddwd makes x * multiplier + addend.
        const __m128i zero = _mm_setzero_si128();
        const __m128i one_above = _mm_set1_epi32(1 << 16);
        const __m128i factors = _mm_set1_epi32(
            int32_t(uint32_t(uint16_t(line.addend)) << 16 | uint16_t(line.multiplier)));
        const __m128i offset = _mm_set1_epi16(line.offset);
        // Eight 16-bit samples to eight mapped ones, still 16 bits wide.
        auto apply = [&](__m128i samples) {
            const __m128i pairs_low = _mm_or_si128(_mm_unpacklo_epi16(samples, zero), one_above);
            const __m128i pairs_high = _mm_or_si128(_mm_unpackhi_epi16(samples, zero), one_above);
            const __m128i low = _mm_srai_epi32(_mm_madd_epi16(pairs_low, factors), kLineShift);
            const __m128i high = _mm_srai_epi32(_mm_madd_epi16(pairs_high, factors), kLineShift);
            return _mm_add_epi16(_mm_packs_epi32(low, high), offset);
        };
        for (; x + 16 <= width; x += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
            const __m128i first = apply(_mm_unpacklo_epi8(bytes, zero));
            const __m128i second = apply(_mm_unpackhi_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), _mm_packus_epi16(first, second));
        }
    }
#endif
    for (; x < width; ++x) to[x] = table[from[x]];
}

// Rows are written in order, like libswscale writes them: with an odd width
// a chroma row is one sample longer than the stride, and the next row
// overwrites that sample.
template <class Line>
void map_plane(const uint8_t* source, ptrdiff_t source_stride, uint8_t* destination,
               ptrdiff_t destination_stride, int width, int rows, const uint8_t* table,
               const Line& line) {
    for (int row = 0; row < rows; ++row)
        map_row(source + row * source_stride, destination + row * destination_stride, width, table,
                line);
}

}  // namespace

FullRangeConversion::Tables FullRangeConversion::read_tables(int flags) noexcept {
    alignas(64) uint8_t source[3][kProbeWidth * kProbeHeight];
    alignas(64) uint8_t converted[3][kProbeWidth * kProbeHeight];
    const int widths[3] = {kProbeWidth, kProbeChromaWidth, kProbeChromaWidth};
    const int heights[3] = {kProbeHeight, kProbeChromaHeight, kProbeChromaHeight};
    for (int plane = 0; plane < 3; ++plane)
        for (int row = 0; row < heights[plane]; ++row)
            for (int x = 0; x < widths[plane]; ++x)
                source[plane][row * widths[plane] + x] = probe_sample(plane, x, row);

    SwsContext* context =
        sws_getContext(kProbeWidth, kProbeHeight, AV_PIX_FMT_YUVJ420P, kProbeWidth, kProbeHeight,
                       AV_PIX_FMT_YUV420P, flags, nullptr, nullptr, nullptr);
    if (context == nullptr) return Tables::Unusable;
    const uint8_t* const from[4] = {source[0], source[1], source[2], nullptr};
    uint8_t* const to[4] = {converted[0], converted[1], converted[2], nullptr};
    const int strides[4] = {widths[0], widths[1], widths[2], 0};
    const int rows = sws_scale(context, from, strides, 0, kProbeHeight, to, strides);
    sws_freeContext(context);
    if (rows != kProbeHeight) return Tables::Unusable;

    for (int plane = 0; plane < 3; ++plane) {
        bool seen[256] = {};
        const int samples = widths[plane] * heights[plane];
        for (int i = 0; i < samples; ++i) {
            const uint8_t in = source[plane][i];
            const uint8_t out = converted[plane][i];
            if (!seen[in]) {
                tables_[plane][in] = out;
                seen[in] = true;
            } else if (tables_[plane][in] != out) {
                return Tables::Unusable;
            }
        }
    }
    for (int plane = 0; plane < 3; ++plane) lines_[plane] = fit_line<Line>(tables_[plane]);
    return Tables::Ready;
}

bool FullRangeConversion::convert(const AVFrame& frame, int flags,
                                  uint8_t* const planes[3]) noexcept {
    // A one-sample-wide picture has chroma stride 0, which libswscale refuses.
    if (frame.format != AV_PIX_FMT_YUVJ420P || frame.width < 2 || frame.height <= 0) return false;
    if (tables_state_ == Tables::NotRead) tables_state_ = read_tables(flags);
    if (tables_state_ != Tables::Ready) return false;

    const int width = frame.width;
    const int height = frame.height;
    const int chroma_width = (width + 1) / 2;
    const int chroma_height = (height + 1) / 2;
    map_plane(frame.data[0], frame.linesize[0], planes[0], width, width, height, tables_[0],
              lines_[0]);
    for (int plane = 1; plane < 3; ++plane)
        map_plane(frame.data[plane], frame.linesize[plane], planes[plane], width / 2, chroma_width,
                  chroma_height, tables_[plane], lines_[plane]);
    return true;
}

}  // namespace zorbit
