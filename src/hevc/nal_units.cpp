// SPDX-License-Identifier: BSD-2-Clause
// The HEVC start gate over Annex B and length-prefixed packets.
#include "hevc/nal_units.h"

#include "h264/annexb.h"

namespace zorbit::hevc {
namespace {

constexpr uint32_t kLengthSizeOffset = 21;  // of the hvcC byte that ends in lengthSizeMinusOne

// What one NAL unit says about the packet, or that the walk goes on.
enum class Verdict { Continue, StartPoint, NoStartPoint };

// `header` holds the two bytes of nal_unit_header().
Verdict judge(const uint8_t* header) noexcept {
    // Units of other layers (multiview, scalable) are not the base layer's, which is all
    // libavcodec decodes by default.
    const int nuh_layer_id = (header[0] & 0x01) << 5 | header[1] >> 3;
    if (nuh_layer_id != 0) return Verdict::Continue;
    const int type = (header[0] >> 1) & 0x3F;
    if (type <= kNalTypeLastVcl) {
        return type >= kNalTypeFirstIrap && type <= kNalTypeLastIrap ? Verdict::StartPoint
                                                                     : Verdict::NoStartPoint;
    }
    if (type == kNalTypeVps || type == kNalTypeSps) return Verdict::StartPoint;
    return Verdict::Continue;
}

bool annexb_start_point(const uint8_t* data, uint32_t length) noexcept {
    // The packet need not open with a start code; then the first one found counts.
    uint32_t position = 0;
    if (length < 4 || !h264::is_start_code(data)) {
        position = h264::next_start_code(data, length);
        if (position == 0) return false;
    }
    while (true) {
        const uint8_t* p = data + position;
        // The search reports start codes whose 01 has three bytes behind it (a two-byte
        // NAL unit header and one more); the one at the packet's first byte must too.
        const uint32_t header = p[2] == 1 ? 3 : 4;
        if (length - position < header + 3) return false;
        const Verdict verdict = judge(p + header);
        if (verdict != Verdict::Continue) return verdict == Verdict::StartPoint;
        const uint32_t step = h264::next_start_code(p, length - position);
        if (step == 0) return false;
        position += step;
    }
}

bool length_prefixed_start_point(const uint8_t* data, uint32_t length,
                                 int nal_length_size) noexcept {
    const auto field = static_cast<uint32_t>(nal_length_size);
    uint32_t position = 0;
    while (length - position >= field) {
        uint32_t unit = 0;
        for (uint32_t i = 0; i < field; ++i) unit = unit << 8 | data[position + i];
        position += field;
        if (unit > length - position) return false;
        // A unit too short for its two-byte header says nothing.
        const Verdict verdict = unit >= 2 ? judge(data + position) : Verdict::Continue;
        if (verdict != Verdict::Continue) return verdict == Verdict::StartPoint;
        position += unit;
    }
    return false;
}

}  // namespace

int nal_length_size_from_hvcc(const uint8_t* codec_private, uint32_t length) noexcept {
    // libavcodec's test, which takes early muxers' configurationVersion 0 too: more than three
    // bytes that do not open with an Annex B start code.
    if (length <= 3 || (codec_private[0] == 0 && codec_private[1] == 0 && codec_private[2] <= 1))
        return 0;
    // Like libavcodec, a record too short for its lengthSizeMinusOne reads it as 0.
    const uint8_t length_size_byte =
        length > kLengthSizeOffset ? codec_private[kLengthSizeOffset] : 0;
    return (length_size_byte & 0x03) + 1;  // lengthSizeMinusOne
}

bool is_start_point(const uint8_t* data, uint32_t length, int nal_length_size) noexcept {
    if (nal_length_size == 0) return annexb_start_point(data, length);
    if (nal_length_size < 1 || nal_length_size > 4) return false;
    return length_prefixed_start_point(data, length, nal_length_size);
}

}  // namespace zorbit::hevc
