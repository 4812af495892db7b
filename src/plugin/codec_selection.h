// Maps the host's stream description onto the libavcodec decoder to use.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>  // the identifiers only; no library calls here
}

namespace zorbit {

// Whole-text comparison that ignores the case of ASCII letters only.
bool equals_ignoring_ascii_case(const char* text, const char* literal) noexcept;

// AV_CODEC_ID_NONE when no rule matches. Pure: no state, no library calls.
AVCodecID select_codec(const char* container_kind, const char* fourcc,
                       int32_t object_type) noexcept;

}  // namespace zorbit
