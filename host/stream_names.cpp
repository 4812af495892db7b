// The names of each codec in the plug-in's rules, chosen for a stream's container.
#include "host/stream_names.h"

#include <cctype>

#include "codecs/codec_rules.h"
#include "zorbit/codec_plugin.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zorbit::host {
namespace {

constexpr const char* kMp4 = ZORBIT_CONTAINER_MP4;
constexpr const char* kAvi = ZORBIT_CONTAINER_AVI;
constexpr const char* kMpeg = ZORBIT_CONTAINER_MPEG;

StreamNames names_in_kind(const HostNames& codec, const std::string& kind) {
    if (kind == kMp4 && *codec.mp4) return {kind, codec.mp4, codec.mp4_object_type};
    if (kind == kAvi && *codec.avi) return {kind, codec.avi, 0};
    if (kind == kMpeg && *codec.mpeg) return {kind, codec.mpeg, 0};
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
    const CodecRules& rules = codec_rules(codec_id);
    if (*rules.name != '\0') {
        const HostNames& codec = rules.host_names;
        StreamNames names = names_in_kind(codec, kind);
        if (names.container_kind.empty()) names = names_in_kind(codec, codec.preferred_kind);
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
