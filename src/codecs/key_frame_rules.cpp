// HEVC, AV1, VP9 and VP8: decoders that open at create and start at the stream's key frames.
#include "av1/obus.h"
#include "codecs/stream_header_rules.h"
#include "hevc/nal_units.h"
#include "vp8/frame_tag.h"
#include "vp9/frames.h"

namespace zorbit::rules {

StreamFacts hevc_stream_facts(const uint8_t* codec_private, uint32_t length) noexcept {
    StreamFacts facts;
    facts.nal_length_size = uint8_t(hevc::nal_length_size_from_hvcc(codec_private, length));
    return facts;
}

bool hevc_starts_here(const StreamFacts& facts, const uint8_t* packet, uint32_t length) noexcept {
    return hevc::is_start_point(packet, length, facts.nal_length_size);
}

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

bool vp9_starts_here(const StreamFacts& /*facts*/, const uint8_t* packet,
                     uint32_t length) noexcept {
    return vp9::is_start_point(packet, length);
}

bool vp8_starts_here(const StreamFacts& /*facts*/, const uint8_t* packet,
                     uint32_t length) noexcept {
    return vp8::is_start_point(packet, length);
}

}  // namespace zorbit::rules
