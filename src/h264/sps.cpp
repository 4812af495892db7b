// SPDX-License-Identifier: BSD-2-Clause
// Sequence parameter set parsing up to frame_mbs_only_flag, and the search for the first good one.
#include "h264/sps.h"

#include "h264/annexb.h"
#include "h264/nal_bit_reader.h"

namespace zorbit::h264 {

namespace {

// Profiles whose SPS carries chroma_format_idc, bit depths and scaling matrices
// (ITU-T H.264, 7.3.2.1.1): High family, scalable and multiview.
constexpr uint8_t kProfilesWithChromaInfo[] = {100, 110, 122, 244, 44,  83, 86,
                                               118, 128, 138, 139, 134, 135};

constexpr uint32_t kSpsWindowBytes = 2048;
constexpr uint32_t kChroma444 = 3;

bool has_chroma_info(uint8_t profile_idc) {
    for (uint8_t profile : kProfilesWithChromaInfo) {
        if (profile == profile_idc) return true;
    }
    return false;
}

// Only the bits matter here, not the matrix: the values are passed over.
void skip_scaling_list(NalBitReader& reader, uint32_t size) {
    uint32_t last_scale = 8;
    uint32_t next_scale = 8;
    for (uint32_t j = 0; j < size && next_scale != 0; ++j) {
        const int32_t delta_scale = reader.read_se();
        // Unsigned, so that an out-of-range delta wraps instead of overflowing.
        next_scale = (last_scale + static_cast<uint32_t>(delta_scale) + 256) & 0xFF;
        if (next_scale != 0) last_scale = next_scale;
    }
}

void read_chroma_info(NalBitReader& reader, SpsInfo_t& sps) {
    sps.chroma_format_idc = reader.read_ue();
    if (sps.chroma_format_idc == kChroma444) reader.read_bits(1);  // separate_colour_plane_flag
    reader.read_ue();                                              // bit_depth_luma_minus8
    reader.read_ue();                                              // bit_depth_chroma_minus8
    reader.read_bits(1);                   // qpprime_y_zero_transform_bypass_flag
    if (reader.read_bits(1) == 0) return;  // seq_scaling_matrix_present_flag
    const uint32_t lists = sps.chroma_format_idc == kChroma444 ? 12 : 8;
    for (uint32_t i = 0; i < lists; ++i) {
        if (reader.read_bits(1)) skip_scaling_list(reader, i < 6 ? 16 : 64);
    }
}

void read_sps(NalBitReader& reader, SpsInfo_t& sps) {
    sps.profile_idc = static_cast<uint8_t>(reader.read_bits(8));
    reader.read_bits(8);  // constraint_set flags and reserved bits
    sps.level_idc = static_cast<uint8_t>(reader.read_bits(8));
    reader.read_ue();  // seq_parameter_set_id
    if (has_chroma_info(sps.profile_idc)) {
        read_chroma_info(reader, sps);
    } else {
        sps.chroma_format_idc = 1;  // 4:2:0 is implied where the field is absent
    }
    sps.log2_max_frame_num_minus4 = reader.read_ue();
    sps.pic_order_cnt_type = reader.read_ue();
    if (sps.pic_order_cnt_type == 0) {
        sps.log2_max_pic_order_cnt_lsb_minus4 = reader.read_ue();
    } else if (sps.pic_order_cnt_type == 1) {
        sps.delta_pic_order_always_zero_flag = static_cast<uint8_t>(reader.read_bits(1));
        sps.offset_for_non_ref_pic = reader.read_se();
        sps.offset_for_top_to_bottom_field = reader.read_se();
        sps.num_ref_frames_in_pic_order_cnt_cycle = reader.read_ue();
        // A count beyond the data ends in EndOfData, so the loop stays short.
        for (uint32_t i = 0; i < sps.num_ref_frames_in_pic_order_cnt_cycle; ++i) {
            sps.offset_for_ref_frame[i < 255 ? i : 255] = static_cast<int16_t>(reader.read_se());
        }
    }
    reader.read_ue();     // num_ref_frames
    reader.read_bits(1);  // gaps_in_frame_num_value_allowed_flag
    const uint32_t pic_width_in_mbs_minus1 = reader.read_ue();
    sps.width = static_cast<int32_t>((pic_width_in_mbs_minus1 + 1) * 16);
    const uint32_t pic_height_in_map_units_minus1 = reader.read_ue();
    sps.frame_mbs_only_flag = static_cast<uint8_t>(reader.read_bits(1));
    sps.height = static_cast<int32_t>((2u - sps.frame_mbs_only_flag) *
                                      (pic_height_in_map_units_minus1 + 1) * 16);
}

}  // namespace

int parse_sps(const uint8_t* p, uint32_t length, SpsInfo_t& sps) noexcept {
    // Too short for any window; also keeps the read of p[2] inside the data.
    if (length <= 4) return -1;
    // Start code plus the NAL header byte, which is skipped unread.
    const uint32_t header = p[2] == 1 ? 4 : 5;
    uint32_t window = length > header ? length - header : 0;
    if (window > kSpsWindowBytes) window = kSpsWindowBytes;
    uint8_t rbsp[kSpsWindowBytes];
    try {
        const uint32_t size = unescape_nal_payload(p + header, window, rbsp);
        NalBitReader reader(rbsp, size);
        read_sps(reader, sps);
        return 0;
    } catch (...) {
        return -1;
    }
}

std::optional<PictureSize> find_sps_picture_size(const uint8_t* data, uint32_t length) noexcept {
    uint32_t offset = 0;
    while (offset < length) {
        const uint8_t* p = data + offset;
        const uint32_t remaining = length - offset;
        // The header byte sits at offset 3 or 4 and must lie inside the buffer too.
        if (remaining >= 4 && is_start_code(p) && (p[2] == 1 || remaining >= 5) &&
            nal_unit_type(p) == kNalTypeSps) {
            SpsInfo_t sps{};
            if (parse_sps(p, remaining, sps) == 0) return PictureSize{sps.width, sps.height};
        }
        const uint32_t step = next_start_code(p, remaining);
        if (step == 0) break;
        offset += step;
    }
    return std::nullopt;
}

}  // namespace zorbit::h264
