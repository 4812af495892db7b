// SPDX-License-Identifier: BSD-2-Clause
// find_sps_picture_size over any bytes, as the decoder hands it codec-private data and packets.
#include <cstdint>

#include "exact_copy.h"
#include "h264/sps.h"

using zorbit::fuzz::ExactCopy;
using zorbit::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const ExactCopy input(data, size);
    const auto found = zorbit::h264::find_sps_picture_size(input.data(), input.size());
    if (!found) return 0;
    require(uint32_t(found->width) % 16 == 0 && uint32_t(found->height) % 16 == 0);
    return 0;
}
