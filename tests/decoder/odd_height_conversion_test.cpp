// SPDX-License-Identifier: BSD-2-Clause
// Odd heights through the converter: the host's planes come out the same whatever they held,
// and packed 4:2:2's last chroma row is the last source row's own chroma.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "decoder/picture_converter.h"
#include "host/library/av_owners.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace zorbit {
namespace {

host::FramePtr random_frame(AVPixelFormat format, int width, int height, uint32_t seed) {
    host::FramePtr frame(av_frame_alloc());
    frame->width = width;
    frame->height = height;
    frame->format = format;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    std::mt19937 random(seed);
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
    for (int plane = 0; plane < 4 && frame->buf[plane] != nullptr; ++plane)
        for (size_t i = 0; i < frame->buf[plane]->size; ++i) {
            // Deep samples kept within their depth.
            const uint8_t byte = uint8_t(random());
            const bool high = layout->comp[0].depth > 8 && i % 2 == 1;
            frame->buf[plane]->data[i] =
                high ? byte & ((1u << (layout->comp[0].depth - 8)) - 1) : byte;
        }
    return frame;
}

// The host's planes (strides width, width / 2, width / 2) all filled with `fill` first.
std::vector<uint8_t> converted(PictureConverter& converter, const AVFrame& frame, uint8_t fill) {
    const int width = frame.width, height = frame.height;
    const size_t luma = size_t(width) * height;
    const size_t chroma = size_t(width / 2) * ((height - 1) / 2) + (width + 1) / 2;
    std::vector<uint8_t> bytes(luma + 2 * chroma, fill);
    uint8_t* const planes[3] = {bytes.data(), bytes.data() + luma, bytes.data() + luma + chroma};
    EXPECT_TRUE(converter.convert(frame, width, height, planes));
    return bytes;
}

// Formats the decoders put out, among them those the fast paths take (at odd heights too).
const AVPixelFormat kFormats[] = {
    AV_PIX_FMT_YUYV422, AV_PIX_FMT_UYVY422,   AV_PIX_FMT_YUV420P,   AV_PIX_FMT_YUVJ420P,
    AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUVJ422P,  AV_PIX_FMT_YUV444P,   AV_PIX_FMT_YUV411P,
    AV_PIX_FMT_YUV410P, AV_PIX_FMT_YUV420P10, AV_PIX_FMT_YUV422P10, AV_PIX_FMT_YUV440P,
    AV_PIX_FMT_RGB24,   AV_PIX_FMT_BGRA,      AV_PIX_FMT_RGBA,      AV_PIX_FMT_PAL8,
    AV_PIX_FMT_GRAY8,   AV_PIX_FMT_GBRP,      AV_PIX_FMT_RGB48LE,   AV_PIX_FMT_YUVA444P10,
    AV_PIX_FMT_NV12,    AV_PIX_FMT_NV21};

TEST(OddHeightConversion, OutputDoesNotDependOnWhatTheHostsPlanesHeld) {
    for (const AVPixelFormat format : kFormats)
        for (const int width : {8, 20, 64, 250})
            for (const int height : {1, 3, 9, 35}) {
                const host::FramePtr frame = random_frame(format, width, height, 7);
                PictureConverter converter;
                const std::vector<uint8_t> zeros = converted(converter, *frame, 0x00);
                const std::vector<uint8_t> ones = converted(converter, *frame, 0xFF);
                EXPECT_EQ(zeros, ones)
                    << av_get_pix_fmt_name(format) << " " << width << "x" << height;
                // A new converter, which finds out afresh what libswscale leaves.
                PictureConverter fresh;
                EXPECT_EQ(converted(fresh, *frame, 0x5A), zeros)
                    << av_get_pix_fmt_name(format) << " " << width << "x" << height;
            }
}

struct PackedCase {
    AVPixelFormat format;
    int u, v;  // byte places within a macropixel
};

TEST(OddHeightConversion, Packed422LastChromaRowIsTheLastSourceRowsChroma) {
    const PackedCase cases[] = {{AV_PIX_FMT_YUYV422, 1, 3}, {AV_PIX_FMT_UYVY422, 0, 2}};
    for (const PackedCase& c : cases)
        for (const int width : {8, 21, 64, 250})
            for (const int height : {1, 3, 35}) {
                const host::FramePtr frame = random_frame(c.format, width, height, 11);
                PictureConverter converter;
                const std::vector<uint8_t> bytes = converted(converter, *frame, 0x00);
                const size_t luma = size_t(width) * height;
                const size_t chroma = size_t(width / 2) * ((height - 1) / 2) + (width + 1) / 2;
                const uint8_t* source =
                    frame->data[0] + size_t(height - 1) * size_t(frame->linesize[0]);
                const size_t last = size_t(width / 2) * ((height - 1) / 2);
                for (int x = 0; x < (width + 1) / 2; ++x) {
                    EXPECT_EQ(bytes[luma + last + x], source[4 * x + c.u])
                        << av_get_pix_fmt_name(c.format) << " " << width << "x" << height;
                    EXPECT_EQ(bytes[luma + chroma + last + x], source[4 * x + c.v])
                        << av_get_pix_fmt_name(c.format) << " " << width << "x" << height;
                }
            }
}

}  // namespace
}  // namespace zorbit
