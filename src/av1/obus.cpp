// SPDX-License-Identifier: BSD-2-Clause
// Walking the OBUs of a temporal unit far enough to see each frame header's frame_type.
#include "av1/obus.h"

namespace zorbit::av1 {
namespace {

constexpr uint8_t kAv1cMarkerAndVersion = 0x81;
constexpr uint32_t kAv1cHeaderSize = 4;  // configOBUs follow
constexpr int kMaxLeb128Bytes = 8;

struct Obu {
    int type;
    const uint8_t* payload;
    uint32_t payload_size;
};

// Reads the OBU at `data[position]` and advances `position` past it. False when its header
// or its payload runs past `length`.
bool next_obu(const uint8_t* data, uint32_t length, uint32_t& position, Obu& obu) noexcept {
    uint32_t at = position;
    if (at >= length) return false;
    const uint8_t header = data[at++];
    obu.type = (header >> 3) & 0x0F;
    const bool has_extension = (header & 0x04) != 0;
    const bool has_size_field = (header & 0x02) != 0;
    if (has_extension && at++ >= length) return false;
    uint64_t size = 0;
    if (has_size_field) {
        // leb128(): seven bits per byte, least significant group first.
        int i = 0;
        for (;; ++i) {
            if (i == kMaxLeb128Bytes || at >= length) return false;
            const uint8_t byte = data[at++];
            size |= uint64_t(byte & 0x7F) << (7 * i);
            if ((byte & 0x80) == 0) break;
        }
        if (size > length - at) return false;
    } else {
        // Without a size field the OBU runs to the end of the packet.
        size = length - at;
    }
    obu.payload = data + at;
    obu.payload_size = static_cast<uint32_t>(size);
    position = at + obu.payload_size;
    return true;
}

// seq_profile (3 bits), still_picture (1), then reduced_still_picture_header (1).
bool read_reduced_still_picture_header(const Obu& sequence_header, bool fallback) noexcept {
    if (sequence_header.payload_size == 0) return fallback;
    return (sequence_header.payload[0] & 0x08) != 0;
}

// uncompressed_header(): with reduced_still_picture_header every frame is a shown key
// frame; otherwise show_existing_frame (1 bit), frame_type (2 bits, 0 = KEY_FRAME) and
// show_frame (1 bit) open it.
bool is_shown_key_frame(const Obu& frame_header, bool reduced_still_picture_header) noexcept {
    if (frame_header.payload_size == 0) return false;
    if (reduced_still_picture_header) return true;
    return (frame_header.payload[0] & 0xF0) == 0x10;
}

}  // namespace

bool reduced_still_picture_header_from_av1c(const uint8_t* codec_private,
                                            uint32_t length) noexcept {
    if (length < kAv1cHeaderSize || codec_private[0] != kAv1cMarkerAndVersion) return false;
    uint32_t position = kAv1cHeaderSize;
    Obu obu{};
    while (next_obu(codec_private, length, position, obu)) {
        if (obu.type == kObuSequenceHeader) return read_reduced_still_picture_header(obu, false);
    }
    return false;
}

ObuRange sequence_header_in_av1c(const uint8_t* codec_private, uint32_t length) noexcept {
    if (length < kAv1cHeaderSize || codec_private[0] != kAv1cMarkerAndVersion) return {};
    uint32_t position = kAv1cHeaderSize;
    Obu obu{};
    for (uint32_t begin = position; next_obu(codec_private, length, position, obu);
         begin = position) {
        if (obu.type == kObuSequenceHeader) return {begin, position - begin};
    }
    return {};
}

bool is_start_point(const uint8_t* data, uint32_t length,
                    bool reduced_still_picture_header) noexcept {
    uint32_t position = 0;
    Obu obu{};
    while (next_obu(data, length, position, obu)) {
        if (obu.type == kObuSequenceHeader) {
            reduced_still_picture_header =
                read_reduced_still_picture_header(obu, reduced_still_picture_header);
        } else if (obu.type == kObuFrameHeader || obu.type == kObuFrame) {
            if (is_shown_key_frame(obu, reduced_still_picture_header)) return true;
        }
        // Redundant frame headers repeat one already seen; the rest carry no frame_type.
    }
    return false;
}

}  // namespace zorbit::av1
