// SPDX-License-Identifier: BSD-2-Clause
// HEVC NAL units in either packet form: the start gate and the NAL length size of hvcC.
#pragma once

#include <cstdint>

namespace zorbit::hevc {

// nal_unit_type values of ITU-T H.265 Table 7-1.
constexpr int kNalTypeLastVcl = 31;
constexpr int kNalTypeFirstIrap = 16;  // BLA_W_LP
constexpr int kNalTypeLastIrap = 23;   // RSV_IRAP_VCL23
constexpr int kNalTypeVps = 32;
constexpr int kNalTypeSps = 33;

// 1 to 4 for an hvcC record: the size of the length field before each NAL unit of a packet.
// Codec-private bytes are taken for hvcC, whatever their configurationVersion, when they are
// longer than three bytes and do not open with an Annex B start code (00 00 00 or 00 00 01);
// 0 for the others, whose packets are then Annex B.
int nal_length_size_from_hvcc(const uint8_t* codec_private, uint32_t length) noexcept;

// True when the first VCL NAL unit of the packet is an IRAP picture, or a VPS or SPS comes
// before it; units with a nuh_layer_id other than 0 are passed over. `nal_length_size` 0
// reads the packet as Annex B, where a unit counts when its start code's 01 has three bytes
// behind it; 1 to 4 as length-prefixed NAL units, where units shorter than their two-byte
// header are passed over and a length that runs past the packet ends the walk (false).
bool is_start_point(const uint8_t* data, uint32_t length, int nal_length_size) noexcept;

}  // namespace zorbit::hevc
