// SPDX-License-Identifier: BSD-2-Clause
// What libswscale computes for the conversions the plug-in does faster, measured through
// sws_scale alone, apart from the plug-in's code: the read-back must find these, and if one of
// them changes in a later FFmpeg, this says which.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "tests/decoder/libswscale_rows.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/version.h>
}

namespace {

// One conversion at width x height of planes given as rows of 16-bit or 8-bit samples;
// returns the three output planes at stride `width + 64` samples, with room behind them.
template <class Sample>
std::vector<std::vector<uint8_t>> convert(AVPixelFormat from, AVPixelFormat to, int width,
                                          int height, int chroma_rows,
                                          const std::vector<Sample> planes[3]) {
    const int in_stride = (width + 64) * int(sizeof(Sample));
    std::vector<std::vector<uint8_t>> padded(3);
    for (int plane = 0; plane < 3; ++plane) {
        const int samples = plane ? (width + 1) / 2 : width;
        const int rows = plane ? chroma_rows : height;
        padded[plane].assign(size_t(in_stride) * (rows + 2), 0);
        for (int row = 0; row < rows; ++row)
            std::memcpy(padded[plane].data() + size_t(row) * in_stride,
                        planes[plane].data() + size_t(row) * samples, samples * sizeof(Sample));
    }
    const uint8_t* const in[4] = {padded[0].data(), padded[1].data(), padded[2].data(), nullptr};
    const int in_strides[4] = {in_stride, in_stride, in_stride, 0};
    zorbit::testing::RoomyRows out =
        zorbit::testing::libswscale_rows(from, in, in_strides, width, height, to, width, height);
    return {std::move(out.planes[0]), std::move(out.planes[1]), std::move(out.planes[2])};
}

struct DitherCase {
    AVPixelFormat format;
    int depth;
    int pattern[4][4];  // [y & 3][x & 3]
};

// Each sample on its own: t = (v + pattern) >> (depth - 8), then t - (t >> 8); the pattern is
// 2x2 at 9 and 10 bits, 4x4 at 12, whatever the width.
TEST(LibswscaleFacts, DitherHighDepth420WithAnOrderedPatternOfTheSamplesPlace) {
    const DitherCase cases[] = {
        {AV_PIX_FMT_YUV420P9, 9, {{0, 1, 0, 1}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 0, 1, 0}}},
        {AV_PIX_FMT_YUV420P10, 10, {{1, 2, 1, 2}, {3, 0, 3, 0}, {1, 2, 1, 2}, {3, 0, 3, 0}}},
        {AV_PIX_FMT_YUV420P12, 12, {{4, 8, 7, 11}, {12, 0, 15, 3}, {6, 10, 5, 9}, {14, 2, 13, 1}}},
    };
    std::mt19937 random(3);
    for (const DitherCase& c : cases) {
        for (const int width : {2, 7, 33, 130}) {
            const int height = 9, chroma_rows = 5;
            std::vector<uint16_t> planes[3];
            for (int plane = 0; plane < 3; ++plane) {
                planes[plane].resize(size_t(plane ? (width + 1) / 2 : width) *
                                     (plane ? chroma_rows : height));
                for (uint16_t& v : planes[plane]) v = uint16_t(random() & ((1u << c.depth) - 1));
            }
            const auto out =
                convert(c.format, AV_PIX_FMT_YUV420P, width, height, chroma_rows, planes);
            for (int plane = 0; plane < 3; ++plane) {
                const int samples = plane ? (width + 1) / 2 : width;
                for (int row = 0; row < (plane ? chroma_rows : height); ++row)
                    for (int x = 0; x < samples; ++x) {
                        const unsigned t = unsigned(planes[plane][size_t(row) * samples + x] +
                                                    c.pattern[row & 3][x & 3]) >>
                                           (c.depth - 8);
                        ASSERT_EQ(out[plane][size_t(row) * (width + 64) + x], uint8_t(t - (t >> 8)))
                            << c.depth << " bits, width " << width << " plane " << plane;
                    }
            }
        }
    }
}

