// SPDX-License-Identifier: BSD-2-Clause
// The reference host's own table of the names it describes each codec by.
#include "host/input/stream_names.h"

#include <cctype>

#include "zorbit/codec_plugin.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace zorbit::host {
namespace {

const std::string kMp4 = ZORBIT_CONTAINER_MP4;
const std::string kAvi = ZORBIT_CONTAINER_AVI;
const std::string kMpeg = ZORBIT_CONTAINER_MPEG;
const std::string kMatroska = "matroska,webm";

// ISO/IEC 14496-1 objectTypeIndication values, sent with "mp4v".
constexpr int32_t kOtiMpeg4Visual = 0x20;
constexpr int32_t kOtiMpeg2Main = 0x61;
constexpr int32_t kOtiMpeg1Visual = 0x6A;

struct CodecNames {
    AVCodecID codec_id;
    // The "MP4 FILE" FourCCs, as MP4 and QuickTime files carry them; the first goes for a
    // file that carries none of them, and for other containers.
    std::vector<std::string> mp4;
    int32_t object_type;  // with "mp4v"
    std::string avi;
    std::string mpeg;
    // The kind whose name goes where the container's own kind has none.
    std::string elsewhere;
};

const std::vector<CodecNames>& codec_names() {
    // clang-format off
    static const std::vector<CodecNames> names = {
        {AV_CODEC_ID_H264, {"avc1", "avc2", "avc3", "avc4", "dva1", "dvav"}, 0, "vssh", "", kMp4},
        {AV_CODEC_ID_HEVC, {"hvc1", "hev1", "dvh1", "dvhe"}, 0, "", "", kMp4},
        {AV_CODEC_ID_AV1, {"av01", "dav1"}, 0, "", "", kMp4},
        {AV_CODEC_ID_VP9, {"vp09"}, 0, "", "", kMp4},
        {AV_CODEC_ID_VP8, {"vp08"}, 0, "", "", kMp4},
        {AV_CODEC_ID_MPEG4, {"mp4v"}, kOtiMpeg4Visual, "mp4v", "", kMp4},
        {AV_CODEC_ID_MPEG2VIDEO, {"mp4v"}, kOtiMpeg2Main, "mp2v", "mp2v", kMpeg},
        {AV_CODEC_ID_MPEG1VIDEO, {"mp4v"}, kOtiMpeg1Visual, "mp1v", "mp1v", kMpeg},
        {AV_CODEC_ID_H263, {"h263", "s263"}, 0, "h263", "", kAvi},
        {AV_CODEC_ID_MJPEG, {"jpeg", "mjpa"}, 0, "mjpg", "", kAvi},
        {AV_CODEC_ID_MJPEGB, {"mjpb"}, 0, "", "", kMp4},
        {AV_CODEC_ID_PRORES, {"apch", "apcn", "apcs", "apco", "ap4h", "ap4x"}, 0, "", "", kMp4},
        {AV_CODEC_ID_DNXHD, {"AVdn", "AVdh"}, 0, "", "", kMp4},
        // QuickTime's DV FourCCs but "dvh1", which names Dolby Vision HEVC.
        {AV_CODEC_ID_DVVIDEO, {"dvcp", "dvc ", "dvpp", "dv5p", "dv5n", "dvlp", "dvl ", "AVdv",
                               "AVd1", "dvhq", "dvhp", "dvh2", "dvh3", "dvh4", "dvh5", "dvh6",
                               "dvis", "pdvc"},
         0, "dvsd", "", kAvi},
        {AV_CODEC_ID_WMV1, {}, 0, "wmv1", "", kAvi},
        {AV_CODEC_ID_WMV2, {}, 0, "wmv2", "", kAvi},
        {AV_CODEC_ID_WMV3, {}, 0, "wmv3", "", kAvi},
        {AV_CODEC_ID_VC1, {}, 0, "wvc1", "", kAvi},
        {AV_CODEC_ID_H261, {}, 0, "h261", "", kAvi},
        {AV_CODEC_ID_MSMPEG4V1, {}, 0, "ms1v", "", kAvi},
        {AV_CODEC_ID_MSMPEG4V2, {}, 0, "ms2v", "", kAvi},
        {AV_CODEC_ID_MSMPEG4V3, {}, 0, "ms3v", "", kAvi},
        {AV_CODEC_ID_FLV1, {}, 0, "flv1", "", kAvi},
        {AV_CODEC_ID_SVQ1, {}, 0, "svq1", "", kAvi},
        {AV_CODEC_ID_SVQ3, {}, 0, "svq3", "", kAvi},
        {AV_CODEC_ID_HUFFYUV, {}, 0, "hfyu", "", kAvi},
        {AV_CODEC_ID_FFV1, {}, 0, "ffv1", "", kAvi},
        {AV_CODEC_ID_CINEPAK, {}, 0, "cvid", "", kAvi},
        {AV_CODEC_ID_INDEO3, {}, 0, "inde", "", kAvi},
    };
    // clang-format on
    return names;
}

bool equals_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

const CodecNames* find_names(AVCodecID codec_id) {
    for (const CodecNames& names : codec_names())
        if (names.codec_id == codec_id) return &names;
    return nullptr;
}

StreamNames mp4_names(const CodecNames& codec, const std::string& fourcc) {
    return {kMp4, fourcc, equals_ignoring_case(fourcc, "mp4v") ? codec.object_type : 0};
}

// The codec's name in `kind`; empty when the kind has none.
StreamNames names_in_kind(const CodecNames& codec, const std::string& kind) {
    if (kind == kMp4 && !codec.mp4.empty()) return mp4_names(codec, codec.mp4.front());
    if (kind == kAvi && !codec.avi.empty()) return {kAvi, codec.avi, 0};
    if (kind == kMpeg && !codec.mpeg.empty()) return {kMpeg, codec.mpeg, 0};
    return {};
}

// The container's own tag as text, when it is four printable characters.
std::string tag_text(uint32_t tag) {
    std::string text;
    for (int shift = 0; shift < 32; shift += 8) {
        char c = static_cast<char>((tag >> shift) & 0xFF);
        if (!std::isprint(static_cast<unsigned char>(c))) return "";
        text += c;
    }
    return text;
}

// The kinds whose libavformat tag tables give `codec_id` for the tag, RIFF's first; of those,
// the first where the plug-in decodes the tag, else the first. Empty when neither gives it.
std::string kind_of_tag(uint32_t tag, AVCodecID codec_id, const PluginDecodes& decodes) {
    const AVCodecTag* const riff[] = {avformat_get_riff_video_tags(), nullptr};
    const AVCodecTag* const mov[] = {avformat_get_mov_video_tags(), nullptr};
    std::vector<std::string> kinds;
    if (av_codec_get_id(riff, tag) == codec_id) kinds.push_back(kAvi);
    if (av_codec_get_id(mov, tag) == codec_id) kinds.push_back(kMp4);
    if (kinds.empty()) return "";
    for (const std::string& kind : kinds)
        if (decodes && decodes({kind, tag_text(tag), 0})) return kind;
    return kinds.front();
}

}  // namespace

