// SPDX-License-Identifier: BSD-2-Clause
// The VP8 frame tag and a key frame's start code.
#include "vp8/frame_tag.h"

namespace zorbit::vp8 {
namespace {

constexpr uint32_t kFrameTagSize = 3;
constexpr uint32_t kKeyFrameHeaderSize = kFrameTagSize + 3 + 4;  // start code, width, height
constexpr uint8_t kStartCode[] = {0x9D, 0x01, 0x2A};

}  // namespace

bool is_start_point(const uint8_t* data, uint32_t length) noexcept {
    if (length < kKeyFrameHeaderSize) return false;
    if ((data[0] & 0x01) != 0) return false;  // an inter frame
    return data[3] == kStartCode[0] && data[4] == kStartCode[1] && data[5] == kStartCode[2];
}

}  // namespace zorbit::vp8
