// SPDX-License-Identifier: BSD-2-Clause
// Each codec's facts in one place: the names hosts describe it by, how its decoder is set up
// and opened, and where decoding may start.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "common/picture_size.h"
#include "zorbit/codec_plugin.h"

extern "C" {
#include <libavcodec/codec_id.h>  // the identifiers only; no library calls here
}

namespace zorbit {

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

// A short list written in a row as a braced list; a longer one fails the build, since the
// rows are constants.
template <typename T, size_t Most>
class RowList {
  public:
    constexpr RowList() = default;
    constexpr RowList(std::initializer_list<T> items) {
        if (items.size() > Most) throw "a row's list is longer than RowList holds";
        for (const T& item : items) items_[count_++] = item;
    }
    constexpr const T* begin() const noexcept { return items_.data(); }
    constexpr const T* end() const noexcept { return items_.data() + count_; }
    constexpr bool empty() const noexcept { return count_ == 0; }
    constexpr size_t size() const noexcept { return count_; }
    constexpr const T& operator[](size_t i) const noexcept { return items_[i]; }

  private:
    std::array<T, Most> items_{};
    size_t count_ = 0;
};

// Written as files spell them: the spelling of the name a host's FourCC matches is the tag
// that the decoder is given (libavformat gives it the file's own FourCC).
using Fourccs = RowList<const char*, 64>;
using HostNames = RowList<const char*, 2>;

struct ObjectTypeRange {
    int32_t first;
    int32_t last;  // inclusive
};
using ObjectTypes = RowList<ObjectTypeRange, 4>;

// One codec, or one form of it. Selection returns the row, so two rows of one codec may
// differ in their rules.
struct CodecRules {
    AVCodecID codec_id = AV_CODEC_ID_NONE;
    const char* name = "";  // ffprobe's name for the codec: the key of tables outside the plug-in

    // The FourCCs that select the row, per container kind, compared whole, ignoring case.
    Fourccs mp4 = {};
    // With an "MP4 FILE" FourCC, only these object types select the row; empty: any.
    ObjectTypes mp4_object_types = {};
    Fourccs avi = {};
    // "AVI FILE" names that stand for every file of the codec rather than for one FourCC:
    // they select the row as `avi` does, but tell the decoder no tag.
    HostNames avi_host_names = {};
    Fourccs mpeg = {};
    // Also selected in "MPEG FILE" by every FourCC that no row names there.
    bool mpeg_any_other_fourcc = false;

    bool takes_codec_private = false;  // as the context's extradata
    bool takes_host_size = false;
    // Each packet holds a whole picture that the decoder must not build on the one before. The
    // host tells no key flag, so such packets go to the decoder marked key, as libavformat marks
    // these samples: PNG reads an unmarked packet as a change to the previous picture.
    bool packets_are_whole_pictures = false;
    // Every sample the decoder gives lies within its format's depth, even from damaged packets.
    // Deep pictures of other decoders (raw video, the lossless codecs, and H.264, whose damaged
    // pictures can hold them) can hold samples past it and are checked as a fast conversion reads
    // them.
    bool keeps_samples_within_depth = false;
    // Null: the decoder opens at create. Otherwise the stream's own headers set it up.
    HeaderSetupResult (*set_up_from_headers)(const uint8_t* codec_private,
                                             uint32_t length) noexcept = nullptr;
    // For a decoder that creation left closed. Null: any packet opens it, with no size.
    // Otherwise only a packet for which it gives the size opens it.
    std::optional<PictureSize> (*late_open_size)(const uint8_t* packet,
                                                 uint32_t length) noexcept = nullptr;
    // Null: no facts.
    StreamFacts (*read_stream_facts)(const uint8_t* codec_private,
                                     uint32_t length) noexcept = nullptr;
    // May decoding start at this packet? Both null: at every packet.
    bool (*starts_here)(const uint8_t* packet, uint32_t length) noexcept = nullptr;
    // A gate that reads the facts too.
    bool (*starts_here_given)(const StreamFacts& facts, const uint8_t* packet,
                              uint32_t length) noexcept = nullptr;
};

// What a codec's rules make of one stream's set-up.
struct SetUpPlan {
    std::optional<PictureSize> size;  // for the context: the stream headers', else the host's
    bool codec_private_as_extradata = false;
    HeaderSetup outcome = HeaderSetup::OpenWithoutPriming;
    StreamFacts facts;
};

// `host_size` may be null. Reads the codec-private bytes; no library calls.
SetUpPlan plan_set_up(const CodecRules& rules, const FrameSize_t* host_size,
                      const uint8_t* codec_private, uint32_t length) noexcept;

// The row's start gate over one packet, given the facts its codec-private bytes gave.
bool starts_here(const CodecRules& rules, const StreamFacts& facts, const uint8_t* packet,
                 uint32_t length) noexcept;

// Every row, in the order selection walks them.
struct CodecRulesList {
    const CodecRules* begin_;
    const CodecRules* end_;
    const CodecRules* begin() const noexcept { return begin_; }
    const CodecRules* end() const noexcept { return end_; }
};
CodecRulesList all_codec_rules() noexcept;

// The first row named `name`, or null.
const CodecRules* find_codec_rules(const char* name) noexcept;

}  // namespace zorbit