// The vertical filter's coefficients (of 4096) for the chroma of 4:2:2 to 4:2:0, shown whole by
// the 16-bit formats: 32768 everywhere but one source row raised by 4096 gives 32768 plus that
// row's coefficient.
std::vector<std::vector<int>> vertical_coefficients(int height) {
    const int width = 2 * height;
    std::vector<uint16_t> planes[3];
    planes[0].assign(size_t(width) * height, 0);
    for (int plane = 1; plane < 3; ++plane) {
        planes[plane].assign(size_t(height) * height, 32768);
        for (int row = 0; row < height; ++row) planes[plane][size_t(row) * height + row] += 4096;
    }
    const auto out =
        convert(AV_PIX_FMT_YUV422P16, AV_PIX_FMT_YUV420P16, width, height, height, planes);
    std::vector<std::vector<int>> coefficients((height + 1) / 2, std::vector<int>(height));
    for (size_t row = 0; row < coefficients.size(); ++row)
        for (int source = 0; source < height; ++source) {
            uint16_t sample;
            std::memcpy(&sample, out[1].data() + row * 2 * (width + 64) + 2 * source, 2);
            coefficients[row][source] = int(sample) - 32768;
        }
    return coefficients;
}

TEST(LibswscaleFacts, HalveChromaWithBicubicTapsFoldedAtTheEdgesAndShiftingAtOddHeights) {
    const auto even = vertical_coefficients(24);
    EXPECT_EQ(std::vector<int>(even[5].begin() + 7, even[5].begin() + 15),
              (std::vector<int>{-58, -172, 492, 1786, 1786, 492, -172, -58}));
    // Folded onto the top row, and onto the bottom one.
    EXPECT_EQ(std::vector<int>(even[0].begin(), even[0].begin() + 6),
              (std::vector<int>{2048, 1786, 492, -172, -58, 0}));
    EXPECT_EQ(std::vector<int>(even[11].end() - 5, even[11].end()),
              (std::vector<int>{-58, -172, 492, 1786, 2048}));
    // 25 rows into 13: the step is not 2, and the taps move from row to row.
    const auto odd = vertical_coefficients(25);
    EXPECT_EQ(std::vector<int>(odd[0].begin(), odd[0].begin() + 5),
              (std::vector<int>{2135, 1793, 384, -189, -27}));
    EXPECT_EQ(std::vector<int>(odd[6].begin() + 9, odd[6].begin() + 16),
              (std::vector<int>{-139, -47, 1168, 2132, 1168, -47, -139}));
}

#if defined(__x86_64__)
// 8-bit 4:2:2 to 4:2:0: every chroma row but the last goes through the vector filter, which
// truncates each product to 16 bits ((s << 7) * c >> 16, from (64 + 8 * (taps - 1)) >> 4) and
// then shifts by 3; the last row through the C filter, ((s << 7) * c + 2^18) >> 19. A full-range
// picture goes the same way from its range-mapped 15-bit samples.
TEST(LibswscaleFacts, FilterAllChromaRowsButTheLastWithTheVectorRounding) {
    constexpr int kHeight = 24, kWidth = 96;
    const auto coefficients = vertical_coefficients(kHeight);
    std::mt19937 random(5);
    for (const AVPixelFormat format : {AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUVJ422P}) {
        std::vector<uint8_t> planes[3];
        planes[0].resize(size_t(kWidth) * kHeight);
        for (int plane = 1; plane < 3; ++plane) planes[plane].resize(size_t(kWidth / 2) * kHeight);
        for (auto& plane : planes)
            for (uint8_t& v : plane) v = uint8_t(random());
        const auto out = convert(format, AV_PIX_FMT_YUV420P, kWidth, kHeight, kHeight, planes);
        // FFmpeg 5.1 and 7.1 map full-range chroma with these constants; 9.0 computes others
        // from the range's ends, which move 43% of the chroma samples by 1.
        const bool constants_as_before = LIBSWSCALE_VERSION_MAJOR < 10;
        const auto intermediate = [&](int v) {
            if (format == AV_PIX_FMT_YUV422P) return v << 7;
            if (constants_as_before) return ((v << 7) * 1799 + 4081085) >> 11;
            return int(((int64_t(v) << 7) * 14393 + 33537216) >> 14);
        };
        int vector_rows_differing = 0, c_rows_differing = 0, last_row_differing = 0;
        for (int row = 0; row < kHeight / 2; ++row)
            for (int x = 0; x < kWidth / 2; ++x) {
                int16_t vector_sum = 7;  // eight taps
                int32_t c_sum = 1 << 18;
                for (int source = 0; source < kHeight; ++source) {
                    const int s = intermediate(planes[1][size_t(source) * (kWidth / 2) + x]);
                    vector_sum = int16_t(vector_sum + ((s * coefficients[row][source]) >> 16));
                    c_sum += s * coefficients[row][source];
                }
                const uint8_t vector = uint8_t(std::clamp(vector_sum >> 3, 0, 255));
                const uint8_t c = uint8_t(std::clamp(c_sum >> 19, 0, 255));
                const uint8_t got = out[1][size_t(row) * (kWidth + 64) + x];
                if (row + 1 < kHeight / 2) {
                    vector_rows_differing += got != vector;
                    c_rows_differing += got != c;
                } else {
                    last_row_differing += got != c;
                }
            }
        EXPECT_EQ(vector_rows_differing, 0) << format;
        EXPECT_EQ(last_row_differing, 0) << format;
        // The C rounding on the other rows would differ.
        EXPECT_GT(c_rows_differing, 0) << format;
    }
}

