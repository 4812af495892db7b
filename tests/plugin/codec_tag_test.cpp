// SPDX-License-Identifier: BSD-2-Clause
// The codec tag the decoder gets: the one libavformat gives it for the same file, so that files
// whose decoders read the tag decode as libavformat's own users decode them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include "host/library/av_owners.h"
#include "plugin/codec_selection.h"
#include "tests/support/decoded_file.h"
#include "tests/support/loaded_plugin.h"
#include "tests/support/recording_host.h"
#include "zorbit/codec_plugin.h"

namespace {

using zorbit::host::CodecContextPtr;
using zorbit::host::FramePtr;
using zorbit::host::PacketPtr;
using zorbit::host::SwsContextPtr;
using zorbit::testing::OpenedFile;

std::string tag_text(uint32_t tag) {
    std::string text;
    for (int shift = 0; shift < 32; shift += 8) text += char((tag >> shift) & 0xFF);
    return tag == 0 ? "" : text;
}

struct TagCase {
    const char* container_kind;
    const char* fourcc;
    int32_t object_type;
    const char* tag;  // "": none
};

const TagCase kTags[] = {
    // A file's own FourCC, spelt as the file spells it whatever the host's case.
    {"MP4 FILE", "ap4h", 0, "ap4h"},
    {"MP4 FILE", "AP4H", 0, "ap4h"},
    {"mp4 file", "avdh", 0, "AVdh"},
    {"MP4 FILE", "mp4v", 0x20, "mp4v"},
    {"MP4 FILE", "mp4v", 0x61, "mp4v"},
    {"MP4 FILE", "dvh1", 0, "dvh1"},
    {"MP4 FILE", "dvc ", 0, "dvc "},
    {"AVI FILE", "M8Y0", 0, "M8Y0"},
    {"AVI FILE", "wmv3", 0, "WMV3"},
    {"AVI FILE", "dvsd", 0, "dvsd"},
    {"AVI FILE", "XVID", 0, "XVID"},
    {"AVI FILE", "xvid", 0, "XVID"},
    {"AVI FILE", "h264", 0, "h264"},
    {"AVI FILE", "H264", 0, "H264"},
    {"MP4 FILE", "xd5c", 0x20, "xd5c"},
    // The AVI table's host names: a FourCC of the codec's files where they are one, else none.
    {"AVI FILE", "mjpg", 0, "MJPG"},
    {"AVI FILE", "ffv1", 0, "FFV1"},
    {"AVI FILE", "hfyu", 0, "HFYU"},
    {"AVI FILE", "h263", 0, "H263"},
    {"AVI FILE", "cvid", 0, "cvid"},
    {"AVI FILE", "vssh", 0, ""},
    {"AVI FILE", "mp4v", 0, ""},
    {"AVI FILE", "s263", 0, ""},
    {"AVI FILE", "ms3v", 0, ""},
    {"AVI FILE", "mp1v", 0, ""},
    {"AVI FILE", "mp2v", 0, ""},
    {"AVI FILE", "inde", 0, ""},
    // MPEG files carry none.
    {"MPEG FILE", "mp1v", 0, ""},
    {"MPEG FILE", "mp2v", 0, ""},
};

TEST(CodecTag, IsTheFilesFourCCOrNoneForAHostName) {
    av_log_set_level(AV_LOG_QUIET);  // refusals and damage are the point, not news
    for (const TagCase& c : kTags) {
        SCOPED_TRACE(std::string(c.container_kind) + " \"" + c.fourcc + "\"");
        const zorbit::CodecRules* rules =
            zorbit::select_codec(c.container_kind, c.fourcc, c.object_type);
        ASSERT_NE(rules, nullptr);
        EXPECT_EQ(tag_text(zorbit::codec_tag_for(*rules, c.container_kind, c.fourcc)), c.tag);
    }
}

OpenedFile open_fixture(const std::string& name) {
    return zorbit::testing::open_file(std::string(ZORBIT_FIXTURE_DIR) + "/streams/" + name);
}

// A frame as the plug-in delivers it: YUV 4:2:0, by libswscale where it is not so already.
std::string delivered_md5(const AVFrame& frame, SwsContextPtr& converter) {
    zorbit::host::Picture picture;
    picture.width = frame.width;
    picture.height = frame.height;
    picture.planes.resize(picture.luma_size() + 2 * picture.chroma_size());
    uint8_t* planes[4] = {picture.planes.data(), picture.planes.data() + picture.luma_size(),
                          picture.planes.data() + picture.luma_size() + picture.chroma_size(),
                          nullptr};
    int strides[4] = {picture.width, picture.chroma_width(), picture.chroma_width(), 0};
    converter.reset(sws_getCachedContext(
        converter.release(), frame.width, frame.height, AVPixelFormat(frame.format), frame.width,
        frame.height, AV_PIX_FMT_YUV420P, ZORBIT_CONVERSION_SWS_FLAGS, nullptr, nullptr, nullptr));
    if (!converter || sws_scale(converter.get(), frame.data, frame.linesize, 0, frame.height,
                                planes, strides) != frame.height)
        return "";
    return picture.md5();
}

// Every picture of the file, decoded as libavformat's users set a decoder up: from the stream's
// parameters, tag and all, with one thread.
std::vector<std::string> decoded_from_the_file(const std::string& name) {
    OpenedFile file = open_fixture(name);
    SwsContextPtr converter;
    std::vector<std::string> md5s;
    const bool decoded = zorbit::testing::decode_every_picture(
        file, [](AVPacket&) {},
        [&](const AVFrame& frame) { md5s.push_back(delivered_md5(frame, converter)); });
    return decoded ? md5s : std::vector<std::string>{};
}

// Every picture the plug-in delivers when the host passes the file's own FourCC, drained.
std::vector<std::string> decoded_by_the_plugin(const std::string& name, const std::string& kind) {
    OpenedFile file = open_fixture(name);
    if (file.stream == nullptr) return {};
    zorbit::testing::FixtureStream fixture = zorbit::testing::load_fixture(name);
    fixture.description.container_kind = kind;
    fixture.description.fourcc = tag_text(file.stream->codecpar->codec_tag);
    fixture.description.object_type = 0;
    zorbit::testing::RecordingHost host;
    const zorbit::testing::Instance instance(
        zorbit::testing::create_for(fixture.description, host.callbacks(), host.handle()));
    if (instance == nullptr) return {};
    for (const zorbit::host::Packet& packet : fixture.packets)
        zorbit::testing::decode(host, instance.get(), packet);
    // Empty packets bring out what the decoder holds, one picture each.
    size_t delivered = 0;
    do {
        delivered = host.pictures.size();
        zorbit::testing::decode(host, instance.get(), zorbit::host::Packet{});
    } while (host.pictures.size() > delivered);
    return host.md5s();
}

struct FileCase {
    const char* file;
    const char* container_kind;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.file;
}

// Each decodes otherwise without its tag: ProRes 4444 at 10 bits (its profile comes from the
// tag), Xvid without its encoder's workarounds, two-field MJPEG with the fields the other way,
// yuv2 with its chroma unsigned, YV12 with its chroma planes swapped; UT Video and HAP not at all.
const FileCase kFiles[] = {
    {"prores_4444.mov", ZORBIT_CONTAINER_MP4},
    {"mjpeg_two_fields.avi", ZORBIT_CONTAINER_AVI},
    {"mpeg4_bframes_xvid.avi", ZORBIT_CONTAINER_AVI},
    {"rawvideo_yuv2.mov", ZORBIT_CONTAINER_MP4},
    {"rawvideo_yv12.avi", ZORBIT_CONTAINER_AVI},
    {"utvideo_uly2.avi", ZORBIT_CONTAINER_AVI},
    {"hap_hap.mov", ZORBIT_CONTAINER_MP4},
};

class DecodedWithTheFilesTag : public testing::TestWithParam<FileCase> {};

TEST_P(DecodedWithTheFilesTag, AsLibavformatsUsersDecodeIt) {
    av_log_set_level(AV_LOG_QUIET);  // refusals and damage are the point, not news
    const FileCase& c = GetParam();
    const std::vector<std::string> expected = decoded_from_the_file(c.file);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(decoded_by_the_plugin(c.file, c.container_kind), expected);
}

INSTANTIATE_TEST_SUITE_P(Files, DecodedWithTheFilesTag, testing::ValuesIn(kFiles));

// What the tag tells libavcodec's ProRes decoder: without it, it takes the profile for unknown
// and decodes 4444 at 10 bits where the stream holds 12.
TEST(CodecTag, GivesProResItsProfile) {
    av_log_set_level(AV_LOG_QUIET);  // refusals and damage are the point, not news
    const auto depth_with_tag = [](uint32_t tag) {
        OpenedFile file = open_fixture("prores_4444.mov");
        if (file.stream == nullptr) return 0;
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PRORES);
        CodecContextPtr context(avcodec_alloc_context3(codec));
        FramePtr frame(av_frame_alloc());
        PacketPtr packet(av_packet_alloc());
        if (!context || !frame || !packet) return 0;
        context->codec_tag = tag;
        context->width = file.stream->codecpar->width;
        context->height = file.stream->codecpar->height;
        context->thread_count = 1;
        if (avcodec_open2(context.get(), codec, nullptr) < 0) return 0;
        while (av_read_frame(file.format.get(), packet.get()) >= 0) {
            const bool sent = packet->stream_index == file.stream->index &&
                              avcodec_send_packet(context.get(), packet.get()) == 0;
            av_packet_unref(packet.get());
            if (sent && avcodec_receive_frame(context.get(), frame.get()) == 0)
                return av_pix_fmt_desc_get(AVPixelFormat(frame->format))->comp[0].depth;
        }
        return 0;
    };
    EXPECT_EQ(depth_with_tag(MKTAG('a', 'p', '4', 'h')), 12);
    EXPECT_EQ(depth_with_tag(0), 10);
}

}  // namespace
