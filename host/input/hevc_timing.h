// SPDX-License-Identifier: BSD-2-Clause
// Reads an HEVC packet's NAL units for what says a picture is a field: picture timing SEI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorbit::host {

struct HevcPacketTiming {
    bool has_picture = false;         // a slice of a picture (a VCL NAL unit)
    bool has_picture_timing = false;  // a prefix SEI with a picture timing message
};

// The size of the NAL units' length fields given by an hvcC record (1, 2 or 4); 0 when the
// bytes are no hvcC record, as when the packets carry start codes.
int hevc_length_size(const std::vector<uint8_t>& codec_private);

// Reads the packet's NAL units, length-prefixed with `length_size` bytes, or, with 0, after
// start codes (Annex B). A length past the packet's end ends the reading.
HevcPacketTiming read_hevc_timing(const uint8_t* data, size_t size, int length_size);

}  // namespace zorbit::host