// 10-, 12- and 16-bit 4:2:2 to 8-bit 4:2:0: the chroma enters the filter as 15-bit samples
// (value << 5, << 3, >> 1), and every row gets the same dither whatever the depth: in the
// vector rows a start per plane, row & 7 and column & 7 before the sum of truncated products,
// in the last row a dither byte << 12 per plane and column & 7 before the whole sum. The luma
// of the deeper formats is an ordered dither of (value + offset) >> (depth - 8).
TEST(LibswscaleFacts, DitherDeep422ChromaInTheFilterTheSameAtEveryDepth) {
    constexpr int kHeight = 24, kWidth = 192, kChromaWidth = kWidth / 2;
    const auto coefficients = vertical_coefficients(kHeight);
    struct DepthCase {
        AVPixelFormat format;
        int depth;
        int (*intermediate)(int);
    };
    const DepthCase cases[] = {
        {AV_PIX_FMT_YUV422P10, 10, [](int v) { return v << 5; }},
        {AV_PIX_FMT_YUV422P12, 12, [](int v) { return v << 3; }},
        {AV_PIX_FMT_YUV422P16, 16, [](int v) { return v >> 1; }},
    };
    // The starts that every depth leaves possible: bit r of vector[plane][row & 7][x & 7] for
    // start r, and bit d of last[plane][x & 7] (four words) for the dither byte d.
    uint64_t vector[2][8][8], last[2][8][4];
    std::fill_n(&vector[0][0][0], 2 * 8 * 8, ~uint64_t(0));
    std::fill_n(&last[0][0][0], 2 * 8 * 4, ~uint64_t(0));
    std::mt19937 random(9);
    for (const DepthCase& c : cases) {
        std::vector<uint16_t> planes[3];
        planes[0].resize(size_t(kWidth) * kHeight);
        for (int plane = 1; plane < 3; ++plane)
            planes[plane].resize(size_t(kChromaWidth) * kHeight);
        for (auto& plane : planes)
            for (uint16_t& v : plane) v = uint16_t(random() & ((1u << c.depth) - 1));
        const auto out = convert(c.format, AV_PIX_FMT_YUV420P, kWidth, kHeight, kHeight, planes);
        for (int plane = 1; plane < 3; ++plane)
            for (int row = 0; row < kHeight / 2; ++row)
                for (int x = 0; x < kChromaWidth; ++x) {
                    int truncated = 0, whole = 0;
                    for (int source = 0; source < kHeight; ++source) {
                        const int s =
                            c.intermediate(planes[plane][size_t(source) * kChromaWidth + x]);
                        truncated += (s * coefficients[row][source]) >> 16;
                        whole += s * coefficients[row][source];
                    }
                    const int got = out[plane][size_t(row) * (kWidth + 64) + x];
                    if (row + 1 < kHeight / 2) {
                        for (int r = 0; r < 64; ++r)
                            if (std::clamp((r + truncated) >> 3, 0, 255) != got)
                                vector[plane - 1][row & 7][x & 7] &= ~(uint64_t(1) << r);
                    } else {
                        for (int d = 0; d < 256; ++d)
                            if (std::clamp(((d << 12) + whole) >> 19, 0, 255) != got)
                                last[plane - 1][x & 7][d / 64] &= ~(uint64_t(1) << (d % 64));
                    }
                }
        if (c.depth == 16) continue;
        for (int row = 0; row < kHeight; ++row)
            for (int x = 0; x < kWidth; ++x) {
                const int v = planes[0][size_t(row) * kWidth + x];
                const uint8_t got = out[0][size_t(row) * (kWidth + 64) + x];
                bool some_offset = false;
                for (int offset = 0; offset < (1 << (c.depth - 8)) && !some_offset; ++offset) {
                    const unsigned t = unsigned(v + offset) >> (c.depth - 8);
                    some_offset = got == uint8_t(t - (t >> 8));
                }
                ASSERT_TRUE(some_offset) << c.depth << " bits, luma at " << x << ", " << row;
            }
    }
    for (int plane = 0; plane < 2; ++plane)
        for (int x = 0; x < 8; ++x) {
            for (int row = 0; row < 8; ++row)
                EXPECT_NE(vector[plane][row][x], 0u)
                    << "plane " << plane << " phase " << row << ", " << x;
            EXPECT_TRUE(last[plane][x][0] || last[plane][x][1] || last[plane][x][2] ||
                        last[plane][x][3])
                << "plane " << plane << " column " << x;
        }
}
#endif

}  // namespace

