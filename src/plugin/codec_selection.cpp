// The selection rules as data: which container kind and FourCC give which decoder.
#include "plugin/codec_selection.h"

#include <iterator>

#include "zorbit/codec_plugin.h"

namespace zorbit {
namespace {

struct FourccRule {
    const char* fourcc;
    AVCodecID codec_id;
};

// AVI files: the first equal row wins.
constexpr FourccRule kAviFourccs[] = {
    {"vssh", AV_CODEC_ID_H264},       {"mjpg", AV_CODEC_ID_MJPEG},
    {"mp4v", AV_CODEC_ID_MPEG4},      {"h263", AV_CODEC_ID_H263},
    {"s263", AV_CODEC_ID_H263},       {"ms3v", AV_CODEC_ID_MSMPEG4V3},
    {"ms2v", AV_CODEC_ID_MSMPEG4V2},  {"ms1v", AV_CODEC_ID_MSMPEG4V1},
    {"mp1v", AV_CODEC_ID_MPEG1VIDEO}, {"mp2v", AV_CODEC_ID_MPEG2VIDEO},
    {"h261", AV_CODEC_ID_H261},       {"ffv1", AV_CODEC_ID_FFV1},
    {"flv1", AV_CODEC_ID_FLV1},       {"inde", AV_CODEC_ID_INDEO3},
    {"cvid", AV_CODEC_ID_CINEPAK},    {"svq1", AV_CODEC_ID_SVQ1},
    {"svq3", AV_CODEC_ID_SVQ3},       {"hfyu", AV_CODEC_ID_HUFFYUV},
};

// MP4 files, besides "mp4v", which the object type decides.
constexpr FourccRule kMp4Fourccs[] = {
    {"avc1", AV_CODEC_ID_H264}, {"h263", AV_CODEC_ID_H263}, {"s263", AV_CODEC_ID_H263},
    {"hvc1", AV_CODEC_ID_HEVC}, {"hev1", AV_CODEC_ID_HEVC}, {"av01", AV_CODEC_ID_AV1},
    {"vp09", AV_CODEC_ID_VP9},  {"vp08", AV_CODEC_ID_VP8},
};

// ISO/IEC 14496-1 objectTypeIndication values carried under "mp4v".
constexpr int32_t kOtiMpeg4Visual = 0x20;
constexpr int32_t kOtiUserPrivateMpeg4 = 0xFE;
constexpr int32_t kOtiMpeg2VisualFirst = 0x60;  // Simple .. 4:2:2 profiles
constexpr int32_t kOtiMpeg2VisualLast = 0x65;
constexpr int32_t kOtiMpeg1Visual = 0x6A;

constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

AVCodecID select_from(const FourccRule* begin, const FourccRule* end, const char* fourcc) {
    for (const FourccRule* rule = begin; rule != end; ++rule)
        if (equals_ignoring_ascii_case(fourcc, rule->fourcc)) return rule->codec_id;
    return AV_CODEC_ID_NONE;
}

AVCodecID select_mp4(const char* fourcc, int32_t object_type) {
    if (equals_ignoring_ascii_case(fourcc, "mp4v")) {
        if (object_type == kOtiMpeg1Visual ||
            (object_type >= kOtiMpeg2VisualFirst && object_type <= kOtiMpeg2VisualLast))
            return AV_CODEC_ID_MPEG2VIDEO;
        if (object_type == kOtiMpeg4Visual || object_type == kOtiUserPrivateMpeg4)
            return AV_CODEC_ID_MPEG4;
    }
    return select_from(std::begin(kMp4Fourccs), std::end(kMp4Fourccs), fourcc);
}

AVCodecID select_mpeg(const char* fourcc) {
    return equals_ignoring_ascii_case(fourcc, "mp1v") ? AV_CODEC_ID_MPEG1VIDEO
                                                      : AV_CODEC_ID_MPEG2VIDEO;
}

AVCodecID select_avi(const char* fourcc) {
    return select_from(std::begin(kAviFourccs), std::end(kAviFourccs), fourcc);
}

}  // namespace

bool equals_ignoring_ascii_case(const char* text, const char* literal) noexcept {
    for (;; ++text, ++literal) {
        if (ascii_lower(*text) != ascii_lower(*literal)) return false;
        if (*text == '\0') return true;
    }
}

AVCodecID select_codec(const char* container_kind, const char* fourcc,
                       int32_t object_type) noexcept {
    if (equals_ignoring_ascii_case(container_kind, ZORBIT_CONTAINER_MP4))
        return select_mp4(fourcc, object_type);
    if (equals_ignoring_ascii_case(container_kind, ZORBIT_CONTAINER_MPEG))
        return select_mpeg(fourcc);
    if (equals_ignoring_ascii_case(container_kind, ZORBIT_CONTAINER_AVI)) return select_avi(fourcc);
    return AV_CODEC_ID_NONE;
}

}  // namespace zorbit
