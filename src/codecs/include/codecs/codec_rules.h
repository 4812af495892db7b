// Each codec's facts in one place: how its decoder is set up and opened, where decoding may
// start, and the names hosts describe it by.
#pragma once

#include <cstdint>
#include <optional>

#include "zorbit/codec_plugin.h"

extern "C" {
#include <libavcodec/codec_id.h>  // the identifiers only; no library calls here
}

namespace zorbit {

struct PictureSize {
    int32_t width = 0;
    int32_t height = 0;
};

// What the stream's own headers in the codec-private bytes allow at create.
enum class HeaderSetup {
    OpenWithoutPriming,
    OpenAndPrime,  // feed the whole codec-private buffer through the decoder once
    LeaveUnopened  // the decoder opens later, at a packet that allows it
};

struct HeaderSetupResult {
    HeaderSetup outcome = HeaderSetup::OpenWithoutPriming;
    std::optional<PictureSize> size;  // for the context, when the headers give one
};

// Facts read once from the codec-private bytes that a start gate needs for every packet.
struct StreamFacts {
    uint8_t nal_length_size = 0;  // 0: Annex B packets; 1 to 4: length-prefixed NAL units
    bool reduced_still_picture_header = false;
    // Headers in the codec-private bytes that a flush makes the decoder forget and that a
    // start point need not repeat (AV1's sequence header in av1C): these bytes of the
    // codec-private ones, which the decoder has as extradata, go through it again after a reset.
    uint32_t refeed_offset = 0;
    uint32_t refeed_size = 0;  // 0: none
};

// What a host calls the codec in each container kind ("" where the kind has no name for it),
// and the kind to describe it by when its own container has none.
struct HostNames {
    const char* mp4;
    int32_t mp4_object_type;  // looked at only with "mp4v"
    const char* avi;
    const char* mpeg;
    const char* preferred_kind;
};

struct CodecRules {
    AVCodecID codec_id;
    const char* name;          // the key of tables outside the plug-in: hosts, fuzz seeds
    bool takes_codec_private;  // as the context's extradata
    bool takes_host_size;
    // Null: the decoder opens at create. Otherwise the stream's own headers set it up.
    HeaderSetupResult (*set_up_from_headers)(const uint8_t* codec_private,
                                             uint32_t length) noexcept;
    // For a decoder that creation left closed. Null: any packet opens it, with no size.
    // Otherwise only a packet for which it gives the size opens it.
    std::optional<PictureSize> (*late_open_size)(const uint8_t* packet, uint32_t length) noexcept;
    // Null: no facts.
    StreamFacts (*read_stream_facts)(const uint8_t* codec_private, uint32_t length) noexcept;
    // May decoding start at this packet? Null: at every packet.
    bool (*starts_here)(const StreamFacts& facts, const uint8_t* packet, uint32_t length) noexcept;
    HostNames host_names;
};

// What a codec's rules make of one stream's set-up, for every decoder set up by them: the
// plug-in's and the reference host's.
struct SetUpPlan {
    std::optional<PictureSize> size;  // for the context: the stream headers', else the host's
    bool codec_private_as_extradata = false;
    HeaderSetup outcome = HeaderSetup::OpenWithoutPriming;
    StreamFacts facts;
};

// `host_size` may be null. Reads the codec-private bytes; no library calls.
SetUpPlan plan_set_up(const CodecRules& rules, const FrameSize_t* host_size,
                      const uint8_t* codec_private, uint32_t length) noexcept;

// The rules of `codec_id`; codecs without a row of their own get generic rules with an empty
// name and no host names.
const CodecRules& codec_rules(AVCodecID codec_id) noexcept;

// The rules named `name`, or null.
const CodecRules* find_codec_rules(const char* name) noexcept;

// Every codec with rules of its own, for tables that list them all.
struct CodecRulesList {
    const CodecRules* begin_;
    const CodecRules* end_;
    const CodecRules* begin() const noexcept { return begin_; }
    const CodecRules* end() const noexcept { return end_; }
};
CodecRulesList all_codec_rules() noexcept;

}  // namespace zorbit
