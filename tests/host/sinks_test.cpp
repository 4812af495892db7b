// SPDX-License-Identifier: BSD-2-Clause
// Picture copies and the three sinks: y4m, the MD5 list and the contact sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/library/host_error.h"
#include "host/library/picture.h"
#include "host/library/reference_decoder.h"
#include "host/output/contact_sheet.h"
#include "host/output/md5_list.h"
#include "host/output/output_file.h"
#include "host/output/y4m_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/md5.h>
}

namespace zorbit::host {
namespace {

// A w x h picture whose every sample differs from its neighbours.
Picture numbered_picture(int width, int height, uint64_t timestamp) {
    Picture p;
    p.width = width;
    p.height = height;
    p.timestamp = timestamp;
    // The size must be set before this, since the plane sizes follow from it.
    p.planes.resize(p.luma_size() + 2 * p.chroma_size());
    // Samples wrap at 256, so timestamps that differ by a multiple of 256 give equal samples: 0
    // and 1024 both count from 0.
    for (size_t i = 0; i < p.planes.size(); ++i) p.planes[i] = uint8_t(i + timestamp);
    return p;
}

std::string read_file(const std::string& path) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
    // string, so a missing output shows up as a failed comparison.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string temp_path(const char* name) {
    // The folder is shared and the names are fixed, so each test needs a name of its own.
    return ::testing::TempDir() + "/host_sinks_" + name;
}

TEST(Picture, CopyDropsStridePaddingAndKeepsOddChromaSizes) {
    // 3x3: luma stride 5, chroma 2x2 with stride 4; 9 marks padding that must not appear.
    const uint8_t y[] = {1, 2, 3, 9, 9, 4, 5, 6, 9, 9, 7, 8, 10, 9, 9};
    const uint8_t u[] = {11, 12, 9, 9, 13, 14, 9, 9};
    const uint8_t v[] = {21, 22, 9, 9, 23, 24, 9, 9};
    // The strides 5 and 4 come before the size 3x3. Chroma rounds up to 2x2, so 9 + 4 + 4 = 17
    // samples remain; luma jumps from 8 to 10 to keep 9 free for the padding.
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
    // Four luma samples, then one U and one V: the hash runs over these six bytes in storage
    // order.
    p.planes = {0, 1, 2, 3, 100, 200};
    EXPECT_EQ(p.md5(), "967affafd4f6a1ca938240b966ae17f2");
}

// Strided planes go to the sinks from where they lie: the bytes written and the MD5 are the
// tight copy's, with padding between rows, with the host's overlapping chroma rows at an odd
// width, and with more rows than one writev takes.
TEST(PictureView, SinksWriteStridedPlanesAsTheirTightCopy) {
    const uint8_t y[] = {1, 2, 3, 9, 9, 4, 5, 6, 9, 9, 7, 8, 10, 9, 9};
    const uint8_t u[] = {11, 12, 9, 9, 13, 14, 9, 9};
    const uint8_t v[] = {21, 22, 9, 9, 23, 24, 9, 9};
    const uint8_t host_u[] = {31, 32, 33};  // 3x3 in the host's layout: chroma stride 1
    const uint8_t host_v[] = {41, 42, 43};
    // 8x3000 with every row followed by as much padding, each plane on its own.
    const Picture tall = numbered_picture(8, 3000, 5);
    std::vector<uint8_t> padded(tall.planes.size() * 2, 9);
    for (size_t row = 0; row < 3000 + 1500 + 1500; ++row) {
        const size_t width = row < 3000 ? 8 : 4;
        const size_t from = row < 3000 ? row * 8 : 24000 + (row - 3000) * 4;
        std::copy_n(tall.planes.begin() + ptrdiff_t(from), width,
                    padded.begin() + ptrdiff_t(from * 2));
    }
    const PictureView padded_tall(padded.data(), padded.data() + 48000, padded.data() + 60000, 16,
                                  8, 8, 3000, 5);
    EXPECT_EQ(copy_picture(padded_tall), tall);
    struct Case {
        const char* name;
        PictureView view;
    };
    const Case cases[] = {
        {"padded rows", PictureView(y, u, v, 5, 4, 3, 3, 77)},
        {"host layout", PictureView(y, host_u, host_v, 5, 1, 3, 3, 77)},
        {"tight", PictureView(tall)},
        {"3000 padded rows", padded_tall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture tight = copy_picture(c.view);
        uint8_t digest[16];
        av_md5_sum(digest, tight.planes.data(), tight.planes.size());
        char hex[33];
        for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        EXPECT_EQ(md5_of(c.view), hex);
        const std::string tight_bytes(tight.planes.begin(), tight.planes.end());
        for (bool raw : {false, true}) {
            std::string path = temp_path(raw ? "view.yuv" : "view.y4m");
            {
                Y4mWriter writer(path, {}, raw);
                writer.write(c.view);
                writer.write(c.view);
                writer.close();
            }
            std::string frames =
                raw ? tight_bytes + tight_bytes : "FRAME\n" + tight_bytes + "FRAME\n" + tight_bytes;
            std::string written = read_file(path);
            EXPECT_EQ(written.substr(written.size() - std::min(written.size(), frames.size())),
                      frames);
            EXPECT_EQ(written.size() - frames.size(),
                      raw ? 0 : y4m_header(c.view.width, c.view.height, {}).size());
            std::remove(path.c_str());
        }
    }
}

TEST(Md5List, Framemd5HeaderThenOneLinePerPictureWithTheHashLast) {
    std::string path = temp_path("list.framemd5");
    {
        OutputFile file(path);
        Md5List list(file, {1, 12800}, 512, {0, 1});
        // The ratio given to the constructor was 0/1. The header also carries the picture size,
        // which only the first picture brings, so a ratio set before the first add still gets into
        // it.
        list.set_sample_aspect_ratio({16, 11});
        Picture a = numbered_picture(2, 2, 0);
        // The same six bytes as in the MD5 test above, so the hash in the first line is a known
        // one.
        a.planes = {0, 1, 2, 3, 100, 200};
        list.add(a);
        list.add(numbered_picture(2, 2, 1024));
        // Without the commit nothing would appear under the path, and the comparison below would
        // read an empty string.
        file.commit();
    }
    // The version is asked of the library at run time, so the expected header follows whichever
    // libavformat is loaded.
    unsigned version = avformat_version();
    std::string software = "#software: Lavf" + std::to_string(AV_VERSION_MAJOR(version)) + "." +
                           std::to_string(AV_VERSION_MINOR(version)) + "." +
                           std::to_string(AV_VERSION_MICRO(version)) + "\n";
    // Each line takes its dts and pts from the picture's timestamp, the duration 512 from the
    // constructor, and the size 6 from 4 + 1 + 1 samples.
    EXPECT_EQ(read_file(path), "#format: frame checksums\n#version: 2\n#hash: MD5\n" + software +
                                   "#tb 0: 1/12800\n#media_type 0: video\n#codec_id 0: rawvideo\n"
                                   "#dimensions 0: 2x2\n#sar 0: 16/11\n"
                                   "#stream#, dts,        pts, duration,     size, hash\n"
                                   "0,          0,          0,      512,        6, "
                                   "967affafd4f6a1ca938240b966ae17f2\n"
                                   "0,       1024,       1024,      512,        6, " +
                                   numbered_picture(2, 2, 1024).md5() + "\n");
    std::remove(path.c_str());
}

TEST(Y4mWriter, HeaderFieldsAsTheYuv4mpegpipeMuxerWritesThem) {
    // The first case leaves every field at its default. The rate 60000/2002 must come out reduced
    // to 30000:1001, and XCOLORRANGE is written only where a colour range is set.
    struct Case {
        Y4mStreamInfo info;
        const char* header;
    };
    // clang-format off
    const Case cases[] = {
        {{}, "YUV4MPEG2 W3 H3 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n"},
        {{.frame_rate = {60000, 2002}, .sample_aspect_ratio = {16, 11},
          .field_order = AV_FIELD_TT, .chroma_location = AVCHROMA_LOC_LEFT,
          .color_range = AVCOL_RANGE_MPEG},
         "YUV4MPEG2 W3 H3 F30000:1001 It A16:11 C420mpeg2 XYSCSS=420MPEG2 XCOLORRANGE=LIMITED\n"},
        {{.frame_rate = {25, 1}, .sample_aspect_ratio = {1, 1}, .field_order = AV_FIELD_BT,
          .chroma_location = AVCHROMA_LOC_TOPLEFT, .color_range = AVCOL_RANGE_JPEG},
         "YUV4MPEG2 W3 H3 F25:1 Ib A1:1 C420paldv XYSCSS=420PALDV XCOLORRANGE=FULL\n"},
        {{.field_order = AV_FIELD_PROGRESSIVE, .chroma_location = AVCHROMA_LOC_CENTER},
         "YUV4MPEG2 W3 H3 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        std::string path = temp_path("out.y4m");
        Y4mWriter writer(path, c.info);
        // The writer is never told 3x3 beforehand: W3 H3 in the header can only come from the
        // first picture.
        Picture first = numbered_picture(3, 3, 0);
        Picture second = numbered_picture(3, 3, 50);
        writer.write(first);
        writer.write(second);
        // The file is read back below, so it has to be finished first.
        writer.close();
        std::string bytes(first.planes.begin(), first.planes.end());
        std::string bytes2(second.planes.begin(), second.planes.end());
        // One header serves the whole file, and each picture is a FRAME line followed by its 9 + 4
        // + 4 = 17 raw bytes.
        EXPECT_EQ(read_file(path), std::string(c.header) + "FRAME\n" + bytes + "FRAME\n" + bytes2);
        std::remove(path.c_str());
    }
}

TEST(Y4mWriter, RefusesASecondPictureSizeAndAnUncreatableFile) {
    std::string path = temp_path("size.y4m");
    Y4mWriter writer(path, {});
    writer.write(numbered_picture(4, 4, 0));
    // The header has already fixed 4x4 for the whole stream, so another size cannot be written to
    // it.
    EXPECT_THROW(writer.write(numbered_picture(6, 4, 0)), HostError);
    EXPECT_THROW(Y4mWriter("/nonexistent-directory/x.y4m", {}), HostError);
}

TEST(OutputFile, AppearsOnlyWhenCommittedAndLeavesNothingOtherwise) {
    std::string folder = ::testing::TempDir() + "/host_sinks_output_file";
    // Leftovers of an earlier run would spoil the check for an empty folder and the count of
    // entries below.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    std::string path = folder + "/out.bin";
    {
        // The scope ends without a commit, so it is the destructor that has to remove the
        // temporary.
        OutputFile file(path);
        file.write("abc");
        EXPECT_FALSE(std::filesystem::exists(path));  // only the temporary so far
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "an uncommitted file stays behind";
    {
        OutputFile file(path);
        file.write("abc");
        file.commit();
    }
    EXPECT_EQ(read_file(path), "abc");
    {
        OutputFile file(path);  // replacing: the old file stays whole until the commit
        file.write("defg");
        EXPECT_EQ(read_file(path), "abc");
        EXPECT_TRUE(file.discard());
    }
    EXPECT_EQ(read_file(path), "abc");
    // One entry means that only out.bin is left: neither the commit nor the discard leaves a
    // temporary beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
    std::filesystem::remove_all(folder);
}

// Decodes PNG bytes with libavcodec and returns the picture's size.
std::pair<int, int> png_size(const std::vector<uint8_t>& png) {
    StreamDescription description;
    description.codec_id = AV_CODEC_ID_PNG;
    ReferenceDecoder decoder(description);
    // If no frame comes out, the size stays 0x0 and the caller's comparison fails.
    std::pair<int, int> size{0, 0};
    decoder.decode_frames(Packet{png, 0, false}, [&size](const AVFrame& frame) {
        size = {frame.width, frame.height};
    });
    return size;
}

TEST(ContactSheet, GridOfThumbnailsForAnyNumberOfPictures) {
    struct Case {
        int pictures;
        int width;  // 4 px gaps around 40 px thumbnails of a 2:1 picture
        int height;
    };
    // A 64x32 picture scales to 40x20, so a cell with its gap is 44x24. The sheet below takes at
    // most 6 thumbnails in rows of 4, which is why 500 pictures give the same size as 6.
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
        // A PNG signature has these three letters after its first byte.
        EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
        EXPECT_EQ(png_size(png), std::make_pair(c.width, c.height));
    }
    // With no picture added there is nothing to lay out, so encode must throw.
    EXPECT_THROW(ContactSheet().encode(), HostError);
}

// The longer displayed side becomes 40 and the other is rounded, but never below 1. 720x576 at
// 64:45 is shown as 1024x576, and 40 * 576 / 1024 = 22.5 gives 23. 64x48 at 1:3 is shown about
// 21.3 wide, which gives 17.8, so 18.
TEST(ContactSheet, ThumbnailsFitTheBoxInTheShapeThePictureIsShownIn) {
    struct Case {
        int width;
        int height;
        AVRational sample_aspect_ratio;
        int thumbnail_width;  // in a box of 40
        int thumbnail_height;
    };
    // clang-format off
    const Case cases[] = {
        {.width = 1, .height = 28000, .sample_aspect_ratio = {1, 1},
         .thumbnail_width = 1, .thumbnail_height = 40},
        {.width = 2, .height = 100000, .sample_aspect_ratio = {0, 1},
         .thumbnail_width = 1, .thumbnail_height = 40},
        {.width = 28000, .height = 2, .sample_aspect_ratio = {1, 1},
         .thumbnail_width = 40, .thumbnail_height = 1},
        // A 16:9 DVD picture: 720x576 with pixels 64:45 wide, not 5:4.
        {.width = 720, .height = 576, .sample_aspect_ratio = {64, 45},
         .thumbnail_width = 40, .thumbnail_height = 23},
        {.width = 64, .height = 48, .sample_aspect_ratio = {1, 1},
         .thumbnail_width = 40, .thumbnail_height = 30},
        {.width = 64, .height = 48, .sample_aspect_ratio = {1, 3},
         .thumbnail_width = 18, .thumbnail_height = 40},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ContactSheet sheet(6, 4, 40);
        sheet.add(numbered_picture(c.width, c.height, 0), c.sample_aspect_ratio);
        sheet.add(numbered_picture(64, 64, 1), c.sample_aspect_ratio);  // fitted in the same cell
        // The first picture sets the cell, and the square second one must not change it: two cells
        // with gaps on all sides, so 2 * 44 + 4 = 92 by 23 + 8 = 31 for the DVD picture.
        EXPECT_EQ(png_size(sheet.encode()),
                  std::make_pair(2 * (c.thumbnail_width + 4) + 4, c.thumbnail_height + 8));
    }
}

}  // namespace
}  // namespace zorbit::host
