// SPDX-License-Identifier: BSD-2-Clause
// MJPEG's full-range pictures converted by table: bit-identical to libswscale's own conversion.
#include "decoder/full_range_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "decoder/picture_converter.h"
#include "host/library/av_owners.h"
#include "tests/decoder/clip_frames.h"
#include "tests/decoder/libswscale_rows.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zorbit {
namespace {

constexpr uint8_t kUntouched = 0xA5;
constexpr size_t kGuardBytes = 64;

using Frame = host::FramePtr;

// Host planes at strides width, width / 2, width / 2, sized for odd sizes too
// (a chroma row is then one sample longer than its stride), with guard bytes
// behind them; every byte starts out kUntouched.
struct HostPlanes {
    HostPlanes(int width, int height)
        : luma_size(size_t(width) * height),
          chroma_size(size_t((height + 1) / 2 - 1) * (width / 2) + (width + 1) / 2),
          y(luma_size + kGuardBytes, kUntouched),
          u(chroma_size + kGuardBytes, kUntouched),
          v(u) {}
    uint8_t* const* pointers() {
        pointers_[0] = y.data();
        pointers_[1] = u.data();
        pointers_[2] = v.data();
        return pointers_;
    }
    // The picture only: libswscale itself writes past the planes of narrow pictures.
    bool same_picture(const HostPlanes& other) const {
        return std::equal(y.begin(), y.begin() + luma_size, other.y.begin()) &&
               std::equal(u.begin(), u.begin() + chroma_size, other.u.begin()) &&
               std::equal(v.begin(), v.begin() + chroma_size, other.v.begin());
    }
    bool guards_intact() const {
        auto untouched = [](auto from, auto to) {
            return std::all_of(from, to, [](uint8_t b) { return b == kUntouched; });
        };
        return untouched(y.begin() + luma_size, y.end()) &&
               untouched(u.begin() + chroma_size, u.end()) &&
               untouched(v.begin() + chroma_size, v.end());
    }
    size_t luma_size, chroma_size;
    std::vector<uint8_t> y, u, v;

