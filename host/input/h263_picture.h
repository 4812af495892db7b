// SPDX-License-Identifier: BSD-2-Clause
// Reads an H.263 packet's picture header for whether its picture is intra coded.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorbit::host {

enum class H263Coding {
    intra,
    inter,       // P, PB, B or an enhancement layer's picture
    unreadable,  // no picture start code at the packet's start, or a header cut or malformed
};

// Reads the picture header the packet starts with, baseline PTYPE or PLUSPTYPE.
H263Coding read_h263_coding(const uint8_t* data, size_t size);

}  // namespace zorbit::host
