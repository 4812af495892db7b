// SPDX-License-Identifier: BSD-2-Clause
// The rule functions of the codecs whose set-up or start gate reads their own stream headers,
// where the readers' own functions do not fit a row as they are.
#pragma once

#include "codecs/codec_rules.h"

namespace zorbit::rules {

HeaderSetupResult mpeg4_set_up(const uint8_t* codec_private, uint32_t length) noexcept;
bool mpeg4_starts_here(const uint8_t* packet, uint32_t length) noexcept;

HeaderSetupResult h264_set_up(const uint8_t* codec_private, uint32_t length) noexcept;
std::optional<PictureSize> h264_late_open_size(const uint8_t* packet, uint32_t length) noexcept;
bool h264_starts_here(const uint8_t* packet, uint32_t length) noexcept;

StreamFacts hevc_stream_facts(const uint8_t* codec_private, uint32_t length) noexcept;
bool hevc_starts_here(const StreamFacts& facts, const uint8_t* packet, uint32_t length) noexcept;

StreamFacts av1_stream_facts(const uint8_t* codec_private, uint32_t length) noexcept;
bool av1_starts_here(const StreamFacts& facts, const uint8_t* packet, uint32_t length) noexcept;

}  // namespace zorbit::rules
