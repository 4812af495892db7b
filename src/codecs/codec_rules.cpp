// The per-codec table: one row for each codec the selection can yield.
#include "codecs/codec_rules.h"

#include <cstring>
#include <iterator>

#include "codecs/stream_header_rules.h"
#include "zorbit/codec_plugin.h"

namespace zorbit {
namespace {

constexpr const char* kMp4 = ZORBIT_CONTAINER_MP4;
constexpr const char* kAvi = ZORBIT_CONTAINER_AVI;
constexpr const char* kMpeg = ZORBIT_CONTAINER_MPEG;

// ISO/IEC 14496-1 objectTypeIndication values.
constexpr int32_t kOtiMpeg4Visual = 0x20;
constexpr int32_t kOtiMpeg2Main = 0x61;
constexpr int32_t kOtiMpeg1Visual = 0x6A;

constexpr HostNames avi_only(const char* fourcc) {
    return {"", 0, fourcc, "", kAvi};
}

// Codec-private bytes as extradata and the host's size, opened at create, every packet a
// start point.
constexpr CodecRules generic(AVCodecID codec_id, const char* name, HostNames names) {
    return {codec_id, name, true, true, nullptr, nullptr, nullptr, nullptr, names};
}

// The host's size but no codec-private bytes, which these decoders would misread.
constexpr CodecRules host_size_only(AVCodecID codec_id, const char* name, HostNames names) {
    return {codec_id, name, false, true, nullptr, nullptr, nullptr, nullptr, names};
}

// Sized and set up from the stream's own headers, behind a start gate of their own.
constexpr CodecRules from_stream_headers(AVCodecID codec_id, const char* name,
                                         decltype(CodecRules::set_up_from_headers) set_up,
                                         decltype(CodecRules::late_open_size) late_open_size,
                                         decltype(CodecRules::starts_here) starts_here,
                                         HostNames names) {
    return {codec_id, name, false, false, set_up, late_open_size, nullptr, starts_here, names};
}

// Codec-private bytes as extradata, opened at create, behind a start gate at key frames.
constexpr CodecRules key_frame_gated(AVCodecID codec_id, const char* name,
                                     decltype(CodecRules::read_stream_facts) read_stream_facts,
                                     decltype(CodecRules::starts_here) starts_here,
                                     HostNames names) {
    return {codec_id, name, true, false, nullptr, nullptr, read_stream_facts, starts_here, names};
}

constexpr HostNames mp4_only(const char* fourcc) {
    return {fourcc, 0, "", "", kMp4};
}

constexpr CodecRules kRules[] = {
    from_stream_headers(AV_CODEC_ID_H264, "h264", rules::h264_set_up, rules::h264_late_open_size,
                        rules::h264_starts_here, {"avc1", 0, "vssh", "", kMp4}),
    from_stream_headers(AV_CODEC_ID_MPEG4, "mpeg4", rules::mpeg4_set_up, nullptr,
                        rules::mpeg4_starts_here, {"mp4v", kOtiMpeg4Visual, "mp4v", "", kMp4}),
    generic(AV_CODEC_ID_MPEG2VIDEO, "mpeg2video", {"mp4v", kOtiMpeg2Main, "mp2v", "mp2v", kMpeg}),
    generic(AV_CODEC_ID_MPEG1VIDEO, "mpeg1video", {"mp4v", kOtiMpeg1Visual, "mp1v", "mp1v", kMpeg}),
    generic(AV_CODEC_ID_H263, "h263", {"h263", 0, "h263", "", kAvi}),
    generic(AV_CODEC_ID_H261, "h261", avi_only("h261")),
    // The host's size lets the decoder weave the two field JPEGs that interlaced captures
    // store in each packet into one frame.
    host_size_only(AV_CODEC_ID_MJPEG, "mjpeg", avi_only("mjpg")),
    host_size_only(AV_CODEC_ID_MSMPEG4V1, "msmpeg4v1", avi_only("ms1v")),
    host_size_only(AV_CODEC_ID_MSMPEG4V2, "msmpeg4v2", avi_only("ms2v")),
    host_size_only(AV_CODEC_ID_MSMPEG4V3, "msmpeg4v3", avi_only("ms3v")),
    generic(AV_CODEC_ID_FLV1, "flv1", avi_only("flv1")),
    generic(AV_CODEC_ID_SVQ1, "svq1", avi_only("svq1")),
    generic(AV_CODEC_ID_SVQ3, "svq3", avi_only("svq3")),
    generic(AV_CODEC_ID_HUFFYUV, "huffyuv", avi_only("hfyu")),
    generic(AV_CODEC_ID_FFV1, "ffv1", avi_only("ffv1")),
    generic(AV_CODEC_ID_CINEPAK, "cinepak", avi_only("cvid")),
    generic(AV_CODEC_ID_INDEO3, "indeo3", avi_only("inde")),
    // hvcC, av1C or vpcC as extradata; packets as MP4, Matroska and WebM store them.
    key_frame_gated(AV_CODEC_ID_HEVC, "hevc", rules::hevc_stream_facts, rules::hevc_starts_here,
                    mp4_only("hvc1")),
    key_frame_gated(AV_CODEC_ID_AV1, "av1", rules::av1_stream_facts, rules::av1_starts_here,
                    mp4_only("av01")),
    key_frame_gated(AV_CODEC_ID_VP9, "vp9", nullptr, rules::vp9_starts_here, mp4_only("vp09")),
    key_frame_gated(AV_CODEC_ID_VP8, "vp8", nullptr, rules::vp8_starts_here, mp4_only("vp08")),
};

constexpr CodecRules kGeneric = generic(AV_CODEC_ID_NONE, "", {"", 0, "", "", ""});

}  // namespace

const CodecRules& codec_rules(AVCodecID codec_id) noexcept {
    for (const CodecRules& rules : kRules)
        if (rules.codec_id == codec_id) return rules;
    return kGeneric;
}

const CodecRules* find_codec_rules(const char* name) noexcept {
    for (const CodecRules& rules : kRules)
        if (std::strcmp(rules.name, name) == 0) return &rules;
    return nullptr;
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

CodecRulesList all_codec_rules() noexcept {
    return {std::begin(kRules), std::end(kRules)};
}

}  // namespace zorbit
