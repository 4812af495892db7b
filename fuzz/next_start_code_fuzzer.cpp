// SPDX-License-Identifier: BSD-2-Clause
// next_start_code walked over the input as its callers walk it, against the byte-window reference.
#include <cstdint>

#include "exact_copy.h"
#include "h264/annexb.h"
#include "readers/start_code_reference.h"

using zorbit::fuzz::ExactCopy;
using zorbit::fuzz::require;
namespace h264 = zorbit::h264;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const ExactCopy input(data, size);
    // From the first byte, then from the second: one walk usually starts off a
    // start code and the other on one.
    for (uint32_t begin = 0; begin < 2 && begin < input.size(); ++begin) {
        uint32_t offset = begin;
        for (;;) {
            const uint8_t* p = input.data() + offset;
            const uint32_t remaining = input.size() - offset;
            const uint32_t step = h264::next_start_code(p, remaining);
            require(step == h264::reference::next_start_code(p, remaining));
            if (step == 0) break;
            // A reported start code keeps at least three bytes behind its 01.
            require(step < remaining && remaining - step >= 4);
            require(h264::is_start_code(p + step));
            const uint32_t one_at = step + (p[step + 2] == 1 ? 2 : 3);
            require(remaining - one_at >= 4);
            offset += step;
        }
    }
    return 0;
}
