// The per-codec table: one row for each codec the selection can yield, with every name it
// answers to.
#include "codecs/codec_rules.h"

#include <cstring>
#include <iterator>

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
        .avi = {"mpg2", "MPEG", "PIM2", "DVR ", "MMES", "LMP2", "slif", "EM2V", "M701", "M702",
                "M703", "M704", "M705", "mpgv"},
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
        .avi = {"mpg1", "PIM1", "VCR2", "BW10", "XMPG"},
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
    },
    {
        .codec_id = AV_CODEC_ID_DNXHD,
        .name = "dnxhd",
        // DNxHD and DNxHR.
        .mp4 = {"AVdn", "AVdh"},
        .takes_codec_private = true,
        .takes_host_size = true,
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
                "M8Y2", "M8Y4", "M8YA", "M2RA", "M2RG"},
        .avi = {"MAGY", "M8RG", "M8RA", "M8G0", "M8Y0", "M8Y2", "M8Y4", "M8YA", "M0RA", "M0RG",
                "M0G0", "M0Y0", "M0Y2", "M0Y4", "M2RA", "M2RG"},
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
        .read_stream_facts = rules::hevc_stream_facts,
        .starts_here_given = rules::hevc_starts_here,
    },
    {
        .codec_id = AV_CODEC_ID_AV1,
        .name = "av1",
        .mp4 = {"av01", "dav1"},
        .avi = {"AV01"},
        .takes_codec_private = true,
        .read_stream_facts = rules::av1_stream_facts,
        .starts_here_given = rules::av1_starts_here,
    },
    {
        .codec_id = AV_CODEC_ID_VP9,
        .name = "vp9",
        .mp4 = {"vp09"},
        .avi = {"VP90"},
        .takes_codec_private = true,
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