namespace {

// One RGB picture, one pixel of random bytes past each row, into 4:2:2 (whose chroma passes the
// vertical filter unchanged); the packed ones through their byte order, the planar one as g, b, r.
struct RgbCase {
    AVPixelFormat format;
    int step;      // bytes a pixel; 0: planar
    int place[3];  // byte of r, g, b in a pixel
};

}  // namespace

// libswscale's RGB input, BT.601 into limited range in 15-bit fixed point: luma per pixel,
// ((8414 r + 16519 g + 3208 b + 0x80100) >> 9 + 32) >> 6; chroma per pair of pixels summed
// first, u = (2 ((-4865 R - 9528 G + 14392 B + 0x800200) >> 10) + 64) >> 7 of the sums, v with
// 14392, -12061, -2332. Planar gbrp pairs its pixels as the packed formats do (bgr24 alone takes
// another path). Odd widths: up to libswscale 8 (FFmpeg 7.1) the last pair takes the pixel after
// the row; libswscale 10 (9.0) takes their chroma per pixel, (sum + 0x400100) >> 9, through its
// horizontal filter instead, the identity at width 1.
TEST(LibswscaleFacts, ConvertRgbWithFixedBt601LumaPerPixelAndChromaPerPair) {
    const RgbCase cases[] = {{AV_PIX_FMT_BGR0, 4, {2, 1, 0}},
                             {AV_PIX_FMT_RGBA, 4, {0, 1, 2}},
                             {AV_PIX_FMT_RGB24, 3, {0, 1, 2}},
                             {AV_PIX_FMT_GBRP, 0, {2, 0, 1}}};
    std::mt19937 random(29);
    for (const RgbCase& c : cases)
        for (const int width : {1, 2, 7, 64, 333}) {
            const int height = 6;
            const int bytes = c.step ? c.step : 1;
            const int stride = (width + 1) * bytes + 16;
            std::vector<uint8_t> in[3];
            const uint8_t* from[4] = {};
            int from_strides[4] = {};
            for (int plane = 0; plane < (c.step ? 1 : 3); ++plane) {
                in[plane].resize(size_t(stride) * (height + 1));
                for (uint8_t& b : in[plane]) b = uint8_t(random());
                from[plane] = in[plane].data();
                from_strides[plane] = stride;
            }
            auto channel = [&](int x, int row, int k) {
                return c.step ? in[0][size_t(row) * stride + x * c.step + c.place[k]]
                              : in[c.place[k]][size_t(row) * stride + x];
            };
            const zorbit::testing::RoomyRows scaled = zorbit::testing::libswscale_rows(
                c.format, from, from_strides, width, height, AV_PIX_FMT_YUV422P, width, height);
            const auto& out = scaled.planes;
            const int out_stride = scaled.stride;
            int wrong = 0;
            for (int row = 0; row < height; ++row) {
                for (int x = 0; x < width; ++x) {
                    const int sum = 8414 * channel(x, row, 0) + 16519 * channel(x, row, 1) +
                                    3208 * channel(x, row, 2);
                    wrong +=
                        out[0][size_t(row) * out_stride + x] != (((sum + 0x80100) >> 9) + 32) >> 6;
                }
                const bool pairs = width % 2 == 0 || LIBSWSCALE_VERSION_MAJOR < 10;
                if (!pairs && width == 1) {
                    const int u = -4865 * channel(0, row, 0) - 9528 * channel(0, row, 1) +
                                  14392 * channel(0, row, 2);
                    const int v = 14392 * channel(0, row, 0) - 12061 * channel(0, row, 1) -
                                  2332 * channel(0, row, 2);
                    wrong +=
                        out[1][size_t(row) * out_stride] != (2 * ((u + 0x400100) >> 9) + 64) >> 7;
                    wrong +=
                        out[2][size_t(row) * out_stride] != (2 * ((v + 0x400100) >> 9) + 64) >> 7;
                }
                for (int i = 0; pairs && i < (width + 1) / 2; ++i) {
                    int pair[3];
                    for (int k = 0; k < 3; ++k)
                        pair[k] = channel(2 * i, row, k) + channel(2 * i + 1, row, k);
                    const int u = -4865 * pair[0] - 9528 * pair[1] + 14392 * pair[2];
                    const int v = 14392 * pair[0] - 12061 * pair[1] - 2332 * pair[2];
                    wrong += out[1][size_t(row) * out_stride + i] !=
                             (2 * ((u + 0x800200) >> 10) + 64) >> 7;
                    wrong += out[2][size_t(row) * out_stride + i] !=
                             (2 * ((v + 0x800200) >> 10) + 64) >> 7;
                }
            }
            EXPECT_EQ(wrong, 0) << av_get_pix_fmt_name(c.format) << " width " << width;
        }
}

