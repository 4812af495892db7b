// The codec-to-name table behind stream_names().
#include "host/stream_names.h"

#include <cctype>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zorbit::host {
namespace {

constexpr const char* kMp4 = "MP4 FILE";
constexpr const char* kAvi = "AVI FILE";
constexpr const char* kMpeg = "MPEG FILE";

// objectTypeIndication values of ISO/IEC 14496-1.
constexpr int32_t kObjectTypeMpeg4Visual = 0x20;
constexpr int32_t kObjectTypeMpeg2Main = 0x61;
constexpr int32_t kObjectTypeMpeg1Visual = 0x6A;

// One codec's name in each container kind ("" where that kind has none), and the kind to
// use when the stream's own container has no name for it.
struct CodecNames {
    AVCodecID codec_id;
    const char* mp4;
    int32_t mp4_object_type;
    const char* avi;
    const char* mpeg;
    const char* preferred_kind;
};

constexpr CodecNames kCodecNames[] = {
    {AV_CODEC_ID_H264, "avc1", 0, "vssh", "", kMp4},
    {AV_CODEC_ID_MPEG4, "mp4v", kObjectTypeMpeg4Visual, "mp4v", "", kMp4},
    {AV_CODEC_ID_MPEG2VIDEO, "mp4v", kObjectTypeMpeg2Main, "mp2v", "mp2v", kMpeg},
    {AV_CODEC_ID_MPEG1VIDEO, "mp4v", kObjectTypeMpeg1Visual, "mp1v", "mp1v", kMpeg},
    {AV_CODEC_ID_H263, "h263", 0, "h263", "", kAvi},
    {AV_CODEC_ID_H261, "", 0, "h261", "", kAvi},
    {AV_CODEC_ID_MJPEG, "", 0, "mjpg", "", kAvi},
    {AV_CODEC_ID_MSMPEG4V1, "", 0, "ms1v", "", kAvi},
    {AV_CODEC_ID_MSMPEG4V2, "", 0, "ms2v", "", kAvi},
    {AV_CODEC_ID_MSMPEG4V3, "", 0, "ms3v", "", kAvi},
    {AV_CODEC_ID_FLV1, "", 0, "flv1", "", kAvi},
    {AV_CODEC_ID_SVQ1, "", 0, "svq1", "", kAvi},
    {AV_CODEC_ID_SVQ3, "", 0, "svq3", "", kAvi},
    {AV_CODEC_ID_HUFFYUV, "", 0, "hfyu", "", kAvi},
    {AV_CODEC_ID_FFV1, "", 0, "ffv1", "", kAvi},
    {AV_CODEC_ID_CINEPAK, "", 0, "cvid", "", kAvi},
    {AV_CODEC_ID_INDEO3, "", 0, "inde", "", kAvi},
    // From MP4, Matroska and WebM alike; hev1 files too go as hvc1, which selects the same.
    {AV_CODEC_ID_HEVC, "hvc1", 0, "", "", kMp4},
    {AV_CODEC_ID_AV1, "av01", 0, "", "", kMp4},
    {AV_CODEC_ID_VP9, "vp09", 0, "", "", kMp4},
    {AV_CODEC_ID_VP8, "vp08", 0, "", "", kMp4},
};

const CodecNames* find_codec(AVCodecID codec_id) {
    for (const CodecNames& names : kCodecNames) {
        if (names.codec_id == codec_id) return &names;
    }
    return nullptr;
}

StreamNames names_in_kind(const CodecNames& codec, const std::string& kind) {
    if (kind == kMp4 && *codec.mp4) return {kind, codec.mp4, codec.mp4_object_type};
    if (kind == kAvi && *codec.avi) return {kind, codec.avi, 0};
    if (kind == kMpeg && *codec.mpeg) return {kind, codec.mpeg, 0};
    return {};
}

// The container's own tag as text, when it is four printable characters.
std::string tag_text(uint32_t tag) {
    std::string text;
    // The first character sits in the lowest byte: 0x31637661 reads as "avc1". One unprintable
    // byte rejects the whole tag, so a tag of 0 gives "".
    for (int shift = 0; shift < 32; shift += 8) {
        char c = static_cast<char>((tag >> shift) & 0xFF);
        if (!std::isprint(static_cast<unsigned char>(c))) return "";
        text += c;
    }
    return text;
}

}  // namespace

std::string container_kind_of_format(const std::string& format_name) {
    if (format_name == "mov,mp4,m4a,3gp,3g2,mj2") return kMp4;
    if (format_name == "avi") return kAvi;
    if (format_name == "mpeg" || format_name == "mpegts" || format_name == "mpegvideo") {
        return kMpeg;
    }
    return "";
}

StreamNames stream_names(const std::string& format_name, AVCodecID codec_id, uint32_t codec_tag) {
    std::string kind = container_kind_of_format(format_name);
    if (const CodecNames* codec = find_codec(codec_id)) {
        StreamNames names = names_in_kind(*codec, kind);
        if (names.container_kind.empty()) names = names_in_kind(*codec, codec->preferred_kind);
        // 3GPP files tag H.263 as "s263"; keep the file's own name where the table has it.
        if (codec_id == AV_CODEC_ID_H263 && names.container_kind == kMp4 &&
            tag_text(codec_tag) == "s263") {
            names.fourcc = "s263";
        }
        return names;
    }
    std::string fourcc = tag_text(codec_tag);
    if (fourcc.empty()) fourcc = avcodec_get_name(codec_id);
    return {kind, fourcc, 0};
}

}  // namespace zorbit::host
