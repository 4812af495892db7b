// The selection: the first row that answers to the container kind and FourCC.
#include "plugin/codec_selection.h"

#include "zorbit/codec_plugin.h"

namespace zorbit {
namespace {

// Picks the decoding rules for a stream by walking the table of codec rows in order, so a row's
// place decides when several match. select_codec compares the container kind and hands over to one
// search per container, and each search tests the FourCC against that container's own name list
// through equals_ignoring_ascii_case. The object type matters for MP4 alone.
constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool named_in(const Fourccs& names, const char* fourcc) {
    for (const char* name : names)
        if (equals_ignoring_ascii_case(fourcc, name)) return true;
    return false;
}

// An empty list sets no limit, so the FourCC alone decides. Both ends of a range belong to it.
bool takes_object_type(const ObjectTypes& object_types, int32_t object_type) {
    if (object_types.empty()) return true;
    for (const ObjectTypeRange& range : object_types)
        if (object_type >= range.first && object_type <= range.last) return true;
    return false;
}

const CodecRules* select_mp4(const char* fourcc, int32_t object_type) {
    for (const CodecRules& rules : all_codec_rules())
        if (named_in(rules.mp4, fourcc) && takes_object_type(rules.mp4_object_types, object_type))
            return &rules;
    return nullptr;
}

const CodecRules* select_avi(const char* fourcc) {
    for (const CodecRules& rules : all_codec_rules())
        if (named_in(rules.avi, fourcc)) return &rules;
    return nullptr;
}

const CodecRules* select_mpeg(const char* fourcc) {
    for (const CodecRules& rules : all_codec_rules())
        if (named_in(rules.mpeg, fourcc)) return &rules;
    // A second pass, so that a row naming the FourCC wins even when a catch-all row stands earlier
    // in the table.
    for (const CodecRules& rules : all_codec_rules())
        if (rules.mpeg_any_other_fourcc) return &rules;
    return nullptr;
}

}  // namespace

bool equals_ignoring_ascii_case(const char* text, const char* literal) noexcept {
    for (;; ++text, ++literal) {
        if (ascii_lower(*text) != ascii_lower(*literal)) return false;
        // Both characters are equal here, so a NUL ends both texts at once. "mp4" against "mp4a"
        // has already failed above, NUL against a, before either is read past its end.
        if (*text == '\0') return true;
    }
}

const CodecRules* select_codec(const char* container_kind, const char* fourcc,
                               int32_t object_type) noexcept {
    if (equals_ignoring_ascii_case(container_kind, ZORBIT_CONTAINER_MP4))
        return select_mp4(fourcc, object_type);
    if (equals_ignoring_ascii_case(container_kind, ZORBIT_CONTAINER_MPEG))
        return select_mpeg(fourcc);
    if (equals_ignoring_ascii_case(container_kind, ZORBIT_CONTAINER_AVI)) return select_avi(fourcc);
    return nullptr;
}

}  // namespace zorbit
