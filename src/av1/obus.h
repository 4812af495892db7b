// SPDX-License-Identifier: BSD-2-Clause
// AV1 OBUs in the low-overhead format: the start gate over a temporal unit, and av1C's flag.
#pragma once

#include <cstdint>

namespace zorbit::av1 {

// obu_type values of AV1 Bitstream & Decoding Process, section 6.2.2.
constexpr int kObuSequenceHeader = 1;
constexpr int kObuTemporalDelimiter = 2;
constexpr int kObuFrameHeader = 3;
constexpr int kObuTileGroup = 4;
constexpr int kObuMetadata = 5;
constexpr int kObuFrame = 6;
constexpr int kObuRedundantFrameHeader = 7;
constexpr int kObuPadding = 15;

// reduced_still_picture_header of the first sequence header among av1C's configOBUs;
// false when the bytes are no av1C record (marker 1, version 1) or carry no sequence header.
bool reduced_still_picture_header_from_av1c(const uint8_t* codec_private, uint32_t length) noexcept;

// Where the first sequence header OBU among av1C's configOBUs lies in the record, its OBU
// header included; size 0 when the bytes are no av1C record or carry none that fits in them.
struct ObuRange {
    uint32_t offset = 0;
    uint32_t size = 0;
};
ObuRange sequence_header_in_av1c(const uint8_t* codec_private, uint32_t length) noexcept;

// True when the temporal unit holds a frame header (alone or in a frame OBU) with
// frame_type KEY_FRAME and show_frame 1. A frame header is read with the
// reduced_still_picture_header of the last sequence header before it in the packet, or
// `reduced_still_picture_header` (from the codec-private bytes) when there is none.
// The walk ends, with false, at an OBU whose size runs past the packet.
bool is_start_point(const uint8_t* data, uint32_t length,
                    bool reduced_still_picture_header) noexcept;

}  // namespace zorbit::av1