  private:
    uint8_t* pointers_[3] = {};
};

// libswscale's own conversion into roomy rows, laid out row by row in the host's planes:
// what it writes there for every width it takes, and at width 1, which it refuses (the chroma
// stride is 0 there), what each row overwriting the last leaves.
HostPlanes libswscale_conversion(const AVFrame& frame, int width, int height) {
    const testing::RoomyRows roomy = testing::libswscale_rows(frame, width, height);
    HostPlanes planes(width, height);
    uint8_t* const* to = planes.pointers();
    const int widths[3] = {width, (width + 1) / 2, (width + 1) / 2};
    const int rows[3] = {height, (height + 1) / 2, (height + 1) / 2};
    const int strides[3] = {width, width / 2, width / 2};
    for (int plane = 0; plane < 3; ++plane)
        for (int row = 0; row < rows[plane]; ++row)
            std::copy_n(roomy.row(plane, row), widths[plane],
                        to[plane] + size_t(row) * strides[plane]);
    return planes;
}

Frame random_frame(int width, int height, AVPixelFormat format, uint32_t seed) {
    Frame frame(av_frame_alloc());
    frame->width = width;
    frame->height = height;
    frame->format = format;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    std::mt19937 random(seed);
    const int chroma_rows = format == AV_PIX_FMT_YUVJ420P ? (height + 1) / 2 : height;
    for (int plane = 0; plane < 4 && frame->data[plane] != nullptr; ++plane) {
        const int rows = plane == 0 ? height : chroma_rows;
        for (int row = 0; row < rows; ++row)
            for (int x = 0; x < frame->linesize[plane]; ++x)
                frame->data[plane][row * frame->linesize[plane] + x] = uint8_t(random());
    }
    return frame;
}

using testing::decode_clip;

HostPlanes table_conversion(const AVFrame& frame, bool expect_taken) {
    HostPlanes planes(frame.width, frame.height);
    FullRangeConversion conversion;
    const int strides[3] = {frame.width, frame.width / 2, frame.width / 2};
    EXPECT_EQ(conversion.convert(frame, planes.pointers(), strides), expect_taken);
    return planes;
}

struct ClipCase {
    const char* clip;
    bool by_table;  // 4:2:2 and other formats stay on libswscale
};

class RealPictures : public ::testing::TestWithParam<ClipCase> {};

TEST_P(RealPictures, EqualLibswscaleSampleForSample) {
    const std::vector<Frame> frames = decode_clip(GetParam().clip);
    ASSERT_FALSE(frames.empty());
    for (size_t i = 0; i < frames.size(); ++i) {
        const AVFrame& frame = *frames[i];
        const HostPlanes expected = GetParam().by_table
                                        ? libswscale_conversion(frame, frame.width, frame.height)
                                        : HostPlanes(frame.width, frame.height);
        const HostPlanes converted = table_conversion(frame, GetParam().by_table);
        EXPECT_TRUE(converted.same_picture(expected)) << "picture " << i;
        EXPECT_TRUE(converted.guards_intact()) << "picture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, RealPictures,
                         ::testing::Values(ClipCase{"mjpeg_yuvj420p.avi", true},
                                           ClipCase{"mjpeg_size_change_160x120_to_320x240.mjpeg",
                                                    true},
                                           ClipCase{"mjpeg_yuvj422p.avi", false}));

struct SizeCase {
    int width, height;
};

class SyntheticPictures : public ::testing::TestWithParam<SizeCase> {};

// Odd sizes make a chroma row one sample longer than its stride.
TEST_P(SyntheticPictures, EqualLibswscaleSampleForSample) {
    const SizeCase size = GetParam();
    const Frame frame = random_frame(size.width, size.height, AV_PIX_FMT_YUVJ420P,
                                     uint32_t(size.width * 7919 + size.height));
    const HostPlanes converted = table_conversion(*frame, true);
    EXPECT_TRUE(converted.same_picture(libswscale_conversion(*frame, size.width, size.height)));
    EXPECT_TRUE(converted.guards_intact());
}

INSTANTIATE_TEST_SUITE_P(Sizes, SyntheticPictures,
                         ::testing::Values(SizeCase{2, 2}, SizeCase{3, 3}, SizeCase{2, 7},
                                           SizeCase{17, 9}, SizeCase{175, 33}, SizeCase{352, 288},
                                           SizeCase{641, 481}, SizeCase{1280, 720}));

// Through the converter the host's planes get: a picture that must be scaled
// to the announced size stays on libswscale, the others take the table.
struct ConverterCase {
    int width, height;
    int announced_width, announced_height;
    bool converts;
    AVPixelFormat format = AV_PIX_FMT_YUVJ420P;
};

class ConverterPictures : public ::testing::TestWithParam<ConverterCase> {};

TEST_P(ConverterPictures, EqualLibswscaleSampleForSample) {
    const ConverterCase c = GetParam();
    const Frame frame = random_frame(c.width, c.height, c.format, 7);
    PictureConverter converter;
    HostPlanes planes(c.announced_width, c.announced_height);
    // Twice: the second picture meets the tables and context made by the first.
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(
            converter.convert(*frame, c.announced_width, c.announced_height, planes.pointers()),
            c.converts);
    EXPECT_TRUE(
        planes.same_picture(libswscale_conversion(*frame, c.announced_width, c.announced_height)));
    EXPECT_TRUE(planes.guards_intact());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ConverterPictures,
                         ::testing::Values(ConverterCase{33, 17, 33, 17, true},
                                           ConverterCase{160, 120, 320, 240, true},
                                           ConverterCase{320, 240, 160, 120, true},
                                           // narrow: libswscale alone writes past short rows
                                           ConverterCase{4, 6, 4, 6, true, AV_PIX_FMT_YUV422P},
                                           ConverterCase{6, 6, 6, 6, true, AV_PIX_FMT_RGB24},
                                           ConverterCase{14, 6, 14, 6, true, AV_PIX_FMT_BGR0},
                                           ConverterCase{12, 8, 10, 6, true},
                                           // width 1: a chroma stride of 0
                                           ConverterCase{1, 5, 1, 5, true},
                                           ConverterCase{1, 6, 1, 6, true, AV_PIX_FMT_YUV444P},
                                           ConverterCase{1, 4, 1, 4, true, AV_PIX_FMT_BGR0},
                                           ConverterCase{1, 8, 1, 8, true, AV_PIX_FMT_YUV410P}));

}  // namespace
}  // namespace zorbit
