// SPDX-License-Identifier: BSD-2-Clause
// The VP9 start gate over any bytes, and over superframes written around the input's frames.
#include <cstdint>
#include <vector>

#include "exact_copy.h"
#include "readers/vp9_superframe_writer.h"
#include "vp9/frames.h"

using zorbit::fuzz::ExactCopy;
using zorbit::fuzz::require;
namespace vp9 = zorbit::vp9;

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t first_size(const Bytes& packet) {
    const ExactCopy copy(packet.data(), packet.size());
    return vp9::first_frame_size(copy.data(), copy.size());
}

bool gate(const Bytes& packet) {
    const ExactCopy copy(packet.data(), packet.size());
    return vp9::is_start_point(copy.data(), copy.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;

    const Bytes raw(data, data + size);
    const uint32_t raw_first = first_size(raw);
    require(raw_first <= size);
    if (gate(raw)) {
        // frame_marker 10 opens the first frame, which holds at least the sync code.
        require(raw_first >= 4 && (data[0] & 0xC0) == 0x80);
    }

    // Script: the first byte gives the number of frames (bits 0-2) and the bytes per size
    // (bits 3-4); each frame takes a length byte (0 counts as 1) and that many bytes.
    const int frames_wanted = (data[0] & 0x07) + 1;
    const int bytes_per_size = ((data[0] >> 3) & 0x03) + 1;
    std::vector<Bytes> frames;
    size_t at = 1;
    while (int(frames.size()) < frames_wanted && at < size) {
        const size_t frame_size = data[at] == 0 ? 1 : data[at];
        ++at;
        if (size - at < frame_size) break;
        frames.emplace_back(data + at, data + at + frame_size);
        at += frame_size;
    }
    if (frames.empty()) return 0;
    const Bytes packet = zorbit::test_bytes::vp9_superframe(frames, bytes_per_size);

    // The superframe answers as its first frame alone would, unless that frame's own last
    // bytes form an index.
    require(first_size(packet) == frames[0].size());
    if (first_size(frames[0]) == frames[0].size()) require(gate(packet) == gate(frames[0]));

    // A size of 0 in the index breaks it.
    Bytes broken = packet;
    const size_t last_entry = broken.size() - 1 - bytes_per_size;
    for (int i = 0; i < bytes_per_size; ++i) broken[last_entry + i] = 0;
    require(first_size(broken) == 0 && !gate(broken));
    return 0;
}
