// SPDX-License-Identifier: BSD-2-Clause
// Every fixture clip through the loaded plug-in: description, pictures bit for bit, timestamps.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/clips.h"
#include "tests/e2e/deliveries.h"

namespace zorbit::e2e {
namespace {

enum class Delivered { ByReference, Converted, Both };

// Whose description the plug-in gets: the reference host's, checked against the row, or the
// row's own, as a host that passes the file's FourCC would send it.
enum class Described { ByTheHost, AsStated };

struct ClipCase {
    const char* file;
    const char* container_kind;
    const char* fourcc;
    int32_t object_type;
    Delivered delivered;
    size_t min_pictures;  // guards against an oracle that silently decodes nothing
    Described described = Described::ByTheHost;
};

// What the host should tell the plug-in about each clip, and how its pictures come back.
// AVI files go by their own FourCC, which the plug-in decodes; H.264 from elsewhere goes as
// "MP4 FILE"/"avc1", every codec the MP4 rules lack as "AVI FILE" under its host name.
const ClipCase kClips[] = {
    {"h264_main_bframes.mp4", "MP4 FILE", "avc1", 0, Delivered::ByReference, 17},
    {"h264_high.mp4", "MP4 FILE", "avc1", 0, Delivered::ByReference, 8},
    {"h264_high10.mp4", "MP4 FILE", "avc1", 0, Delivered::Converted, 3},
    {"h264_annexb_inband.h264", "MP4 FILE", "avc1", 0, Delivered::ByReference, 9},
    {"h264_main.mkv", "MP4 FILE", "avc1", 0, Delivered::ByReference, 9},
    {"h264_baseline_h264tag.avi", "AVI FILE", "H264", 0, Delivered::ByReference, 12},
    {"h264_gop8_bframes.mp4", "MP4 FILE", "avc1", 0, Delivered::ByReference, 22},
    {"mpeg4_bframes_gop8.mp4", "MP4 FILE", "mp4v", 0x20, Delivered::ByReference, 23},
    {"mpeg4_bframes_xvid.avi", "AVI FILE", "XVID", 0, Delivered::ByReference, 10},
    {"mpeg4_inband.m4v", "MP4 FILE", "mp4v", 0x20, Delivered::ByReference, 10},
    {"mpeg1.mpg", "MPEG FILE", "mp1v", 0, Delivered::ByReference, 10},
    {"mpeg2_bframes_gop8.mpg", "MPEG FILE", "mp2v", 0, Delivered::ByReference, 23},
    {"mpeg2.ts", "MPEG FILE", "mp2v", 0, Delivered::ByReference, 10},
    {"mpeg2.mp4", "MP4 FILE", "mp4v", 0x61, Delivered::ByReference, 10},
    {"h261.avi", "AVI FILE", "H261", 0, Delivered::ByReference, 10},
    {"h263.avi", "AVI FILE", "H263", 0, Delivered::ByReference, 10},
    {"h263_s263.3gp", "MP4 FILE", "s263", 0, Delivered::ByReference, 10},
    {"h263_h263tag.mov", "MP4 FILE", "h263", 0, Delivered::ByReference, 10},
    {"flv1.flv", "AVI FILE", "flv1", 0, Delivered::ByReference, 10},
    {"flv1.avi", "AVI FILE", "FLV1", 0, Delivered::ByReference, 10},
    {"msmpeg4v2_mp42.avi", "AVI FILE", "MP42", 0, Delivered::ByReference, 10},
    {"msmpeg4v3_div3.avi", "AVI FILE", "DIV3", 0, Delivered::ByReference, 10},
    {"svq1.mov", "AVI FILE", "svq1", 0, Delivered::Converted, 10},
    {"mjpeg_yuvj420p.avi", "AVI FILE", "MJPG", 0, Delivered::Converted, 8},
    {"mjpeg_yuvj422p.avi", "AVI FILE", "MJPG", 0, Delivered::Converted, 8},
    {"huffyuv_yuv422p.avi", "AVI FILE", "HFYU", 0, Delivered::Converted, 8},
    {"huffyuv_rgb24.avi", "AVI FILE", "HFYU", 0, Delivered::Converted, 8},
    {"ffv1_yuv420p.avi", "AVI FILE", "FFV1", 0, Delivered::ByReference, 8},
    {"ffv1_bgr0.avi", "AVI FILE", "FFV1", 0, Delivered::Converted, 8},
    // Planar RGB of 9 to 14 bits, with alpha (dropped), and at an odd width and height.
    {"ffv1_gbrp9.avi", "AVI FILE", "FFV1", 0, Delivered::Converted, 2},
    {"ffv1_gbrp10.avi", "AVI FILE", "FFV1", 0, Delivered::Converted, 2},
    {"ffv1_gbrp12.avi", "AVI FILE", "FFV1", 0, Delivered::Converted, 2},
    {"ffv1_gbrp14.avi", "AVI FILE", "FFV1", 0, Delivered::Converted, 2},
    {"ffv1_gbrap10.avi", "AVI FILE", "FFV1", 0, Delivered::Converted, 2},
    {"ffv1_gbrap12.avi", "AVI FILE", "FFV1", 0, Delivered::Converted, 2},
    {"ffv1_odd_size_gbrp10.avi", "AVI FILE", "FFV1", 0, Delivered::Converted, 2},
    {"cinepak.avi", "AVI FILE", "cvid", 0, Delivered::Converted, 8},
    // One sample wide: the chroma stride is 0.
    {"mjpeg_width1_yuvj420p.avi", "AVI FILE", "MJPG", 0, Delivered::Converted, 8},
    {"ffv1_width1_yuv444p.avi", "AVI FILE", "FFV1", 0, Delivered::Converted, 8},
    {"ffv1_width1_bgr0.avi", "AVI FILE", "FFV1", 0, Delivered::Converted, 8},
    // Two field JPEGs in each packet.
    {"mjpeg_two_fields.avi", "AVI FILE", "MJPG", 0, Delivered::Converted, 4},
    // HEVC, AV1, VP9 and VP8 go as "MP4 FILE" from MP4, Matroska, WebM and raw streams.
    {"hevc_main_bframes_hvc1.mp4", "MP4 FILE", "hvc1", 0, Delivered::ByReference, 20},
    {"hevc_main_bframes_hev1.mp4", "MP4 FILE", "hev1", 0, Delivered::ByReference, 20},
    {"hevc_main_bframes.mkv", "MP4 FILE", "hvc1", 0, Delivered::ByReference, 20},
    {"hevc_main_bframes.hevc", "MP4 FILE", "hvc1", 0, Delivered::ByReference, 20},
    {"hevc_main10.mp4", "MP4 FILE", "hvc1", 0, Delivered::Converted, 10},
    {"hevc_main10_full_range.mp4", "MP4 FILE", "hvc1", 0, Delivered::Converted, 2},
    {"av1_8bit.mp4", "MP4 FILE", "av01", 0, Delivered::ByReference, 14},
    {"av1_10bit.mp4", "MP4 FILE", "av01", 0, Delivered::Converted, 14},
    {"vp9_profile0_superframes.webm", "MP4 FILE", "vp09", 0, Delivered::ByReference, 20},
    {"vp9_profile2.webm", "MP4 FILE", "vp09", 0, Delivered::Converted, 20},
    {"vp8.webm", "MP4 FILE", "vp08", 0, Delivered::ByReference, 14},
    // Packets that give several pictures: up to four from HEVC on libavcodec 7.1 on, two from
    // a VP9 superframe of shown frames or an AV1 packet of two temporal units.
    {"hevc_reorder4.hevc", "MP4 FILE", "hvc1", 0, Delivered::ByReference, 56},
    {"vp9_two_shown_superframes.ivf", "MP4 FILE", "vp09", 0, Delivered::ByReference, 14},
    {"av1_two_temporal_units.ivf", "MP4 FILE", "av01", 0, Delivered::ByReference, 13},
    // The second half is larger than the announced size: converted down to it.
    {"mpeg2_size_change_160x120_to_320x240.m2v", "MPEG FILE", "mp2v", 0, Delivered::Both, 8},
    {"mjpeg_size_change_160x120_to_320x240.mjpeg", "AVI FILE", "mjpg", 0, Delivered::Converted, 6},
    // The names that other tools write, each as its file carries it; ASF goes as "AVI FILE".
    {"h264_avc3_fragmented.mp4", "MP4 FILE", "avc3", 0, Delivered::ByReference, 10,
     Described::AsStated},
    {"hevc_dvh1.mp4", "MP4 FILE", "dvh1", 0, Delivered::ByReference, 4, Described::AsStated},
    {"mjpeg_jpeg.mov", "MP4 FILE", "jpeg", 0, Delivered::Converted, 4, Described::AsStated},
    {"prores_422.mov", "MP4 FILE", "apcn", 0, Delivered::Converted, 4, Described::AsStated},
    {"prores_4444.mov", "MP4 FILE", "ap4h", 0, Delivered::Converted, 4, Described::AsStated},
    {"dnxhr_lb.mov", "MP4 FILE", "AVdh", 0, Delivered::Converted, 2, Described::AsStated},
    {"dnxhr_hqx.mov", "MP4 FILE", "AVdh", 0, Delivered::Converted, 2, Described::AsStated},
    {"dv_ntsc.mov", "MP4 FILE", "dvc ", 0, Delivered::Converted, 1, Described::AsStated},
    {"dv_pal.avi", "AVI FILE", "dvsd", 0, Delivered::ByReference, 1, Described::AsStated},
    {"wmv1.wmv", "AVI FILE", "WMV1", 0, Delivered::ByReference, 6, Described::AsStated},
    {"wmv2.wmv", "AVI FILE", "WMV2", 0, Delivered::ByReference, 6, Described::AsStated},
    {"magicyuv_m8y0.avi", "AVI FILE", "M8Y0", 0, Delivered::ByReference, 2, Described::AsStated},
    // Decoders that read the layout or profile from the FourCC, each clip as its file names it.
    {"utvideo_uly2.avi", "AVI FILE", "ULY2", 0, Delivered::Converted, 2, Described::AsStated},
    {"utvideo_ulrg.mov", "MP4 FILE", "ULRG", 0, Delivered::Converted, 2, Described::AsStated},
    // A Matroska track's own FourCC, under the kind of the table that names it.
    {"utvideo_uly0.mkv", "AVI FILE", "ULY0", 0, Delivered::ByReference, 2},
    {"ffvhuff_yuv420p.avi", "AVI FILE", "FFVH", 0, Delivered::ByReference, 2, Described::AsStated},
    {"png_rgba.mov", "MP4 FILE", "png ", 0, Delivered::Converted, 3, Described::AsStated},
    {"png_mpng.avi", "AVI FILE", "MPNG", 0, Delivered::Converted, 2, Described::AsStated},
    {"cfhd_yuv422p10.avi", "AVI FILE", "CFHD", 0, Delivered::Converted, 2, Described::AsStated},
    {"hap_hap.mov", "MP4 FILE", "Hap1", 0, Delivered::Converted, 2, Described::AsStated},
    {"hap_hap_alpha.mov", "MP4 FILE", "Hap5", 0, Delivered::Converted, 2, Described::AsStated},
    {"hap_hap_q.mov", "MP4 FILE", "HapY", 0, Delivered::Converted, 2, Described::AsStated},
    {"jpeg2000_mjp2.mov", "MP4 FILE", "mjp2", 0, Delivered::ByReference, 2, Described::AsStated},
    {"jpeg2000_mj2c.avi", "AVI FILE", "MJ2C", 0, Delivered::Converted, 2, Described::AsStated},
    {"v210.mov", "MP4 FILE", "v210", 0, Delivered::Converted, 2, Described::AsStated},
    {"v308.mov", "MP4 FILE", "v308", 0, Delivered::Converted, 2, Described::AsStated},
    {"v408.mov", "MP4 FILE", "v408", 0, Delivered::Converted, 2, Described::AsStated},
    {"v410.mov", "MP4 FILE", "v410", 0, Delivered::Converted, 2, Described::AsStated},
    {"r210.mov", "MP4 FILE", "r210", 0, Delivered::Converted, 2, Described::AsStated},
    {"r10k.mov", "MP4 FILE", "R10k", 0, Delivered::Converted, 2, Described::AsStated},
    {"yuv4.mov", "MP4 FILE", "yuv4", 0, Delivered::ByReference, 2, Described::AsStated},
    {"y41p.mov", "MP4 FILE", "Y41P", 0, Delivered::Converted, 2, Described::AsStated},
    {"rawvideo_2vuy.mov", "MP4 FILE", "2vuy", 0, Delivered::Converted, 2, Described::AsStated},
    {"rawvideo_yuv2.mov", "MP4 FILE", "yuv2", 0, Delivered::Converted, 2, Described::AsStated},
    {"rawvideo_uyvy.avi", "AVI FILE", "UYVY", 0, Delivered::Converted, 2, Described::AsStated},
    {"rawvideo_yuy2.avi", "AVI FILE", "YUY2", 0, Delivered::Converted, 2, Described::AsStated},
    {"rawvideo_i420.avi", "AVI FILE", "I420", 0, Delivered::ByReference, 2, Described::AsStated},
    {"rawvideo_yv12.avi", "AVI FILE", "YV12", 0, Delivered::ByReference, 2, Described::AsStated},
    {"rawvideo_i2al_past_depth.avi", "AVI FILE", "I2AL", 0, Delivered::Converted, 2,
     Described::AsStated},
    {"rawvideo_i4cl_past_depth.avi", "AVI FILE", "I4CL", 0, Delivered::Converted, 2,
     Described::AsStated},
};

void PrintTo(const ClipCase& c, std::ostream* out) {
    *out << c.file;
}

class BitExact : public ::testing::TestWithParam<ClipCase> {};

TEST_P(BitExact, DeliversLibavcodecsPicturesWithTheOneFrameTimestampRule) {
    const ClipCase& c = GetParam();
    const Clip& clip = e2e::clip(c.file);
    StreamDescription description = clip.description;
    if (c.described == Described::ByTheHost) {
        EXPECT_EQ(description.container_kind, c.container_kind);
        EXPECT_EQ(description.fourcc, c.fourcc);
        EXPECT_EQ(description.object_type, c.object_type);
    } else {
        description.container_kind = c.container_kind;
        description.fourcc = c.fourcc;
        description.object_type = c.object_type;
    }

    PluginSession session(loaded_plugin(), description, {}, kKeepDeliveries);
    decode_all(session, clip.packets);
    EXPECT_EQ(session.violations(), std::vector<std::string>());
    ASSERT_EQ(session.format_announcements(), 1);
    ASSERT_TRUE(session.format().has_value());

    ExpectedDeliveries expecting(clip.description, start_points_of(session));
    expecting.packets(clip.packets);
    const Deliveries& expected = expecting.deliveries();
    ASSERT_GE(expected.size(), c.min_pictures);
    // The first picture fixes the announced size.
    EXPECT_EQ(session.format()->width, expected.front().picture.width);
    EXPECT_EQ(session.format()->height, expected.front().picture.height);
    expect_same_deliveries(session.deliveries(), expected);

    switch (c.delivered) {
        case Delivered::ByReference:
            EXPECT_EQ(session.pictures_converted(), 0u);
            break;
        case Delivered::Converted:
            EXPECT_EQ(session.pictures_by_reference(), 0u);
            break;
        case Delivered::Both:
            EXPECT_GT(session.pictures_by_reference(), 0u);
            EXPECT_GT(session.pictures_converted(), 0u);
            break;
    }
}

std::string case_name(const ::testing::TestParamInfo<ClipCase>& info) {
    std::string name = info.param.file;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Clips, BitExact, ::testing::ValuesIn(kClips), case_name);

// Capture-card MJPEG stores each frame as two field JPEGs: only the container's frame size
// makes libavcodec weave them, else each field would come out as a picture of its own.
TEST(InterlacedMjpeg, WeavesBothFieldsIntoTheContainersFrame) {
    const Clip& clip = e2e::clip("mjpeg_two_fields.avi");
    ASSERT_TRUE(clip.description.frame_size.has_value());
    PluginSession session(loaded_plugin(), clip.description);
    decode_all(session, clip.packets);
    ASSERT_TRUE(session.format().has_value());
    EXPECT_EQ(session.format()->width, 64);
    EXPECT_EQ(session.format()->height, 48);
    EXPECT_EQ(session.pictures_delivered(), clip.packets.size());
}

// A clip added to the fixtures without a row here would go untested.
TEST(BitExactTable, CoversEveryClip) {
    for (const std::string& name : clip_names()) {
        bool listed = false;
        for (const ClipCase& c : kClips) listed = listed || name == c.file;
        EXPECT_TRUE(listed) << name;
    }
}

// The rule written out once as numbers, since TimestampRule restates it. Packets are stamped
// 1000, 1040, 1080, ... (packet_timestamp). This clip's packets are I P B B P B B ...; the
// decoder holds the I picture back until the P packet, so packet 0 gives nothing, the delay
// is on, and from then on each picture carries the previous packet's timestamp.
TEST(TimestampRule, FirstPicturesOfAClipWithBFrames) {
    using PacketAndTimestamp = std::pair<size_t, uint64_t>;
    const std::vector<PacketAndTimestamp> expected = {
        {1, 1000}, {2, 1040}, {3, 1080}, {4, 1120}, {5, 1160}, {6, 1200},
    };
    const Clip& clip = e2e::clip("mpeg4_bframes_gop8.mp4");
    PluginSession session(loaded_plugin(), clip.description, {}, kKeepDeliveries);
    decode_all(session, clip.packets);
    std::vector<PacketAndTimestamp> first;
    for (size_t i = 0; i < expected.size() && i < session.deliveries().size(); ++i) {
        const Delivery& delivery = session.deliveries()[i];
        first.emplace_back(delivery.packet, delivery.picture.timestamp);
    }
    EXPECT_EQ(first, expected);
}

}  // namespace
}  // namespace zorbit::e2e
