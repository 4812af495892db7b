// SPDX-License-Identifier: BSD-2-Clause
// Writes VP9 superframes, for the reader tests and the fuzz target alike.
#pragma once

#include <cstdint>
#include <vector>

namespace zorbit::test_bytes {

// The frames back to back, then the index: marker byte, each frame's size in
// `bytes_per_size` little-endian bytes, marker byte again.
inline std::vector<uint8_t> vp9_superframe(const std::vector<std::vector<uint8_t>>& frames,
                                           int bytes_per_size) {
    const auto marker =
        static_cast<uint8_t>(0xC0 | (bytes_per_size - 1) << 3 | (int(frames.size()) - 1));
    std::vector<uint8_t> out;
    for (const auto& frame : frames) out.insert(out.end(), frame.begin(), frame.end());
    out.push_back(marker);
    for (const auto& frame : frames) {
        for (int i = 0; i < bytes_per_size; ++i) out.push_back(uint8_t(frame.size() >> (8 * i)));
    }
    out.push_back(marker);
    return out;
}

}  // namespace zorbit::test_bytes
