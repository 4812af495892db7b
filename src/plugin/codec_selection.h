// Maps the host's stream description onto the row of the codec to decode it with.
#pragma once

#include <cstdint>

#include "codecs/codec_rules.h"

namespace zorbit {

// Whole-text comparison that ignores the case of ASCII letters only.
bool equals_ignoring_ascii_case(const char* text, const char* literal) noexcept;

// Null when no row answers to the description. Pure: no state, no library calls.
const CodecRules* select_codec(const char* container_kind, const char* fourcc,
                               int32_t object_type) noexcept;

}  // namespace zorbit
