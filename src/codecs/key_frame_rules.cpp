// SPDX-License-Identifier: BSD-2-Clause
// HEVC and AV1: the facts their start gates read from the codec-private bytes.
#include "av1/obus.h"
#include "codecs/stream_header_rules.h"
#include "hevc/nal_units.h"

namespace zorbit::rules {

// The length size read here goes back into each packet test of hevc_starts_here, so facts must
// come from the same stream as the packets.
StreamFacts hevc_stream_facts(const uint8_t* codec_private, uint32_t length) noexcept {
    StreamFacts facts;
    facts.nal_length_size = uint8_t(hevc::nal_length_size_from_hvcc(codec_private, length));
    return facts;
}

bool hevc_starts_here(const StreamFacts& facts, const uint8_t* packet, uint32_t length) noexcept {
    return hevc::is_start_point(packet, length, facts.nal_length_size);
}

// Two separate reads of the same av1C bytes. The range is kept as an offset and a size, not a
// pointer, so it counts from the start of codec_private and needs those bytes at hand again when
// it is fed.
StreamFacts av1_stream_facts(const uint8_t* codec_private, uint32_t length) noexcept {
    StreamFacts facts;
    facts.reduced_still_picture_header =
        av1::reduced_still_picture_header_from_av1c(codec_private, length);
    const av1::ObuRange sequence_header = av1::sequence_header_in_av1c(codec_private, length);
    facts.refeed_offset = sequence_header.offset;
    facts.refeed_size = sequence_header.size;
    return facts;
}

bool av1_starts_here(const StreamFacts& facts, const uint8_t* packet, uint32_t length) noexcept {
    return av1::is_start_point(packet, length, facts.reduced_still_picture_header);
}

}  // namespace zorbit::rules
