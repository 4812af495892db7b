// SPDX-License-Identifier: BSD-2-Clause
// ISO/IEC 14496-1 objectTypeIndication values that MP4 files give for video streams.
#pragma once

#include <cstdint>

namespace zorbit::object_type {

constexpr int32_t kMpeg4Visual = 0x20;
constexpr int32_t kMpeg2VisualSimple = 0x60;  // the first of the six MPEG-2 Visual profiles
constexpr int32_t kMpeg2VisualMain = 0x61;
constexpr int32_t kMpeg2Visual422 = 0x65;  // the last of them
constexpr int32_t kMpeg1Visual = 0x6A;
constexpr int32_t kUserPrivate = 0xFE;  // which some muxers write for MPEG-4 Visual

}  // namespace zorbit::object_type