std::string container_kind_of_format(const std::string& format_name) {
    if (format_name == "mov,mp4,m4a,3gp,3g2,mj2") return kMp4;
    // ASF (.wmv, .asf) goes as AVI, whose FourCCs it shares.
    if (format_name == "avi" || format_name == "asf" || format_name == "asf_o") return kAvi;
    if (format_name == "mpeg" || format_name == "mpegts" || format_name == "mpegvideo") {
        return kMpeg;
    }
    return "";
}

StreamNames stream_names(const std::string& format_name, AVCodecID codec_id, uint32_t codec_tag,
                         const PluginDecodes& decodes) {
    const std::string kind = container_kind_of_format(format_name);
    const std::string own = tag_text(codec_tag);
    const CodecNames* codec = find_names(codec_id);
    // AVI and ASF files carry a FourCC of their kind; Matroska tracks may carry one of either.
    std::string own_kind;
    if (!own.empty() && kind == kAvi) own_kind = kAvi;
    if (!own.empty() && format_name == kMatroska)
        own_kind = kind_of_tag(codec_tag, codec_id, decodes);
    if (codec == nullptr) {
        if (own.empty()) return {kind, avcodec_get_name(codec_id), 0};
        return {own_kind.empty() ? kind : own_kind, own, 0};
    }
    if (kind == kMp4) {
        for (const std::string& fourcc : codec->mp4)
            if (equals_ignoring_case(own, fourcc)) return mp4_names(*codec, own);
    }
    if (!own_kind.empty() && decodes) {
        const StreamNames names{own_kind, own, 0};
        if (decodes(names)) return names;
    }
    StreamNames names = names_in_kind(*codec, kind);
    if (names.container_kind.empty()) names = names_in_kind(*codec, codec->elsewhere);
    return names;
}

PluginDecodes decodes_of(const CodecPlugin_t& plugin) {
    return [&plugin](const StreamNames& names) {
        return plugin.probe(names.container_kind.c_str(), names.fourcc.c_str(),
                            names.object_type) == ZORBIT_PROBE_CAN_DECODE;
    };
}

std::vector<NamedCodec> every_stream_name() {
    std::vector<NamedCodec> every;
    for (const CodecNames& codec : codec_names()) {
        for (const std::string& fourcc : codec.mp4)
            every.push_back({codec.codec_id, mp4_names(codec, fourcc)});
        for (const std::string& kind : {kAvi, kMpeg}) {
            StreamNames names = names_in_kind(codec, kind);
            if (!names.container_kind.empty()) every.push_back({codec.codec_id, names});
        }
    }
    return every;
}

}  // namespace zorbit::host
