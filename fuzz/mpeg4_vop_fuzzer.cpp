// SPDX-License-Identifier: BSD-2-Clause
// find_vop_start and vop_frame_type over any bytes, as the start gate reads a packet.
#include <cstdint>

#include "exact_copy.h"
#include "mpeg4/headers.h"

using zorbit::fuzz::ExactCopy;
using zorbit::fuzz::require;
namespace mpeg4 = zorbit::mpeg4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const ExactCopy input(data, size);
    const uint8_t* begin = input.data();
    const uint8_t* vop = mpeg4::find_vop_start(begin, input.size());
    require(zorbit::fuzz::is_first_mpeg4_start_code(input, vop,
                                                    [](uint8_t value) { return value == 0xB6; }));

    // The type is read from any position the caller may hand over: the one
    // found, and the input's own start, which need not hold a start code.
    const uint8_t* positions[] = {vop, begin};
    for (const uint8_t* p : positions) {
        if (p == nullptr) continue;
        const uint32_t remaining = uint32_t(begin + input.size() - p);
        const int32_t type = mpeg4::vop_frame_type(p, remaining);
        // vop_coding_type is the top two bits of the byte behind the start code.
        require(type == (remaining > 4 ? (p[4] >> 6) + 1 : mpeg4::kVopTypeNone));
    }
    return 0;
}
