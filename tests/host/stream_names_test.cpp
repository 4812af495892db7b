// The names a stream is described by, for each container and codec the host meets.
#include "host/stream_names.h"

#include <gtest/gtest.h>

namespace zorbit::host {
namespace {

constexpr const char* kMov = "mov,mp4,m4a,3gp,3g2,mj2";

constexpr uint32_t tag(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
           uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24;
}

struct Case {
    const char* format;
    AVCodecID codec;
    uint32_t tag;
    const char* kind;
    const char* fourcc;
    int32_t object_type;
};

TEST(StreamNames, EachContainerAndCodecGetsTheNamesThatSelectItsDecoder) {
    const Case cases[] = {
        // MP4 and QuickTime: avc1, mp4v with the objectTypeIndication, h263 / s263.
        {kMov, AV_CODEC_ID_H264, tag("avc1"), "MP4 FILE", "avc1", 0},
        {kMov, AV_CODEC_ID_H264, tag("avc3"), "MP4 FILE", "avc1", 0},
        {kMov, AV_CODEC_ID_MPEG4, tag("mp4v"), "MP4 FILE", "mp4v", 0x20},
        {kMov, AV_CODEC_ID_MPEG2VIDEO, tag("mp4v"), "MP4 FILE", "mp4v", 0x61},
        {kMov, AV_CODEC_ID_MPEG1VIDEO, tag("mp4v"), "MP4 FILE", "mp4v", 0x6A},
        {kMov, AV_CODEC_ID_H263, tag("s263"), "MP4 FILE", "s263", 0},
        {kMov, AV_CODEC_ID_H263, tag("h263"), "MP4 FILE", "h263", 0},
        // Codecs MP4 has no name for take the AVI names, which select them.
        {kMov, AV_CODEC_ID_SVQ1, tag("SVQ1"), "AVI FILE", "svq1", 0},
        {kMov, AV_CODEC_ID_MJPEG, tag("jpeg"), "AVI FILE", "mjpg", 0},
        // AVI: the file's tags, whatever their spelling, onto the table's names.
        {"avi", AV_CODEC_ID_H264, tag("H264"), "AVI FILE", "vssh", 0},
        {"avi", AV_CODEC_ID_H264, tag("X264"), "AVI FILE", "vssh", 0},
        {"avi", AV_CODEC_ID_MPEG4, tag("XVID"), "AVI FILE", "mp4v", 0},
        {"avi", AV_CODEC_ID_MPEG4, tag("DIVX"), "AVI FILE", "mp4v", 0},
        {"avi", AV_CODEC_ID_MPEG4, tag("FMP4"), "AVI FILE", "mp4v", 0},
        {"avi", AV_CODEC_ID_MSMPEG4V3, tag("DIV3"), "AVI FILE", "ms3v", 0},
        {"avi", AV_CODEC_ID_MSMPEG4V3, tag("MP43"), "AVI FILE", "ms3v", 0},
        {"avi", AV_CODEC_ID_MSMPEG4V2, tag("MP42"), "AVI FILE", "ms2v", 0},
        {"avi", AV_CODEC_ID_MSMPEG4V1, tag("MPG4"), "AVI FILE", "ms1v", 0},
        {"avi", AV_CODEC_ID_MJPEG, tag("MJPG"), "AVI FILE", "mjpg", 0},
        {"avi", AV_CODEC_ID_HUFFYUV, tag("HFYU"), "AVI FILE", "hfyu", 0},
        {"avi", AV_CODEC_ID_FFV1, tag("FFV1"), "AVI FILE", "ffv1", 0},
        {"avi", AV_CODEC_ID_CINEPAK, tag("cvid"), "AVI FILE", "cvid", 0},
        {"avi", AV_CODEC_ID_FLV1, tag("FLV1"), "AVI FILE", "flv1", 0},
        {"avi", AV_CODEC_ID_H261, tag("H261"), "AVI FILE", "h261", 0},
        {"avi", AV_CODEC_ID_H263, tag("H263"), "AVI FILE", "h263", 0},
        {"avi", AV_CODEC_ID_MPEG1VIDEO, tag("mpg1"), "AVI FILE", "mp1v", 0},
        {"avi", AV_CODEC_ID_MPEG2VIDEO, tag("mpg2"), "AVI FILE", "mp2v", 0},
        {"avi", AV_CODEC_ID_INDEO3, tag("IV31"), "AVI FILE", "inde", 0},
        {"avi", AV_CODEC_ID_SVQ3, 0, "AVI FILE", "svq3", 0},
        // MPEG program and transport streams and raw MPEG video.
        {"mpeg", AV_CODEC_ID_MPEG1VIDEO, 0, "MPEG FILE", "mp1v", 0},
        {"mpeg", AV_CODEC_ID_MPEG2VIDEO, 0, "MPEG FILE", "mp2v", 0},
        {"mpegts", AV_CODEC_ID_MPEG2VIDEO, 0, "MPEG FILE", "mp2v", 0},
        {"mpegvideo", AV_CODEC_ID_MPEG2VIDEO, 0, "MPEG FILE", "mp2v", 0},
        // H.264 in a transport stream must not go as "MPEG FILE", which selects MPEG-2.
        {"mpegts", AV_CODEC_ID_H264, 0, "MP4 FILE", "avc1", 0},
        // Other containers: the description that selects the same decoder.
        {"matroska,webm", AV_CODEC_ID_H264, 0, "MP4 FILE", "avc1", 0},
        {"matroska,webm", AV_CODEC_ID_MPEG4, 0, "MP4 FILE", "mp4v", 0x20},
        {"matroska,webm", AV_CODEC_ID_FFV1, 0, "AVI FILE", "ffv1", 0},
        {"matroska,webm", AV_CODEC_ID_MPEG2VIDEO, 0, "MPEG FILE", "mp2v", 0},
        {"flv", AV_CODEC_ID_FLV1, 2, "AVI FILE", "flv1", 0},
        {"h264", AV_CODEC_ID_H264, 0, "MP4 FILE", "avc1", 0},
        {"m4v", AV_CODEC_ID_MPEG4, 0, "MP4 FILE", "mp4v", 0x20},
        {"h263", AV_CODEC_ID_H263, 0, "AVI FILE", "h263", 0},
        {"jpeg_pipe", AV_CODEC_ID_MJPEG, 0, "AVI FILE", "mjpg", 0},
        // HEVC, AV1, VP9 and VP8 go as "MP4 FILE" from MP4, Matroska, WebM and raw streams.
        {kMov, AV_CODEC_ID_HEVC, tag("hvc1"), "MP4 FILE", "hvc1", 0},
        {kMov, AV_CODEC_ID_HEVC, tag("hev1"), "MP4 FILE", "hvc1", 0},
        {"matroska,webm", AV_CODEC_ID_HEVC, 0, "MP4 FILE", "hvc1", 0},
        {"hevc", AV_CODEC_ID_HEVC, 0, "MP4 FILE", "hvc1", 0},
        {"mpegts", AV_CODEC_ID_HEVC, 0, "MP4 FILE", "hvc1", 0},
        {kMov, AV_CODEC_ID_AV1, tag("av01"), "MP4 FILE", "av01", 0},
        {"matroska,webm", AV_CODEC_ID_AV1, 0, "MP4 FILE", "av01", 0},
        {kMov, AV_CODEC_ID_VP9, tag("vp09"), "MP4 FILE", "vp09", 0},
        {"matroska,webm", AV_CODEC_ID_VP9, 0, "MP4 FILE", "vp09", 0},
        {"ivf", AV_CODEC_ID_VP9, tag("VP90"), "MP4 FILE", "vp09", 0},
        {kMov, AV_CODEC_ID_VP8, tag("vp08"), "MP4 FILE", "vp08", 0},
        {"matroska,webm", AV_CODEC_ID_VP8, 0, "MP4 FILE", "vp08", 0},
        {"avi", AV_CODEC_ID_VP8, tag("VP80"), "MP4 FILE", "vp08", 0},
        // Codecs without a name keep their container and their own tag, or the codec name.
        {"avi", AV_CODEC_ID_RAWVIDEO, tag("I420"), "AVI FILE", "I420", 0},
        {"matroska,webm", AV_CODEC_ID_THEORA, 0, "", "theora", 0},
    };
    for (const Case& c : cases) {
        StreamNames names = stream_names(c.format, c.codec, c.tag);
        SCOPED_TRACE(std::string(c.format) + " " + avcodec_get_name(c.codec));
        EXPECT_EQ(names.container_kind, c.kind);
        EXPECT_EQ(names.fourcc, c.fourcc);
        EXPECT_EQ(names.object_type, c.object_type);
    }
}

}  // namespace
}  // namespace zorbit::host
