// SPDX-License-Identifier: BSD-2-Clause
// The per-codec table: one row for each codec the selection can yield, with every name it
// answers to.
#include "codecs/codec_rules.h"

#include <cstring>
#include <iterator>

extern "C" {
#include <libavcodec/version_major.h>  // libavformat's tables change between generations
}

#include "codecs/stream_header_rules.h"
#include "common/object_types.h"
#include "vp8/frame_tag.h"
#include "vp9/frames.h"

namespace zorbit {
namespace {

// A row without set-up or gate functions opens its decoder at create and starts at every
// packet; it takes codec-private bytes and the host's size only where it says so.
constexpr CodecRules kRules[] = {
    {
        .codec_id = AV_CODEC_ID_H264,
        .name = "h264",
        // avc3 and avc4 keep their parameter sets in the packets; dva1 and dvav are the
        // Dolby Vision base layer; AVC-Intra files carry theirs in the codec-private bytes.
        .mp4 = {"avc1", "avc2", "avc3", "avc4", "dva1", "dvav", "ai5p", "ai5q",
                "ai52", "ai53", "ai55", "ai56", "ai1p", "ai1q", "ai12", "ai13",
                "ai15", "ai16", "AVin", "aivx", "rv64", "xalg", "avlg"},
        // Not "avc1", which selects H.264 in MP4 files only.
        .avi = {"H264", "h264", "X264", "x264", "DAVC", "SMV2", "Q264", "V264", "GAVC", "UMSV",
                "tshd", "INMC"},
        .avi_host_names = {"vssh"},
        .set_up_from_headers = rules::h264_set_up,
        .late_open_size = rules::h264_late_open_size,
        .starts_here = rules::h264_starts_here,
    },
    {
        .codec_id = AV_CODEC_ID_MPEG4,
        .name = "mpeg4",
        .mp4 = {"mp4v"},
        .mp4_object_types = {{object_type::kMpeg4Visual, object_type::kMpeg4Visual},
                             {object_type::kUserPrivate, object_type::kUserPrivate}},
        .avi = {"FMP4", "DIVX", "DX50", "XVID", "MP4S", "M4S2", "ZMP4", "DIV1", "BLZ0", "UMP4",
                "WV1F", "SEDG", "RMP4", "3IV2", "WAWV", "FFDS", "FVFW", "DCOD", "MVXM", "PM4V",
                "SMP4", "DXGM", "VIDM", "M4T3", "GEOX", "G264", "HDX4", "DM4V", "DMK2", "DYM4",
                "DIGI", "EPHV", "EM4A", "M4CC", "SN40", "VSPX", "ULDX", "GEOV", "SIPP", "SM4V",
                "XVIX", "DreX", "QMP4", "PLV1", "GLV4", "GMP4", "MNM4", "GTM4"},
        // Also a FourCC of such files, but a host names every MPEG-4 Visual AVI so.
        .avi_host_names = {"mp4v"},
        .set_up_from_headers = rules::mpeg4_set_up,
        .starts_here = rules::mpeg4_starts_here,
    },
    {
        // MPEG-4 Visual under the FourCCs of DivX and Xvid: whatever the object type.
        .codec_id = AV_CODEC_ID_MPEG4,
        .name = "mpeg4",
        .mp4 = {"DIVX", "XVID", "3IV2"},
        .set_up_from_headers = rules::mpeg4_set_up,
        .starts_here = rules::mpeg4_starts_here,
    },
    {
        .codec_id = AV_CODEC_ID_MPEG2VIDEO,
        .name = "mpeg2video",
        // The MPEG-2 decoder reads MPEG-1 too.
        .mp4 = {"mp4v"},
        .mp4_object_types = {{object_type::kMpeg2VisualSimple, object_type::kMpeg2Visual422},
                             {object_type::kMpeg1Visual, object_type::kMpeg1Visual}},
        .avi =
            {
                "mpg2",
                "MPEG",
                "PIM2",
                "DVR ",
                "MMES",
                "LMP2",
                "slif",
                "EM2V",
                "M701",
                "M702",
                "M703",
                "M704",
                "M705",
                "mpgv",
#if LIBAVCODEC_VERSION_MAJOR >= 61
                "VCR2",
#endif
            },
        .avi_host_names = {"mp2v"},
        .mpeg = {"mp2v"},
        .mpeg_any_other_fourcc = true,
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_MPEG1VIDEO,
        .name = "mpeg1video",
        // Not "mp1v", which selects MPEG-1 in AVI and MPEG files only.
        .mp4 = {"m1v ", "m1v1", "mpeg"},
        .avi =
            {
                "mpg1", "PIM1", "BW10", "XMPG",
#if LIBAVCODEC_VERSION_MAJOR < 61
                "VCR2",  // MPEG-2 from FFmpeg 7 on
#endif
            },
        .avi_host_names = {"mp1v"},
        .mpeg = {"mp1v"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        // XDCAM, HDV, IMX and the rest of the cameras' MPEG-2: whatever the object type.
        .codec_id = AV_CODEC_ID_MPEG2VIDEO,
        .name = "mpeg2video",
        .mp4 = {"m2v1", "hdv1", "hdv2", "hdv3", "hdv4", "hdv5", "hdv6", "hdv7", "hdv8", "hdv9",
                "hdva", "mx5n", "mx5p", "mx4n", "mx4p", "mx3n", "mx3p", "xd51", "xd54", "xd55",
                "xd59", "xd5a", "xd5b", "xd5c", "xd5d", "xd5e", "xd5f", "xdv1", "xdv2", "xdv3",
                "xdv4", "xdv5", "xdv6", "xdv7", "xdv8", "xdv9", "xdva", "xdvb", "xdvc", "xdvd",
                "xdve", "xdvf", "xdhd", "xdh2", "AVmp", "mp2v"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_H263,
        .name = "h263",
        .mp4 = {"h263", "s263", "H263"},
        .avi = {"H263", "X263", "T263", "L263", "VX1K", "ZyGo", "M263", "lsvm", "U263", "VSM4"},
        // Files' "S263" is Sorenson's FLV1.
        .avi_host_names = {"s263"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_H261,
        .name = "h261",
        .avi = {"H261"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_MJPEG,
        .name = "mjpeg",
        .mp4 = {"jpeg", "mjpa", "AVDJ", "AVRn", "dmb1"},
        // "MJPG" stands for every MJPEG AVI too: the decoder takes its fields bottom first then.
        .avi = {"MJPG", "MSC2", "LJPG", "dmb1", "mjpa", "JR24", "JPGL",
                "MJLS", "jpeg", "IJPG", "ACDV", "QIVG", "SLMJ", "CJPG",
                "IJLV", "MVJP", "AVI1", "AVI2", "MTSJ", "ZJPG", "MMJP"},
        // No codec-private bytes, which this decoder would misread. The host's size lets it
        // weave the two field JPEGs that interlaced captures store in each packet.
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_MJPEGB,
        .name = "mjpegb",
        .mp4 = {"mjpb"},
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_MSMPEG4V1,
        .name = "msmpeg4v1",
        .avi = {"MPG4", "MP41"},
        .avi_host_names = {"ms1v"},
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_MSMPEG4V2,
        .name = "msmpeg4v2",
        .avi = {"MP42", "DIV2"},
        .avi_host_names = {"ms2v"},
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_MSMPEG4V3,
        .name = "msmpeg4v3",
        .mp4 = {"3IVD"},
        .avi = {"MP43", "DIV3", "MPG3", "DIV5", "DIV6", "DIV4", "DVX3", "AP41", "COL1", "COL0"},
        .avi_host_names = {"ms3v"},
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_FLV1,
        .name = "flv1",
        .avi = {"FLV1"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_SVQ1,
        .name = "svq1",
        .mp4 = {"SVQ1", "svq1", "svqi"},
        .avi = {"svq1"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_SVQ3,
        .name = "svq3",
        .mp4 = {"SVQ3"},
        .avi = {"SVQ3"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_HUFFYUV,
        .name = "huffyuv",
        .avi = {"HFYU"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_FFV1,
        .name = "ffv1",
        .avi = {"FFV1"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_CINEPAK,
        .name = "cinepak",
        .mp4 = {"cvid"},
        .avi = {"cvid"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_INDEO3,
        .name = "indeo3",
        .avi = {"IV31", "IV32"},
        .avi_host_names = {"inde"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_PRORES,
        .name = "prores",
        // 422 Proxy, LT, standard and HQ; 4444 and 4444 XQ.
        .mp4 = {"apco", "apcs", "apcn", "apch", "ap4h", "ap4x"},
        .takes_codec_private = true,
        .takes_host_size = true,
        .keeps_samples_within_depth = true,
    },
    {
        .codec_id = AV_CODEC_ID_DNXHD,
        .name = "dnxhd",
        // DNxHD and DNxHR.
        .mp4 = {"AVdn", "AVdh"},
        .takes_codec_private = true,
        .takes_host_size = true,
        .keeps_samples_within_depth = true,
    },
    {
        .codec_id = AV_CODEC_ID_DVVIDEO,
        .name = "dvvideo",
        // What libavformat's MOV reader reads as DV, but "dvh1", which MP4 files use for
        // Dolby Vision HEVC.
        .mp4 = {"dvc ", "dvcp", "dvpp", "dv5n", "dv5p", "dvh2", "dvh3", "dvh4", "dvh5", "dvh6",
                "dvhq", "dvhp", "dvlp", "dvl ", "AVdv", "AVd1", "dvis", "pdvc"},
        .avi = {"dvsd", "dvhd", "dvh1", "dvsl", "dv25", "dv50", "cdvc", "CDVH", "CDV5", "dvc ",
                "dvcs", "dvis", "pdvc", "SL25", "SLDV", "AVd1"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_WMV1,
        .name = "wmv1",
        .avi = {"WMV1"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_WMV2,
        .name = "wmv2",
        .avi = {"WMV2", "GXVE"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        // VC-1 Simple and Main; the codec-private bytes are its sequence header.
        .codec_id = AV_CODEC_ID_WMV3,
        .name = "wmv3",
        .avi = {"WMV3"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        // VC-1 Advanced; the codec-private bytes are its sequence and entry-point headers.
        .codec_id = AV_CODEC_ID_VC1,
        .name = "vc1",
        .mp4 = {"vc-1"},
        .avi = {"WVC1", "WMVA"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_MAGICYUV,
        .name = "magicyuv",
        .mp4 = {"M0R0", "M0RA", "M0RG", "M0Y0", "M0Y2", "M0Y4", "M8RG", "M8RA", "M8G0", "M8Y0",
                "M8Y2", "M8Y4", "M8YA", "M2RA", "M2RG", "M4RA", "M4RG"},
        .avi = {"MAGY", "M8RG", "M8RA", "M8G0", "M8Y0", "M8Y2", "M8Y4", "M8YA", "M0RA", "M0RG",
                "M0G0", "M0Y0", "M0Y2", "M0Y4", "M2RA", "M2RG", "M4RA", "M4RG"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    // Codecs whose FourCC tells the decoder the picture's layout or profile; MOV files may carry
    // RIFF FourCCs too, which libavformat reads as AVI files' (UT Video, CineForm).
    {
        .codec_id = AV_CODEC_ID_UTVIDEO,
        .name = "utvideo",
        .mp4 = {"ULRA", "ULRG", "ULY0", "ULY2", "ULY4", "ULH0", "ULH2", "ULH4", "UQY0", "UQY2",
                "UQRA", "UQRG", "UMY2", "UMH2", "UMY4", "UMH4", "UMRA", "UMRG"},
        .avi = {"ULRA", "ULRG", "ULY0", "ULY2", "ULY4", "ULH0", "ULH2", "ULH4", "UQY0", "UQY2",
                "UQRA", "UQRG", "UMY2", "UMH2", "UMY4", "UMH4", "UMRA", "UMRG"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_FFVHUFF,
        .name = "ffvhuff",
        .avi = {"FFVH"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_PNG,
        .name = "png",
        .mp4 = {"png ", "MNG "},
        .avi = {"MPNG", "PNG1", "png "},
        .takes_codec_private = true,
        .takes_host_size = true,
        .packets_are_whole_pictures = true,
    },
    {
        .codec_id = AV_CODEC_ID_CFHD,
        .name = "cfhd",
        .mp4 = {"CFHD"},
        .avi = {"CFHD"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_HAP,
        .name = "hap",
        .mp4 = {"Hap1", "Hap5", "HapY", "HapA", "HapM"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_JPEG2000,
        .name = "jpeg2000",
        .mp4 = {"mjp2"},
        .avi = {"mjp2", "MJ2C", "LJ2C", "LJ2K", "IPJ2", "AVj2"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    // Uncompressed pictures; each FourCC names its layout. Not QuickTime's "raw " nor "NO16",
    // nor "WRAW": those need the sample depth, which the stream description does not carry.
    {
        .codec_id = AV_CODEC_ID_V210,
        .name = "v210",
        .mp4 = {"v210", "bxy2"},
        .avi = {"v210", "C210"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
// FFmpeg 8 reads these as raw video.
#if LIBAVCODEC_VERSION_MAJOR < 62
    {
        .codec_id = AV_CODEC_ID_V308,
        .name = "v308",
        .mp4 = {"v308"},
        .avi = {"v308"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_V408,
        .name = "v408",
        .mp4 = {"v408"},
        .avi = {"v408"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_V410,
        .name = "v410",
        .mp4 = {"v410"},
        .avi = {"v410"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
#endif
    {
        .codec_id = AV_CODEC_ID_AVUI,
        .name = "avui",
        .mp4 = {"AVUI"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_R210,
        .name = "r210",
        .mp4 = {"r210"},
        .avi = {"r210"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_R10K,
        .name = "r10k",
        .mp4 = {"R10k", "R10g"},
        .avi = {"R10k"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_AVRP,
        .name = "avrp",
        .mp4 = {"AVrp", "SUDS"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_TARGA_Y216,
        .name = "targa_y216",
        .mp4 = {"Y216"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_YUV4,
        .name = "yuv4",
        .mp4 = {"yuv4"},
        .avi = {"yuv4"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_Y41P,
        .name = "y41p",
        .mp4 = {"Y41P"},
        .avi = {"Y41P"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    {
        .codec_id = AV_CODEC_ID_RAWVIDEO,
        .name = "rawvideo",
        .mp4 = {"yuv2", "2vuy", "yuvs", "L555", "L565", "B565", "24BG", "BGRA",
                "RGBA", "ABGR", "b16g", "b48r", "b64a", "bxbg", "bxrg", "bxyv",
                "DVOO", "R420", "R411", "AV1x", "AVup", "BGGR"},
        .avi = {"I420", "YUY2", "Y422", "V422", "YUNV", "UYNV", "UYNY", "uyv1", "2Vu1",
                "2vuy", "yuvs", "yuv2", "P422", "YV12", "YV16", "YV24", "UYVY", "VYUY",
                "IYUV", "Y800", "Y8  ", "HDYC", "YVU9", "VDTZ", "Y411", "NV12", "NV21",
                "Y41B", "Y42B", "YUV9", "auv2", "YVYU", "YUYV", "I410", "I411", "I422",
                "I440", "I444", "J420", "J422", "J440", "J444", "YUVA", "I40A", "I42A",
                "RGB2", "RV15", "RV16", "RV24", "RV32", "RGBA", "AV32", "GREY"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
#if LIBAVCODEC_VERSION_MAJOR >= 61
    {
        // Packed 4:4:4 and 4:2:2 of more than 8 bits, which newer libavformat reads as raw video.
        .codec_id = AV_CODEC_ID_RAWVIDEO,
        .name = "rawvideo",
#if LIBAVCODEC_VERSION_MAJOR >= 62
        .mp4 = {"v308", "v408", "v410", "y408"},
        .avi = {"AYUV", "v308", "v408", "v410", "y408", "Y210", "Y216", "Y410", "Y416"},
#else
        .avi = {"AYUV"},
#endif
        .takes_codec_private = true,
        .takes_host_size = true,
    },
#endif
    {
        // Planar YUV of 9 to 16 bits, in AVI files.
        .codec_id = AV_CODEC_ID_RAWVIDEO,
        .name = "rawvideo",
        .avi = {"I09L", "I09B", "I29L", "I29B", "I49L", "I49B", "I0AL", "I0AB",
                "I2AL", "I2AB", "I4AL", "I4AB", "I4FL", "I4FB", "I0CL", "I0CB",
                "I2CL", "I2CB", "I4CL", "I4CB", "I0FL", "I0FB"},
        .takes_codec_private = true,
        .takes_host_size = true,
    },
    // hvcC, av1C or vpcC as extradata; packets as MP4, Matroska and WebM store them.
    {
        .codec_id = AV_CODEC_ID_HEVC,
        .name = "hevc",
        // dvh1 and dvhe: the Dolby Vision base layer, which is what libavcodec decodes.
        .mp4 = {"hvc1", "hev1", "dvh1", "dvhe"},
        .takes_codec_private = true,
        .keeps_samples_within_depth = true,
        .read_stream_facts = rules::hevc_stream_facts,
        .starts_here_given = rules::hevc_starts_here,
    },
    {
        .codec_id = AV_CODEC_ID_AV1,
        .name = "av1",
        .mp4 = {"av01", "dav1"},
        .avi = {"AV01"},
        .takes_codec_private = true,
        .keeps_samples_within_depth = true,
        .read_stream_facts = rules::av1_stream_facts,
        .starts_here_given = rules::av1_starts_here,
    },
    {
        .codec_id = AV_CODEC_ID_VP9,
        .name = "vp9",
        .mp4 = {"vp09"},
        .avi = {"VP90"},
        .takes_codec_private = true,
        .keeps_samples_within_depth = true,
        .starts_here = vp9::is_start_point,
    },
    {
        .codec_id = AV_CODEC_ID_VP8,
        .name = "vp8",
        .mp4 = {"vp08"},
        .avi = {"VP80"},
        .takes_codec_private = true,
        .starts_here = vp8::is_start_point,
    },
};

}  // namespace

CodecRulesList all_codec_rules() noexcept {
    return {std::begin(kRules), std::end(kRules)};
}

const CodecRules* find_codec_rules(const char* name) noexcept {
    for (const CodecRules& rules : kRules)
        if (std::strcmp(rules.name, name) == 0) return &rules;
    return nullptr;
}

bool starts_here(const CodecRules& rules, const StreamFacts& facts, const uint8_t* packet,
                 uint32_t length) noexcept {
    if (rules.starts_here_given != nullptr) return rules.starts_here_given(facts, packet, length);
    return rules.starts_here == nullptr || rules.starts_here(packet, length);
}

SetUpPlan plan_set_up(const CodecRules& rules, const FrameSize_t* host_size,
                      const uint8_t* codec_private, uint32_t length) noexcept {
    SetUpPlan plan;
    if (rules.takes_host_size && host_size != nullptr)
        plan.size = PictureSize{host_size->width, host_size->height};
    plan.codec_private_as_extradata = rules.takes_codec_private;
    if (rules.read_stream_facts != nullptr)
        plan.facts = rules.read_stream_facts(codec_private, length);
    if (rules.set_up_from_headers != nullptr) {
        const HeaderSetupResult result = rules.set_up_from_headers(codec_private, length);
        if (result.size) plan.size = result.size;
        plan.outcome = result.outcome;
    }
    return plan;
}

}  // namespace zorbit
