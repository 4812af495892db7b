// SPDX-License-Identifier: BSD-2-Clause
// VP8 packets: the key frame test on the frame tag.
#pragma once

#include <cstdint>

namespace zorbit::vp8 {

// True for a key frame: bit 0 of the frame tag is 0, and the start code 9d 01 2a and the
// picture size behind the three tag bytes are all in the packet, as libavcodec requires
// before it decodes a key frame.
bool is_start_point(const uint8_t* data, uint32_t length) noexcept;

}  // namespace zorbit::vp8
