// SPDX-License-Identifier: BSD-2-Clause
// MPEG-4 Visual headers: VOL and VOP start codes, the VOL picture size, the VOP coding type.
#pragma once

#include <cstdint>

namespace zorbit::mpeg4 {

struct VolHeader_t {
    uint8_t vop_time_increment_bits;
    uint16_t vop_time_increment_resolution;
    uint16_t fixed_vop_time_increment;
    uint16_t video_object_layer_width;   // 0 for non-rectangular shapes
    uint16_t video_object_layer_height;  // 0 for non-rectangular shapes
    uint8_t aspect_ratio_info;
    uint8_t par_width;   // written only for extended PAR
    uint8_t par_height;  // written only for extended PAR
};

// Results of vop_frame_type.
constexpr int32_t kVopTypeNone = 0;
constexpr int32_t kVopTypeI = 1;
constexpr int32_t kVopTypeP = 2;
constexpr int32_t kVopTypeB = 3;
constexpr int32_t kVopTypeS = 4;

// First 00 00 01 2x with at least one byte behind it, or null.
const uint8_t* find_vol_start(const uint8_t* p, uint32_t length) noexcept;

// First 00 00 01 B6 with at least one byte behind it, or null.
const uint8_t* find_vop_start(const uint8_t* p, uint32_t length) noexcept;

// `p` holds a VOL start code; `length` counts bytes from there to the end of
// the data. False when the data ends first.
bool parse_vol_header(const uint8_t* p, uint32_t length, VolHeader_t& header) noexcept;

// `p` holds a VOP start code: kVopTypeI .. kVopTypeS, or kVopTypeNone.
int32_t vop_frame_type(const uint8_t* p, uint32_t length) noexcept;

}  // namespace zorbit::mpeg4
