// SPDX-License-Identifier: BSD-2-Clause
// VP8: the key frame test on the frame tag and the start code behind it.
#include <gtest/gtest.h>

#include "readers/test_bytes.h"
#include "vp8/frame_tag.h"

namespace zorbit::vp8 {
namespace {

using test_bytes::Bytes;

TEST(Vp8StartPoint, FrameTags) {
    struct Case {
        const char* name;
        Bytes packet;
        bool expected;
    };
    const Case cases[] = {
        {"key frame",
         {0xD0, 0x3D, 0x00,  // key_frame 0, version 0, show_frame 1, first_part_size
          0x9D, 0x01, 0x2A,  // start code
          0x80, 0x00,        // width 128, horizontal_scale 0
          0x60, 0x00},       // height 96, vertical_scale 0
         true},
        {"inter frame", {0x11, 0x0E, 0x00, 0x07, 0x10, 0x00, 0x80, 0x00, 0x60, 0x00, 0x12}, false},
        {"inter frame with a start code after its tag",
         {0x11, 0x0E, 0x00, 0x9D, 0x01, 0x2A, 0x80, 0x00, 0x60, 0x00},
         false},
        {"key frame cut before the height",
         {0xD0, 0x3D, 0x00, 0x9D, 0x01, 0x2A, 0x80, 0x00, 0x60},
         false},
        {"key frame tag without the start code",
         {0xD0, 0x3D, 0x00, 0x9D, 0x01, 0x2B, 0x80, 0x00, 0x60, 0x00},
         false},
        {"key frame tag alone", {0xD0, 0x3D, 0x00}, false},
        {"one byte", {0x00}, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_start_point(c.packet.data(), static_cast<uint32_t>(c.packet.size())),
                  c.expected)
            << c.name;
    }
}

}  // namespace
}  // namespace zorbit::vp8
