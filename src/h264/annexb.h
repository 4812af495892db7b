// SPDX-License-Identifier: BSD-2-Clause
// Annex B byte streams: start codes, NAL unit types and emulation prevention.
#pragma once

#include <cstdint>

namespace zorbit::h264 {

constexpr uint8_t kNalTypeIdrSlice = 5;
constexpr uint8_t kNalTypeSps = 7;

// True when 00 00 01 or 00 00 00 01 begins at `p`. Reads up to four bytes:
// the caller guarantees they lie inside its data.
bool is_start_code(const uint8_t* p) noexcept;

// Low five bits of the header byte behind the start code at `p` (offset 3 or 4).
int nal_unit_type(const uint8_t* p) noexcept;

// 1 for the coded slice types 1 to 5, else 0.
int is_slice_nal(uint8_t type) noexcept;

// Offset from `p` of the next start code whose 01 byte has at least three bytes
// after it within `length`; a start code at `p` itself is skipped. 0: none.
uint32_t next_start_code(const uint8_t* p, uint32_t length) noexcept;

// Copies `length` bytes to `dst`, collapsing each 00 00 03 that has one more
// byte behind it to 00 00. `dst` has room for `length`. Returns bytes written.
uint32_t unescape_nal_payload(const uint8_t* src, uint32_t length, uint8_t* dst) noexcept;

}  // namespace zorbit::h264