// Packed 4:2:2 into 4:2:0 goes without the scaler: luma bytes picked out, each chroma row the
// average of a pair of rows, rounded up in the blocks of eight samples its vectors take and
// truncated in the rest; an odd height's last chroma row is not written at all.
TEST(LibswscaleFacts, AveragePacked422ChromaRowsRoundingUpInBlocksOfEight) {
    std::mt19937 random(37);
    for (const AVPixelFormat format : {AV_PIX_FMT_YUYV422, AV_PIX_FMT_UYVY422})
        for (const int width : {1, 16, 30, 33, 250}) {
            const bool yuyv = format == AV_PIX_FMT_YUYV422;
            const int height = 7, chroma_width = (width + 1) / 2;
            const int stride = chroma_width * 4 + 32;
            std::vector<uint8_t> in(size_t(stride) * height);
            for (uint8_t& b : in) b = uint8_t(random());
            const uint8_t* from[4] = {in.data(), nullptr, nullptr, nullptr};
            const int from_strides[4] = {stride, 0, 0, 0};
            const zorbit::testing::RoomyRows scaled = zorbit::testing::libswscale_rows(
                format, from, from_strides, width, height, AV_PIX_FMT_YUV420P, width, height, 0x77);
            const auto& out = scaled.planes;
            const int out_stride = scaled.stride;
            int wrong = 0;
            for (int row = 0; row < height; ++row)
                for (int x = 0; x < width; ++x)
                    wrong += out[0][size_t(row) * out_stride + x] !=
                             in[size_t(row) * stride + 2 * x + (yuyv ? 0 : 1)];
            const int blocks_end = chroma_width / 8 * 8;
            for (int row = 0; row < (height + 1) / 2; ++row)
                for (int i = 0; i < chroma_width; ++i)
                    for (int plane = 1; plane < 3; ++plane) {
                        const uint8_t got = out[plane][size_t(row) * out_stride + i];
                        if (2 * row + 1 == height) {
                            wrong += got != 0x77;
                            continue;
                        }
                        const int place = 4 * i + (yuyv ? 1 : 0) + 2 * (plane - 1);
                        const int sum = in[size_t(2 * row) * stride + place] +
                                        in[size_t(2 * row + 1) * stride + place];
                        wrong += got != ((sum + (i < blocks_end ? 1 : 0)) >> 1);
                    }
            EXPECT_EQ(wrong, 0) << av_get_pix_fmt_name(format) << " width " << width;
        }
}

