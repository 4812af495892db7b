// SPDX-License-Identifier: BSD-2-Clause
// Sequence parameter sets: the picture size, read as far as frame_mbs_only_flag.
#pragma once

#include <cstdint>
#include <optional>

#include "common/picture_size.h"

namespace zorbit::h264 {

struct SpsInfo_t {
    uint8_t profile_idc;
    uint8_t level_idc;
    uint32_t chroma_format_idc;  // 1 (4:2:0) unless a High-family profile says otherwise
    uint32_t log2_max_frame_num_minus4;
    uint32_t log2_max_pic_order_cnt_lsb_minus4;
    uint32_t pic_order_cnt_type;
    uint8_t frame_mbs_only_flag;
    uint8_t delta_pic_order_always_zero_flag;
    int32_t offset_for_non_ref_pic;
    int32_t offset_for_top_to_bottom_field;
    uint32_t num_ref_frames_in_pic_order_cnt_cycle;
    int16_t offset_for_ref_frame[256];
    int32_t width;   // coded luma width, whole macroblocks; no cropping applied
    int32_t height;  // coded luma height, whole macroblocks; no cropping applied
};

// `p` points at the SPS's start code (either form); `length` counts the bytes
// from there to the end of the caller's data. The caller zeroes `sps` first.
// 0 on success, -1 when the data ends first or a code is too long.
int parse_sps(const uint8_t* p, uint32_t length, SpsInfo_t& sps) noexcept;

// The coded size of the first SPS in the Annex B buffer that parses.
std::optional<PictureSize> find_sps_picture_size(const uint8_t* data, uint32_t length) noexcept;

}  // namespace zorbit::h264
