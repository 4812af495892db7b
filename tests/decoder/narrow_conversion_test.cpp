// SPDX-License-Identifier: BSD-2-Clause
// Converted pictures of every narrow width and a few odd heights land exactly in the planes the
// header documents, with libswscale's samples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/library/av_owners.h"
#include "host/library/reference_decoder.h"
#include "tests/support/loaded_plugin.h"
#include "tests/support/recording_host.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace zorbit::testing {
namespace {

// One intra-coded FFV1 picture of a pattern, described as an AVI stream would be.
struct SyntheticStream {
    host::StreamDescription description;
    host::Packet packet;
};

SyntheticStream encode_ffv1(int width, int height, AVPixelFormat format) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    EXPECT_NE(codec, nullptr);
    host::CodecContextPtr encoder(avcodec_alloc_context3(codec));
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = format;
    encoder->time_base = {1, 25};
    // FFmpeg 9's FFV1 encoder picks no slice count of its own for the smallest pictures.
    encoder->slices = 1;
    EXPECT_EQ(avcodec_open2(encoder.get(), codec, nullptr), 0);

    host::FramePtr frame(av_frame_alloc());
    frame->width = width;
    frame->height = height;
    frame->format = format;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
    for (int plane = 0; plane < 4 && frame->data[plane] != nullptr; ++plane) {
        const bool chroma = plane == 1 || plane == 2;
        const int rows = chroma ? AV_CEIL_RSHIFT(height, layout->log2_chroma_h) : height;
        for (int row = 0; row < rows; ++row)
            for (int x = 0; x < frame->linesize[plane]; ++x)
                frame->data[plane][row * frame->linesize[plane] + x] =
                    uint8_t(x * 7 + row * 13 + plane * 50);
    }
    host::PacketPtr packet(av_packet_alloc());
    EXPECT_EQ(avcodec_send_frame(encoder.get(), frame.get()), 0);
    EXPECT_EQ(avcodec_receive_packet(encoder.get(), packet.get()), 0);

    SyntheticStream stream;
    stream.description.container_kind = "AVI FILE";
    stream.description.fourcc = "ffv1";
    stream.description.codec_id = AV_CODEC_ID_FFV1;
    stream.description.frame_size = FrameSize_t{height, width};
    stream.description.codec_private.assign(encoder->extradata,
                                            encoder->extradata + encoder->extradata_size);
    stream.packet.data.assign(packet->data, packet->data + packet->size);
    stream.packet.timestamp = 1000;
    stream.packet.keyframe = true;
    return stream;
}

// From width 1, where the chroma stride is 0.
constexpr int kFirstWidth = 1;
constexpr int kLastWidth = 40;
const int kHeights[] = {1, 3, 17};
// Formats that take different paths through libswscale: chroma subsampled horizontally only,
// by four, vertically only, not at all, no chroma, and packed RGB.
const AVPixelFormat kFormats[] = {AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV411P, AV_PIX_FMT_YUV410P,
                                  AV_PIX_FMT_YUV440P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_GRAY8,
                                  AV_PIX_FMT_BGR0};

TEST(NarrowConversion, EveryWidthFitsTheDocumentedPlanesWithLibswscalesSamples) {
    for (const AVPixelFormat format : kFormats) {
        for (const int height : kHeights) {
            for (int width = kFirstWidth; width <= kLastWidth; ++width) {
                SCOPED_TRACE(std::string(av_get_pix_fmt_name(format)) + " " +
                             std::to_string(width) + "x" + std::to_string(height));
                const SyntheticStream stream = encode_ffv1(width, height, format);
                RecordingHost host;
                DecoderInstance_t* instance =
                    create_for(stream.description, host.callbacks(), host.handle());
                ASSERT_NE(instance, nullptr);
                decode(host, instance, stream.packet);
                loaded_plugin().destroy(instance);
                EXPECT_EQ(host.violations(), no_violations());
                EXPECT_EQ(host.count(CallKind::OutputWritten), 1);
                EXPECT_EQ(host.md5s(), last_picture_md5s(stream.description, {stream.packet}));
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

}  // namespace
}  // namespace zorbit::testing