// Planar RGB at 9 to 14 bits: luma per pixel, (2 ((8414 r + 16519 g + 3208 b + (16 << (7 +
// depth)) + (1 << depth)) >> (depth + 1)) + D[y & 7][x & 7]) >> 7, with libswscale's 8x8 ordered
// dither D of 0 to 126.
TEST(LibswscaleFacts, DitherDeepPlanarRgbLumaWithTheEightByEightPattern) {
    constexpr int kDither[8][8] = {
        {36, 68, 60, 92, 34, 66, 58, 90}, {100, 4, 124, 28, 98, 2, 122, 26},
        {52, 84, 44, 76, 50, 82, 42, 74}, {116, 20, 108, 12, 114, 18, 106, 10},
        {32, 64, 56, 88, 38, 70, 62, 94}, {96, 0, 120, 24, 102, 6, 126, 30},
        {48, 80, 40, 72, 54, 86, 46, 78}, {112, 16, 104, 8, 118, 22, 110, 14}};
    std::mt19937 random(47);
    for (const auto& [format, depth] : {std::pair{AV_PIX_FMT_GBRP9, 9},
                                        {AV_PIX_FMT_GBRP10, 10},
                                        {AV_PIX_FMT_GBRP12, 12},
                                        {AV_PIX_FMT_GBRP14, 14}})
        for (const int width : {1, 9, 64, 77}) {
            const int height = 11, stride = width * 2 + 64;
            std::vector<uint16_t> in[3];  // g, b, r
            for (std::vector<uint16_t>& plane : in) {
                plane.resize(size_t(stride / 2) * height);
                for (uint16_t& v : plane) v = uint16_t(random() & ((1u << depth) - 1));
            }
            const uint8_t* from[4] = {reinterpret_cast<const uint8_t*>(in[0].data()),
                                      reinterpret_cast<const uint8_t*>(in[1].data()),
                                      reinterpret_cast<const uint8_t*>(in[2].data()), nullptr};
            const int from_strides[4] = {stride, stride, stride, 0};
            const zorbit::testing::RoomyRows scaled = zorbit::testing::libswscale_rows(
                format, from, from_strides, width, height, AV_PIX_FMT_YUV420P, width, height);
            const auto& out = scaled.planes;
            const int out_stride = scaled.stride;
            int wrong = 0;
            for (int row = 0; row < height; ++row)
                for (int x = 0; x < width; ++x) {
                    const size_t at = size_t(row) * (stride / 2) + x;
                    const int sum = 8414 * in[2][at] + 16519 * in[0][at] + 3208 * in[1][at];
                    const int y = (sum + (16 << (7 + depth)) + (1 << depth)) >> (depth + 1);
                    wrong += out[0][size_t(row) * out_stride + x] !=
                             std::min((2 * y + kDither[row & 7][x & 7]) >> 7, 255);
                }
            EXPECT_EQ(wrong, 0) << av_get_pix_fmt_name(format) << " width " << width;
        }
}
