// SPDX-License-Identifier: BSD-2-Clause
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

// The codec tag that libavformat gives the decoder for a file so described: its FourCC as
// the row spells it, or 0 for a name that stands for every file of the codec (and in MPEG
// files). `rules` is the row that the description selects.
uint32_t codec_tag_for(const CodecRules& rules, const char* container_kind,
                       const char* fourcc) noexcept;

}  // namespace zorbit
