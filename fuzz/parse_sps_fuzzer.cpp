// SPDX-License-Identifier: BSD-2-Clause
// parse_sps over an SPS NAL unit that ends where the input ends, with nothing behind it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "exact_copy.h"
#include "h264/annexb.h"
#include "h264/sps.h"

using zorbit::fuzz::ExactCopy;
using zorbit::fuzz::require;
namespace h264 = zorbit::h264;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    // The caller's contract: a start code stands at the position. Inputs
    // without one get an SPS start code and header in front.
    std::vector<uint8_t> nal;
    if (size < 4 || !h264::is_start_code(data)) nal = {0x00, 0x00, 0x01, 0x67};
    nal.insert(nal.end(), data, data + size);
    const ExactCopy input(nal.data(), nal.size());

    h264::SpsInfo_t first{};
    const int result = h264::parse_sps(input.data(), input.size(), first);
    require(result == 0 || result == -1);
    if (result != 0) return 0;
    // Whole macroblocks, in 32-bit arithmetic that may wrap.
    require(uint32_t(first.width) % 16 == 0 && uint32_t(first.height) % 16 == 0);
    require(first.frame_mbs_only_flag <= 1);
    // The same bytes parse to the same record: nothing depends on stale state.
    h264::SpsInfo_t second{};
    require(h264::parse_sps(input.data(), input.size(), second) == 0);
    require(std::memcmp(&first, &second, sizeof first) == 0);
    return 0;
}
