// Picture copies and the three sinks: y4m, the MD5 list and the contact sheet.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/contact_sheet.h"
#include "host/host_error.h"
#include "host/md5_list.h"
#include "host/picture.h"
#include "host/y4m_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zorbit::host {
namespace {

// A w x h picture whose every sample differs from its neighbours.
Picture numbered_picture(int width, int height, uint64_t timestamp) {
    Picture p;
    p.width = width;
    p.height = height;
    p.timestamp = timestamp;
    p.planes.resize(p.luma_size() + 2 * p.chroma_size());
    for (size_t i = 0; i < p.planes.size(); ++i) p.planes[i] = uint8_t(i + timestamp);
    return p;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string temp_path(const char* name) {
    return ::testing::TempDir() + "/host_sinks_" + name;
}

TEST(Picture, CopyDropsStridePaddingAndKeepsOddChromaSizes) {
    // 3x3: luma stride 5, chroma 2x2 with stride 4; 9 marks padding that must not appear.
    const uint8_t y[] = {1, 2, 3, 9, 9, 4, 5, 6, 9, 9, 7, 8, 10, 9, 9};
    const uint8_t u[] = {11, 12, 9, 9, 13, 14, 9, 9};
    const uint8_t v[] = {21, 22, 9, 9, 23, 24, 9, 9};
    Picture p = copy_picture(y, u, v, 5, 4, 3, 3, 77);
    const std::vector<uint8_t> expected = {1,  2,  3,  4,  5,  6,  7,  8, 10,
                                           11, 12, 13, 14, 21, 22, 23, 24};
    EXPECT_EQ(p.planes, expected);
    EXPECT_EQ(p.timestamp, 77u);
}

TEST(Picture, Md5CoversTheThreePlanes) {
    Picture p;
    p.width = 2;
    p.height = 2;
    p.planes = {0, 1, 2, 3, 100, 200};
    EXPECT_EQ(p.md5(), "967affafd4f6a1ca938240b966ae17f2");
}

TEST(Md5List, OneLinePerPictureWithIndexTimestampAndMd5) {
    std::ostringstream out;
    Md5List list(out);
    Picture a = numbered_picture(2, 2, 0);
    a.planes = {0, 1, 2, 3, 100, 200};
    Picture b = numbered_picture(4, 2, 3000);
    list.add(a);
    list.add(b);
    EXPECT_EQ(out.str(), "0 0 967affafd4f6a1ca938240b966ae17f2\n1 3000 " + b.md5() + "\n");
}

TEST(Y4mWriter, HeaderThenFrameRecordsOfTightPlanes) {
    struct Case {
        AVRational rate;
        double sample_aspect_ratio;
        const char* chroma;
        const char* header;
    };
    const Case cases[] = {
        {{0, 0}, 0.0, "420jpeg", "YUV4MPEG2 W3 H3 F25:1 Ip A0:0 C420jpeg\n"},
        {{30000, 1001},
         16.0 / 11.0,
         "420mpeg2",
         "YUV4MPEG2 W3 H3 F30000:1001 Ip A16:11 C420mpeg2\n"},
    };
    for (const Case& c : cases) {
        std::string path = temp_path("out.y4m");
        Y4mWriter writer(path, c.rate, c.sample_aspect_ratio, c.chroma);
        Picture first = numbered_picture(3, 3, 0);
        Picture second = numbered_picture(3, 3, 50);
        writer.write(first);
        writer.write(second);
        writer.close();
        std::string bytes(first.planes.begin(), first.planes.end());
        std::string bytes2(second.planes.begin(), second.planes.end());
        EXPECT_EQ(read_file(path), std::string(c.header) + "FRAME\n" + bytes + "FRAME\n" + bytes2);
        std::remove(path.c_str());
    }
}

TEST(Y4mWriter, ChromaSitingFollowsTheCodec) {
    EXPECT_STREQ(y4m_chroma_tag(AV_CODEC_ID_H264), "420mpeg2");
    EXPECT_STREQ(y4m_chroma_tag(AV_CODEC_ID_MPEG2VIDEO), "420mpeg2");
    EXPECT_STREQ(y4m_chroma_tag(AV_CODEC_ID_MPEG1VIDEO), "420jpeg");
    EXPECT_STREQ(y4m_chroma_tag(AV_CODEC_ID_MJPEG), "420jpeg");
}

TEST(Y4mWriter, RefusesASecondPictureSizeAndAnUncreatableFile) {
    std::string path = temp_path("size.y4m");
    Y4mWriter writer(path, {25, 1}, 0.0, "420jpeg");
    writer.write(numbered_picture(4, 4, 0));
    EXPECT_THROW(writer.write(numbered_picture(6, 4, 0)), HostError);
    std::remove(path.c_str());
    EXPECT_THROW(Y4mWriter("/nonexistent-directory/x.y4m", {25, 1}, 0.0, "420jpeg"), HostError);
}

// Decodes PNG bytes with libavcodec and returns the picture's size.
std::pair<int, int> png_size(const std::vector<uint8_t>& png) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PNG);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_open2(context, codec, nullptr);
    std::vector<uint8_t> padded(png);
    padded.resize(png.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    AVPacket* packet = av_packet_alloc();
    packet->data = padded.data();
    packet->size = static_cast<int>(png.size());
    AVFrame* frame = av_frame_alloc();
    std::pair<int, int> size{0, 0};
    if (avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0) {
        size = {frame->width, frame->height};
    }
    av_frame_free(&frame);
    packet->data = nullptr;
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return size;
}

TEST(ContactSheet, GridOfThumbnailsForAnyNumberOfPictures) {
    struct Case {
        int pictures;
        int width;  // 4 px gaps around 40 px thumbnails of a 2:1 picture
        int height;
    };
    const Case cases[] = {
        {1, 4 + 44, 4 + 24},            // one thumbnail
        {3, 4 + 3 * 44, 4 + 24},        // fewer than a row
        {6, 4 + 4 * 44, 4 + 2 * 24},    // all of them, two rows
        {500, 4 + 4 * 44, 4 + 2 * 24},  // evenly spaced choice, memory bounded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pictures);
        ContactSheet sheet(6, 4, 40);
        for (int i = 0; i < c.pictures; ++i) sheet.add(numbered_picture(64, 32, i));
        std::vector<uint8_t> png = sheet.encode();
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
        EXPECT_EQ(png_size(png), std::make_pair(c.width, c.height));
    }
    EXPECT_THROW(ContactSheet().encode(), HostError);
}

}  // namespace
}  // namespace zorbit::host
