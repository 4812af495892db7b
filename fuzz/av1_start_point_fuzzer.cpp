// SPDX-License-Identifier: BSD-2-Clause
// The AV1 start gate over any bytes, and over temporal units written from a script of OBUs
// whose answer the script itself gives.
#include <cstdint>
#include <vector>

#include "av1/obus.h"
#include "exact_copy.h"

using zorbit::fuzz::ExactCopy;
using zorbit::fuzz::require;
namespace av1 = zorbit::av1;

namespace {

using Bytes = std::vector<uint8_t>;

void put_leb128(Bytes& out, uint32_t value, int padding) {
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value != 0 || padding > 0) byte |= 0x80;
        out.push_back(byte);
    } while (value != 0);
    // Redundant groups of zero bits, which a leb128 may carry up to eight bytes in all.
    for (; padding > 0; --padding) out.push_back(padding > 1 ? 0x80 : 0x00);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;

    const bool from_codec_private = (data[0] & 0x01) != 0;
    const ExactCopy packet(data + 1, size - 1);
    if (av1::is_start_point(packet.data(), packet.size(), from_codec_private)) {
        // At least an OBU header and the frame header's first byte.
        require(packet.size() >= 2);
    }
    if (av1::reduced_still_picture_header_from_av1c(packet.data(), packet.size())) {
        // av1C's four bytes, an OBU header and the sequence header's first byte.
        require(packet.size() >= 6 && packet.data()[0] == 0x81);
    }
    const av1::ObuRange sequence_header =
        av1::sequence_header_in_av1c(packet.data(), packet.size());
    if (sequence_header.size != 0) {
        // A whole sequence header OBU behind av1C's four bytes.
        require(packet.data()[0] == 0x81 && sequence_header.offset >= 4);
        require(uint64_t(sequence_header.offset) + sequence_header.size <= packet.size());
        require(((packet.data()[sequence_header.offset] >> 3) & 0x0F) == av1::kObuSequenceHeader);
    }

    // Script: per OBU a lead byte (type in bits 0-3, extension in bit 4, size field padding
    // in bits 5-6, no size field in bit 7, honoured only for the last OBU) and a length
    // byte, then the payload. By the standard, a shown key frame is a frame header or frame
    // OBU whose payload opens with show_existing_frame 0, frame_type 0 and show_frame 1, or
    // any such payload after a sequence header with reduced_still_picture_header set.
    Bytes unit;
    bool reduced = from_codec_private;
    bool expected = false;
    size_t at = 1;
    while (size - at >= 2) {
        const uint8_t lead = data[at];
        const size_t payload_size = data[at + 1] % 64;
        at += 2;
        if (size - at < payload_size) break;
        const uint8_t* payload = data + at;
        at += payload_size;
        const int type = lead & 0x0F;
        const bool extension = (lead & 0x10) != 0;
        const bool last = size - at < 2;
        const bool size_field = !(last && (lead & 0x80) != 0);
        unit.push_back(uint8_t(type << 3 | (extension ? 0x04 : 0) | (size_field ? 0x02 : 0)));
        if (extension) unit.push_back(lead);  // any temporal_id and spatial_id
        if (size_field) put_leb128(unit, uint32_t(payload_size), (lead >> 5) & 0x03);
        unit.insert(unit.end(), payload, payload + payload_size);

        if (type == av1::kObuSequenceHeader && payload_size > 0) {
            reduced = (payload[0] & 0x08) != 0;
        }
        const bool frame = type == av1::kObuFrameHeader || type == av1::kObuFrame;
        if (frame && payload_size > 0 && (reduced || (payload[0] & 0xF0) == 0x10)) expected = true;
    }
    const ExactCopy written(unit.data(), unit.size());
    require(av1::is_start_point(written.data(), written.size(), from_codec_private) == expected);
    return 0;
}
