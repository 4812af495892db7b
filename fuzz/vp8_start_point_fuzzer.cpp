// SPDX-License-Identifier: BSD-2-Clause
// The VP8 start gate over any bytes: it answers from the first ten bytes, and only for a key frame.
#include <cstdint>

#include "exact_copy.h"
#include "vp8/frame_tag.h"

using zorbit::fuzz::ExactCopy;
using zorbit::fuzz::require;
namespace vp8 = zorbit::vp8;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const ExactCopy packet(data, size);
    const bool start = vp8::is_start_point(packet.data(), packet.size());
    // A key frame's tag, start code, width and height: libavcodec needs all ten bytes.
    if (start) require(size >= 10 && (data[0] & 0x01) == 0);
    // What follows the key frame header does not change the answer.
    if (size > 10) {
        const ExactCopy head(data, 10);
        require(vp8::is_start_point(head.data(), head.size()) == start);
    }
    return 0;
}
