// SPDX-License-Identifier: BSD-2-Clause
// The names a stream is described by, for each container and codec the host meets.
#include "host/input/stream_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "host/input/demuxer.h"
#include "host/library/plugin_library.h"
#include "host/library/plugin_session.h"
#include "host/library/reference_decoder.h"

extern "C" {
#include <libavutil/log.h>
}

namespace zorbit::host {
namespace {

// The name libavformat gives its one demuxer for MP4 and QuickTime files. It is passed whole,
// commas included.
constexpr const char* kMov = "mov,mp4,m4a,3gp,3g2,mj2";

// Packs four characters with the first in the lowest byte, the order of libavformat's codec tags:
// "avc1" becomes 0x31637661. The array reference of length 5, four characters and the terminator,
// makes a literal of another length fail to compile.
constexpr uint32_t tag(const char (&text)[5]) {
    // Going through uint8_t keeps a negative char from spreading its sign over the higher bytes,
    // and widening before the shift keeps the top byte out of a signed int.
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
           uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24;
}

// The first three fields are what stream_names is given, the last three what it must return.
struct Case {
    const char* format;
    AVCodecID codec;
    // Zero where there is no tag to pass on. It need not be text: the flv row has the plain number
    // 2.
    uint32_t tag;
    // Empty where no container description fits, as for Theora in Matroska.
    const char* kind;
    const char* fourcc;
    // Nonzero only for "mp4v" under "MP4 FILE", where the FourCC alone does not tell MPEG-4
    // (0x20), MPEG-2 (0x61) and MPEG-1 (0x6A) apart. The same "mp4v" under "AVI FILE" has 0.
    int32_t object_type;
};

const CodecPlugin_t& plugin() {
    // The library is loaded at the first call and kept until the program ends, so the returned
    // reference stays valid for all tests. If loading throws, the exception reaches the calling
    // test and the next call tries again.
    static const PluginLibrary library(ZORBIT_PLUGIN_PATH);
    return library.plugin();
}

TEST(StreamNames, EachContainerAndCodecGetsTheNamesThatSelectItsDecoder) {
    const Case cases[] = {
        // MP4 and QuickTime: the file's own FourCC where it names the codec in MP4 files, and
        // mp4v with the objectTypeIndication.
        {kMov, AV_CODEC_ID_H264, tag("avc1"), "MP4 FILE", "avc1", 0},
        {kMov, AV_CODEC_ID_H264, tag("avc3"), "MP4 FILE", "avc3", 0},
        {kMov, AV_CODEC_ID_H264, tag("dvav"), "MP4 FILE", "dvav", 0},
        {kMov, AV_CODEC_ID_H264, tag("ai5p"), "MP4 FILE", "avc1", 0},  // AVC-Intra
        {kMov, AV_CODEC_ID_MPEG4, tag("mp4v"), "MP4 FILE", "mp4v", 0x20},
        {kMov, AV_CODEC_ID_MPEG2VIDEO, tag("mp4v"), "MP4 FILE", "mp4v", 0x61},
        {kMov, AV_CODEC_ID_MPEG2VIDEO, tag("xd5c"), "MP4 FILE", "mp4v", 0x61},  // XDCAM
        {kMov, AV_CODEC_ID_MPEG1VIDEO, tag("mp4v"), "MP4 FILE", "mp4v", 0x6A},
        {kMov, AV_CODEC_ID_H263, tag("s263"), "MP4 FILE", "s263", 0},
        {kMov, AV_CODEC_ID_H263, tag("h263"), "MP4 FILE", "h263", 0},
        {kMov, AV_CODEC_ID_MJPEG, tag("jpeg"), "MP4 FILE", "jpeg", 0},
        {kMov, AV_CODEC_ID_MJPEG, tag("mjpa"), "MP4 FILE", "mjpa", 0},
        {kMov, AV_CODEC_ID_MJPEG, tag("AVRn"), "MP4 FILE", "jpeg", 0},
        {kMov, AV_CODEC_ID_MJPEGB, tag("mjpb"), "MP4 FILE", "mjpb", 0},
        {kMov, AV_CODEC_ID_PRORES, tag("apcn"), "MP4 FILE", "apcn", 0},
        {kMov, AV_CODEC_ID_PRORES, tag("ap4x"), "MP4 FILE", "ap4x", 0},
        {kMov, AV_CODEC_ID_DNXHD, tag("AVdh"), "MP4 FILE", "AVdh", 0},
        {kMov, AV_CODEC_ID_DVVIDEO, tag("dvc "), "MP4 FILE", "dvc ", 0},
        {kMov, AV_CODEC_ID_DVVIDEO, tag("dv5n"), "MP4 FILE", "dv5n", 0},
        // QuickTime's "dvh1" is DVCPRO HD to libavformat but Dolby Vision HEVC under "MP4 FILE".
        {kMov, AV_CODEC_ID_DVVIDEO, tag("dvh1"), "MP4 FILE", "dvcp", 0},
        {kMov, AV_CODEC_ID_HEVC, tag("dvh1"), "MP4 FILE", "dvh1", 0},
        {kMov, AV_CODEC_ID_HEVC, tag("dvhe"), "MP4 FILE", "dvhe", 0},
        {kMov, AV_CODEC_ID_AV1, tag("dav1"), "MP4 FILE", "dav1", 0},
        // Codecs MP4 has no name for take the AVI names, which select them.
        {kMov, AV_CODEC_ID_SVQ1, tag("SVQ1"), "AVI FILE", "svq1", 0},
        {kMov, AV_CODEC_ID_VC1, tag("vc-1"), "AVI FILE", "wvc1", 0},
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
        {"avi", AV_CODEC_ID_DVVIDEO, tag("dvsd"), "AVI FILE", "dvsd", 0},
        {"avi", AV_CODEC_ID_DVVIDEO, tag("dv25"), "AVI FILE", "dvsd", 0},
        // ASF (.wmv, .asf) as AVI.
        {"asf", AV_CODEC_ID_WMV1, tag("WMV1"), "AVI FILE", "wmv1", 0},
        {"asf", AV_CODEC_ID_WMV2, tag("WMV2"), "AVI FILE", "wmv2", 0},
        {"asf", AV_CODEC_ID_WMV3, tag("WMV3"), "AVI FILE", "wmv3", 0},
        {"asf", AV_CODEC_ID_VC1, tag("WVC1"), "AVI FILE", "wvc1", 0},
        {"asf", AV_CODEC_ID_MSMPEG4V3, tag("MP43"), "AVI FILE", "ms3v", 0},
        {"asf", AV_CODEC_ID_MPEG4, tag("MP4S"), "AVI FILE", "mp4v", 0},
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
        {"matroska,webm", AV_CODEC_ID_MJPEG, 0, "AVI FILE", "mjpg", 0},
        {"matroska,webm", AV_CODEC_ID_PRORES, tag("apcn"), "MP4 FILE", "apch", 0},
        {"mxf", AV_CODEC_ID_DNXHD, 0, "MP4 FILE", "AVdn", 0},
        {"dv", AV_CODEC_ID_DVVIDEO, 0, "AVI FILE", "dvsd", 0},
        {"mpegts", AV_CODEC_ID_VC1, 0, "AVI FILE", "wvc1", 0},
        // HEVC, AV1, VP9 and VP8 go as "MP4 FILE" from MP4, Matroska, WebM and raw streams.
        {kMov, AV_CODEC_ID_HEVC, tag("hvc1"), "MP4 FILE", "hvc1", 0},
        {kMov, AV_CODEC_ID_HEVC, tag("hev1"), "MP4 FILE", "hev1", 0},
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
        // Container, codec and tag decide together. "dvh1" in a QuickTime file becomes "dvcp" for
        // DV but stays "dvh1" for HEVC, and the ProRes tag "apcn" is kept from QuickTime but
        // becomes "apch" from Matroska.
        StreamNames names = stream_names(c.format, c.codec, c.tag);
        // The trace names the input, since a failed comparison in a table loop does not say which
        // row it belongs to.
        SCOPED_TRACE(std::string(c.format) + " " + avcodec_get_name(c.codec));
        EXPECT_EQ(names.container_kind, c.kind);
        EXPECT_EQ(names.fourcc, c.fourcc);
        EXPECT_EQ(names.object_type, c.object_type);
    }
}

// A host that asks the plug-in sends the file's own FourCC where the plug-in decodes it: AVI's
// and ASF's, and a Matroska track's under the kind of the table that gives it to the codec.
TEST(StreamNames, FilesOwnFourccGoesWhereThePluginDecodesIt) {
    const Case cases[] = {
        {"avi", AV_CODEC_ID_H264, tag("H264"), "AVI FILE", "H264", 0},
        {"avi", AV_CODEC_ID_MPEG4, tag("XVID"), "AVI FILE", "XVID", 0},
        {"avi", AV_CODEC_ID_MPEG4, tag("DIVX"), "AVI FILE", "DIVX", 0},
        {"avi", AV_CODEC_ID_MSMPEG4V3, tag("DIV3"), "AVI FILE", "DIV3", 0},
        {"avi", AV_CODEC_ID_MJPEG, tag("MJPG"), "AVI FILE", "MJPG", 0},
        {"asf", AV_CODEC_ID_WMV3, tag("WMV3"), "AVI FILE", "WMV3", 0},
        {"asf", AV_CODEC_ID_VC1, tag("WVC1"), "AVI FILE", "WVC1", 0},
        // Tags the plug-in does not decode, and none, leave the host names.
        {"avi", AV_CODEC_ID_MPEG4, tag("ZZZZ"), "AVI FILE", "mp4v", 0},
        {"avi", AV_CODEC_ID_H264, tag("avc1"), "AVI FILE", "vssh", 0},  // selects nothing
        {"avi", AV_CODEC_ID_SVQ3, 0, "AVI FILE", "svq3", 0},
        // Matroska: V_MS/VFW/FOURCC carries a RIFF FourCC, V_QUICKTIME a MOV one.
        {"matroska,webm", AV_CODEC_ID_MPEG4, tag("XVID"), "AVI FILE", "XVID", 0},
        {"matroska,webm", AV_CODEC_ID_HUFFYUV, tag("HFYU"), "AVI FILE", "HFYU", 0},
        {"matroska,webm", AV_CODEC_ID_UTVIDEO, tag("ULY0"), "AVI FILE", "ULY0", 0},
        {"matroska,webm", AV_CODEC_ID_PRORES, tag("apcn"), "MP4 FILE", "apcn", 0},
        {"matroska,webm", AV_CODEC_ID_H264, 0, "MP4 FILE", "avc1", 0},
        {"matroska,webm", AV_CODEC_ID_MPEG4, 0, "MP4 FILE", "mp4v", 0x20},
        // MP4 and QuickTime as without the plug-in's word.
        {kMov, AV_CODEC_ID_SVQ1, tag("SVQ1"), "AVI FILE", "svq1", 0},
        {kMov, AV_CODEC_ID_H264, tag("ai5p"), "MP4 FILE", "avc1", 0},
    };
    for (const Case& c : cases) {
        StreamNames names = stream_names(c.format, c.codec, c.tag, decodes_of(plugin()));
        SCOPED_TRACE(std::string(c.format) + " " + avcodec_get_name(c.codec));
        EXPECT_EQ(names.container_kind, c.kind);
        EXPECT_EQ(names.fourcc, c.fourcc);
        EXPECT_EQ(names.object_type, c.object_type);
    }
}

// Text for failure messages. The object type is printed in decimal, so 0x20 reads as "MP4 FILE /
// mp4v / 32 for mpeg4".
std::string described(const NamedCodec& named) {
    return named.names.container_kind + " / " + named.names.fourcc + " / " +
           std::to_string(named.names.object_type) + " for " + avcodec_get_name(named.codec_id);
}

// The plug-in answers 10 exactly when it selects a codec whose decoder the library has; and no
// description is the host's name for two codecs.
TEST(StreamNames, EveryNameTheHostSendsIsOneThePluginSelects) {
    // The codec is left out of the key on purpose: the plug-in is not told it, so two codecs under
    // one description could not be told apart.
    std::set<std::tuple<std::string, std::string, int32_t>> seen;
    for (const NamedCodec& named : every_stream_name()) {
        SCOPED_TRACE(described(named));
        const StreamNames& n = named.names;
        // insert reports false when the triple is already there, which also catches a name listed
        // twice for the same codec.
        EXPECT_TRUE(seen.insert({n.container_kind, n.fourcc, n.object_type}).second)
            << "named for two codecs";
        const int32_t answer =
            plugin().probe(n.container_kind.c_str(), n.fourcc.c_str(), n.object_type);
        // A build of libavcodec may lack some decoders. The expected answer follows the library in
        // use, so the test holds for a reduced build too, as long as the plug-in then refuses.
        const bool library_decodes = avcodec_find_decoder(named.codec_id) != nullptr;
        EXPECT_EQ(answer, library_decodes ? ZORBIT_PROBE_CAN_DECODE : ZORBIT_PROBE_CANNOT_DECODE);
    }
}

// Each name of a codec, given with a fixture clip of that codec as libavformat reads it, makes
// the plug-in decode the clip's first picture as libavcodec does: it selected that codec.
TEST(StreamNames, EveryNameOfACodecDecodesAClipOfThatCodec) {
    av_log_set_level(AV_LOG_QUIET);
    std::set<AVCodecID> tried;
    std::vector<std::string> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ZORBIT_FIXTURE_DIR) + "/streams"))
        files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    int names_decoded = 0;
    for (const std::string& file : files) {
        Demuxer demuxer(file);
        const StreamDescription clip = demuxer.description();
        if (!tried.insert(clip.codec_id).second) continue;  // one clip per codec
        const std::vector<Packet> packets = read_all_packets(demuxer);
        ReferenceDecoder reference(clip);
        std::optional<Picture> first;
        for (size_t i = 0; i < packets.size() && !first; ++i) {
            std::vector<Picture> pictures = reference.decode(packets[i]);
            if (!pictures.empty()) first = pictures.back();
        }
        ASSERT_TRUE(first.has_value()) << file;
        for (const NamedCodec& named : every_stream_name()) {
            if (named.codec_id != clip.codec_id) continue;
            SCOPED_TRACE(described(named) + ", " + file);
            StreamDescription description = clip;
            description.container_kind = named.names.container_kind;
            description.fourcc = named.names.fourcc;
            description.object_type = named.names.object_type;
            PluginSession session(plugin(), description, {}, {.keep_deliveries = true});
            for (size_t i = 0; i < packets.size() && session.deliveries().empty(); ++i)
                session.decode(packets[i], i);
            if (session.deliveries().empty()) {
                ADD_FAILURE() << "no picture";
                continue;
            }
            ++names_decoded;
            // ProRes takes its profile from the FourCC: a 422 clip named 4444 decodes as 4444.
            if (named.codec_id == AV_CODEC_ID_PRORES && description.fourcc != clip.fourcc) {
                EXPECT_EQ(session.deliveries().front().picture.width, first->width);
                EXPECT_EQ(session.deliveries().front().picture.height, first->height);
                continue;
            }
            EXPECT_EQ(session.deliveries().front().picture.md5(), first->md5());
        }
    }
    EXPECT_GT(names_decoded, 20);
}

}  // namespace
}  // namespace zorbit::host
