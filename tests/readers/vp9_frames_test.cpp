// SPDX-License-Identifier: BSD-2-Clause
// VP9: the superframe index and the key frame test on a packet's first frame.
#include <gtest/gtest.h>

#include <vector>

#include "readers/test_bytes.h"
#include "readers/vp9_superframe_writer.h"
#include "vp9/frames.h"

namespace zorbit::vp9 {
namespace {

using test_bytes::Bytes;
using test_bytes::concat;
using test_bytes::from_bits;
using test_bytes::vp9_superframe;

// Uncompressed headers, profile 0: frame_marker 10, profile_low_bit, profile_high_bit,
// show_existing_frame, frame_type, show_frame, error_resilient_mode; then, for a key frame,
// frame_sync_code 49 83 42 and the rest of the header.
const Bytes kKey = {0x82, 0x49, 0x83, 0x42, 0x00, 0x07, 0xF0};  // 10 0 0 0 0 1 0
// The frame lengths matter: the indexes written by hand further down claim 7 bytes for kKey and 5
// for this one. None of the four frames ends in a byte whose top three bits are 110, so none can
// be taken for a superframe by its last byte.
const Bytes kInter = {0x86, 0x00, 0x40, 0x92, 0x11};            // 10 0 0 0 1 1 0
const Bytes kHiddenInter = {0x84, 0x00, 0x80, 0x49, 0x7A};      // 10 0 0 0 1 0 0
const Bytes kShowExisting = {0x88};  // 10 0 0 1, frame_to_show_map_idx 000

bool gate(const Bytes& packet) {
    return is_start_point(packet.data(), static_cast<uint32_t>(packet.size()));
}

TEST(Vp9StartPoint, FrameHeaders) {
    struct Case {
        const char* name;
        Bytes packet;
        bool expected;
    };
    // The low profile bit comes first, so 0xA2 (10 1 0) is profile 1 and 0x92 (10 0 1) is profile
    // 2. In the case ending in 0xC1, that byte would announce two 1-byte sizes and so an index of
    // 2 + 2 = 4 bytes. The byte where such an index would start is 0x83 and not 0xC1, so the
    // packet is one plain frame.
    const Case cases[] = {
        {"key frame", kKey, true},
        {"inter frame", kInter, false},
        {"hidden inter frame", kHiddenInter, false},
        {"show-existing frame", kShowExisting, false},
        {"profile 1 key frame", {0xA2, 0x49, 0x83, 0x42, 0x00}, true},
        {"profile 2 key frame", {0x92, 0x49, 0x83, 0x42, 0x00}, true},
        {"profile 3 key frame: reserved_zero before show_existing_frame",
         from_bits("10 1 1 0 0 0 1 0"                // marker, profile 3, reserved_zero, flags
                   "01001001 10000011 01000010 0"),  // frame_sync_code, one bit moved
         true},
        {"profile 3 with reserved_zero set",
         from_bits("10 1 1 1 0 0 1 0 01001001 10000011 01000010 0"), false},
        {"profile 3 show-existing frame", from_bits("10 1 1 0 1 000"), false},
        {"frame_marker 00", {0x02, 0x49, 0x83, 0x42, 0x00}, false},
        {"frame_marker 11", {0xC2, 0x49, 0x83, 0x42, 0x00}, false},
        {"key frame with a broken sync code", {0x82, 0x49, 0x83, 0x43, 0x00}, false},
        {"key frame cut inside the sync code", {0x82, 0x49, 0x83}, false},
        {"key frame ending with its sync code", {0x82, 0x49, 0x83, 0x42}, true},
        {"key frame whose last byte only looks like an index marker",
         {0x82, 0x49, 0x83, 0x42, 0x00, 0xC1},
         true},
        {"one byte", {0x82}, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gate(c.packet), c.expected) << c.name;
    }
}

TEST(Vp9StartPoint, Superframes) {
    struct Case {
        const char* name;
        Bytes packet;
        bool expected;
        // A value of 0 stands for a packet whose index is refused or that holds no frame;
        // is_start_point must then be false even if the packet begins with a key frame.
        uint32_t first_frame_size;
    };
    // An index marker is 110, then the bytes per size minus 1 in two bits, then the frame count
    // minus 1 in three. 0xDB is 110 11 011: four sizes of 4 bytes, an index of 18 bytes. Its sizes
    // add up to 2^32 + 8, which 32 bits would cut to 8, less than the 25-byte packet. In the last
    // case 0xC9 announces a 6-byte index, but the byte at its start is 0x07, so all 11 bytes count
    // as one frame.
    const Case cases[] = {
        {"key frame first, 1-byte sizes", vp9_superframe({kKey, kInter}, 1), true, 7},
        {"key frame first, 2-byte sizes", vp9_superframe({kKey, kInter}, 2), true, 7},
        {"key frame first, 3-byte sizes", vp9_superframe({kKey, kInter}, 3), true, 7},
        {"key frame first, 4-byte sizes", vp9_superframe({kKey, kInter}, 4), true, 7},
        {"key frame alone in a superframe", vp9_superframe({kKey}, 1), true, 7},
        {"hidden alt-ref, then a shown inter frame", vp9_superframe({kHiddenInter, kInter}, 1),
         false, 5},
        {"hidden alt-ref, then a key frame", vp9_superframe({kHiddenInter, kKey}, 1), false, 5},
        {"eight frames",
         vp9_superframe({kKey, kInter, kInter, kInter, kInter, kInter, kInter, kInter}, 2), true,
         7},
        {"show-existing frame first", vp9_superframe({kShowExisting, kInter}, 1), false, 1},
        {"index alone",
         {0xC1, 0x07, 0x05, 0xC1},  // marker: 1-byte sizes, 2 frames; sizes 7 and 5; marker
         false,
         0},
        {"a size of 0",
         concat({kKey, kInter, {0xC1, 0x07, 0x00, 0xC1}}),  // kInter's size written as 0
         false, 0},
        {"sizes adding up to more than the frames",
         concat({kKey, kInter, {0xC1, 0x07, 0x06, 0xC1}}),  // 7 + 6 bytes claimed, 12 there
         false, 0},
        {"a first size past the packet", concat({kKey, {0xC0, 0x20, 0xC0}}), false, 0},
        {"sizes that would wrap 32 bits",
         concat({kKey,
                 {0xDB,                             // 4-byte sizes, 4 frames
                  0x07, 0x00, 0x00, 0x00,           // 7
                  0xFF, 0xFF, 0xFF, 0xFF,           // 2^32 - 1
                  0x01, 0x00, 0x00, 0x00,           // 1
                  0x01, 0x00, 0x00, 0x00, 0xDB}}),  // 1
         false, 0},
        {"index markers that differ: one frame, read whole",
         concat({kKey, {0xC1, 0x07, 0x05, 0xC9}}), true, 11},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gate(c.packet), c.expected) << c.name;
        // Checking the size as well tells two kinds of false apart: 5 or 1 means a first frame was
        // found that is no key frame, while 0 means the packet was refused.
        EXPECT_EQ(first_frame_size(c.packet.data(), static_cast<uint32_t>(c.packet.size())),
                  c.first_frame_size)
            << c.name;
    }
}

}  // namespace
}  // namespace zorbit::vp9
