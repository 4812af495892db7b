// SPDX-License-Identifier: BSD-2-Clause
// find_vol_start and parse_vol_header over any bytes, as creation reads codec-private data.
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
    const uint8_t* vol = mpeg4::find_vol_start(begin, input.size());
    require(zorbit::fuzz::is_first_mpeg4_start_code(
        input, vol, [](uint8_t value) { return (value & 0xF0) == 0x20; }));
    if (vol == nullptr) return 0;

    const uint32_t remaining = uint32_t(begin + input.size() - vol);
    mpeg4::VolHeader_t header{};
    if (!mpeg4::parse_vol_header(vol, remaining, header)) return 0;
    require(header.vop_time_increment_bits <= 16);
    require(header.video_object_layer_width < 8192 && header.video_object_layer_height < 8192);
    // The same bytes from a fresh block give the same size: nothing else is read.
    mpeg4::VolHeader_t again{};
    const ExactCopy copy(vol, remaining);
    require(mpeg4::parse_vol_header(copy.data(), copy.size(), again));
    require(again.video_object_layer_width == header.video_object_layer_width &&
            again.video_object_layer_height == header.video_object_layer_height);
    return 0;
}
