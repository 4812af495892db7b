// SPDX-License-Identifier: BSD-2-Clause
// VP9 packets: the superframe index and the start gate on the first frame's header.
#pragma once

#include <cstdint>

namespace zorbit::vp9 {

// Size of the first frame of a packet: the first entry of a valid superframe index, or the
// whole packet when its last byte is no index marker (or the marker is not repeated at the
// index's start). 0 when the index is broken: a size of 0, or sizes that add up to more
// than the bytes in front of the index, which libavcodec refuses too.
uint32_t first_frame_size(const uint8_t* data, uint32_t length) noexcept;

// True when the packet's first frame is a key frame (frame_type 0 behind frame_marker 2)
// and not a show_existing_frame, and its frame_sync_code 49 83 42 is in place.
bool is_start_point(const uint8_t* data, uint32_t length) noexcept;

}  // namespace zorbit::vp9
