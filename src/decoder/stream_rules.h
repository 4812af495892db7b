// The rules of MPEG-4 Visual and H.264: set-up from the stream's own headers, late open, start
// gate.
#pragma once

#include <cstdint>

#include "decoder/decoder_instance.h"

namespace zorbit {

enum class SetupOutcome {
    OpenWithoutPriming,
    OpenAndPrime,  // feed the whole codec-private buffer through the decoder once
    LeaveUnopened  // `decode` opens the decoder when a packet allows it
};

// True for the codecs whose set-up reads the stream's own headers.
bool sets_up_from_stream_headers(AVCodecID codec_id) noexcept;

// Sizes the context from the VOL header or SPS in the codec-private bytes.
SetupOutcome set_up_from_stream_headers(DecoderInstance_t& instance, const uint8_t* codec_private,
                                        uint32_t codec_private_length) noexcept;

// May this packet open a decoder that creation left closed? For H.264 only a
// packet with an SPS that parses, which also sizes the context.
bool allows_late_open(DecoderInstance_t& instance, const uint8_t* data, uint32_t length) noexcept;

}  // namespace zorbit
