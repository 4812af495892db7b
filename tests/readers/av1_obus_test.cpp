// SPDX-License-Identifier: BSD-2-Clause
// AV1: the start gate over a temporal unit's OBUs, and the sequence header flag from av1C.
#include <gtest/gtest.h>

#include "av1/obus.h"
#include "readers/test_bytes.h"

namespace zorbit::av1 {
namespace {

using test_bytes::Bytes;
using test_bytes::concat;

// obu_header with obu_has_size_field 1 and no extension, then a one-byte leb128 size.
Bytes obu(int type, const Bytes& payload) {
    Bytes out = {static_cast<uint8_t>(type << 3 | 0x02), static_cast<uint8_t>(payload.size())};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Sequence header payloads: seq_profile (3 bits), still_picture, reduced_still_picture_header,
// then the rest as libaom writes it for 128x96.
const Bytes kSequenceHeader = {0x00, 0x00, 0x00, 0x03, 0x37, 0xFB, 0xE6, 0xD7, 0xC8, 0x02};
const Bytes kReducedSequenceHeader = {0x18, 0x1C, 0x37, 0xFB, 0xE6, 0xD7, 0xC8, 0x02};

// Frame header payloads, first byte: show_existing_frame, frame_type (2 bits), show_frame.
const Bytes kKeyShown = {0x14, 0x0A, 0x14, 0x00};        // 0 00 1: KEY_FRAME, shown
const Bytes kKeyHidden = {0x04, 0x0A, 0x14, 0x00};       // 0 00 0: KEY_FRAME, not shown
const Bytes kInterShown = {0x32, 0x01, 0xE0, 0x40};      // 0 01 1: INTER_FRAME, shown
const Bytes kInterHidden = {0x29, 0x05, 0xD0, 0x17};     // 0 01 0: an alt-ref frame
const Bytes kIntraOnlyShown = {0x52, 0x01, 0xE0, 0x40};  // 0 10 1: INTRA_ONLY_FRAME
const Bytes kSwitchShown = {0x72, 0x01, 0xE0, 0x40};     // 0 11 1: SWITCH_FRAME
const Bytes kShowExisting = {0x88};  // 1, frame_to_show_map_idx 0: shows a stored frame

bool gate(const Bytes& packet, bool reduced_still_picture_header = false) {
    return is_start_point(packet.data(), static_cast<uint32_t>(packet.size()),
                          reduced_still_picture_header);
}

TEST(Av1StartPoint, TemporalUnits) {
    struct Case {
        const char* name;
        Bytes packet;
        bool expected;
    };
    const Case cases[] = {
        {"temporal delimiter, sequence header, key frame",
         concat({obu(kObuTemporalDelimiter, {}), obu(kObuSequenceHeader, kSequenceHeader),
                 obu(kObuFrame, kKeyShown)}),
         true},
        {"sequence header, key frame header, tile group",
         concat({obu(kObuSequenceHeader, kSequenceHeader), obu(kObuFrameHeader, kKeyShown),
                 obu(kObuTileGroup, {0xAA, 0xBB})}),
         true},
        {"key frame without a sequence header", obu(kObuFrame, kKeyShown), true},
        {"metadata and padding before the key frame",
         concat({obu(kObuMetadata, {0x01, 0x02}), obu(kObuPadding, {0x00, 0x00}),
                 obu(kObuFrame, kKeyShown)}),
         true},
        {"inter frame", obu(kObuFrame, kInterShown), false},
        {"inter frame header and tile group",
         concat({obu(kObuFrameHeader, kInterShown), obu(kObuTileGroup, {0xAA})}), false},
        {"hidden key frame", obu(kObuFrame, kKeyHidden), false},
        {"intra-only frame", obu(kObuFrame, kIntraOnlyShown), false},
        {"switch frame", obu(kObuFrame, kSwitchShown), false},
        {"show-existing frame", obu(kObuFrameHeader, kShowExisting), false},
        {"hidden alt-ref, then the shown inter frame",
         concat({obu(kObuFrame, kInterHidden), obu(kObuFrame, kInterShown)}), false},
        {"hidden alt-ref, then a shown key frame",
         concat({obu(kObuFrame, kInterHidden), obu(kObuFrame, kKeyShown)}), true},
        {"a redundant copy of a key frame header does not count",
         obu(kObuRedundantFrameHeader, kKeyShown), false},
        {"sequence header alone", obu(kObuSequenceHeader, kSequenceHeader), false},
        {"empty frame header", obu(kObuFrameHeader, {}), false},
        {"temporal delimiter alone", obu(kObuTemporalDelimiter, {}), false},
        {"empty packet", {}, false},
        {"one byte: a frame OBU header without its size", {0x32}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gate(c.packet), c.expected) << c.name;
    }
}

TEST(Av1StartPoint, ObuHeaderForms) {
    struct Case {
        const char* name;
        Bytes packet;
        bool expected;
    };
    const Case cases[] = {
        {"extension byte before the size",
         {0x36,                           // OBU_FRAME, obu_extension_flag 1, obu_has_size_field 1
          0x28,                           // temporal_id 1, spatial_id 1
          0x04, 0x14, 0x0A, 0x14, 0x00},  // obu_size 4, a shown key frame
         true},
        {"inter frame whose size byte would read as a key frame if the extension were missed",
         concat({{0x36,   // OBU_FRAME, obu_extension_flag 1, obu_has_size_field 1
                  0x08,   // spatial_id 1: misread, a size of 8
                  0x14},  // obu_size 20: misread, a shown key frame
                 {0x32},  // a shown inter frame
                 Bytes(19, 0xAA)}),
         false},
        {"last OBU without a size field runs to the end",
         {0x12, 0x00,               // temporal delimiter, obu_size 0
          0x30,                     // OBU_FRAME, obu_has_size_field 0
          0x14, 0x0A, 0x14, 0x00},  // a shown key frame
         true},
        {"size written in two leb128 bytes, the second one redundant",
         {0x32, 0x84, 0x00, 0x14, 0x0A, 0x14, 0x00},
         true},
        {"size that runs past the packet", {0x32, 0x05, 0x14, 0x0A, 0x14, 0x00}, false},
        {"a broken OBU ends the walk before a key frame",
         {0x2A, 0x7F, 0x01,  // metadata promising 127 bytes
          0x32, 0x04, 0x14, 0x0A, 0x14, 0x00},
         false},
        {"leb128 that runs off the end", {0x32, 0x80, 0x80}, false},
        {"leb128 of eight bytes",
         {0x32, 0x84, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x14, 0x0A, 0x14, 0x00},
         true},
        {"leb128 longer than eight bytes",
         {0x32, 0x84, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x14, 0x0A, 0x14, 0x00},
         false},
        {"extension byte, no size field",
         {0x34,                     // OBU_FRAME, obu_extension_flag 1, obu_has_size_field 0
          0x08,                     // spatial_id 1
          0x14, 0x0A, 0x14, 0x00},  // a shown key frame to the end of the packet
         true},
        {"extension flag with the extension byte missing", {0x36}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gate(c.packet), c.expected) << c.name;
    }
}

TEST(Av1StartPoint, ReducedStillPictureHeaderFromThePacketOrTheCodecPrivateBytes) {
    // With reduced_still_picture_header every frame is a shown key frame: the byte that
    // would otherwise say show_existing_frame (0x88) belongs to other fields.
    const Bytes still_frame = {0x88, 0x0A, 0x14, 0x00};
    struct Case {
        const char* name;
        Bytes packet;
        bool from_codec_private;
        bool expected;
    };
    const Case cases[] = {
        {"flag in the packet's sequence header",
         concat({obu(kObuSequenceHeader, kReducedSequenceHeader), obu(kObuFrame, still_frame)}),
         false, true},
        {"flag only in the codec-private bytes", obu(kObuFrame, still_frame), true, true},
        {"no flag anywhere: read as show_existing_frame", obu(kObuFrame, still_frame), false,
         false},
        {"the packet's sequence header overrides the codec-private bytes",
         concat({obu(kObuSequenceHeader, kSequenceHeader), obu(kObuFrame, still_frame)}), true,
         false},
        {"the nearest sequence header before the frame counts",
         concat({obu(kObuSequenceHeader, kSequenceHeader),
                 obu(kObuSequenceHeader, kReducedSequenceHeader), obu(kObuFrame, still_frame)}),
         false, true},
        {"an empty sequence header keeps the flag",
         concat({obu(kObuSequenceHeader, {}), obu(kObuFrame, still_frame)}), true, true},
        {"an empty frame header is no frame, even for still pictures", obu(kObuFrameHeader, {}),
         true, false},
        {"still a frame header is needed", obu(kObuSequenceHeader, kReducedSequenceHeader), true,
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gate(c.packet, c.from_codec_private), c.expected) << c.name;
    }
}

// The sequence header among av1C's configOBUs: its flag for the gate, and where it lies, to be
// fed again after a reset.
TEST(Av1CodecPrivate, SequenceHeaderFromAv1c) {
    const Bytes av1c_header = {
        0x81,  // marker 1, version 1
        0x00,  // seq_profile 0, seq_level_idx_0 0
        0x0C,  // high_bitdepth 0, twelve_bit 0, monochrome 0, chroma_subsampling 1 1
        0x00,  // no initial_presentation_delay
    };
    struct Case {
        const char* name;
        Bytes bytes;
        bool reduced_still_picture_header;
        uint32_t offset, size;  // of the sequence header OBU
    };
    const Case cases[] = {
        {"sequence header with the flag",
         concat({av1c_header, obu(kObuSequenceHeader, kReducedSequenceHeader)}), true, 4, 10},
        {"sequence header without it",
         concat({av1c_header, obu(kObuSequenceHeader, kSequenceHeader)}), false, 4, 12},
        {"metadata before the sequence header",
         concat({av1c_header, obu(kObuMetadata, {0x01}),
                 obu(kObuSequenceHeader, kReducedSequenceHeader)}),
         true, 7, 10},
        {"no configOBUs", av1c_header, false, 0, 0},
        {"a sequence header that runs past the end",
         concat({av1c_header, {0x0A, 0x09, 0x18, 0x1C}}), false, 0, 0},
        {"version 0",
         concat({{0x80, 0x00, 0x0C, 0x00}, obu(kObuSequenceHeader, kReducedSequenceHeader)}), false,
         0, 0},
        {"bare OBUs are no av1C", obu(kObuSequenceHeader, kReducedSequenceHeader), false, 0, 0},
        {"three bytes", {0x81, 0x00, 0x0C}, false, 0, 0},
        {"empty", {}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto length = static_cast<uint32_t>(c.bytes.size());
        EXPECT_EQ(reduced_still_picture_header_from_av1c(c.bytes.data(), length),
                  c.reduced_still_picture_header);
        const ObuRange range = sequence_header_in_av1c(c.bytes.data(), length);
        EXPECT_EQ(range.offset, c.offset);
        EXPECT_EQ(range.size, c.size);
    }
}

}  // namespace
}  // namespace zorbit::av1
