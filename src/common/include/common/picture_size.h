// SPDX-License-Identifier: BSD-2-Clause
// A picture's size in pixels, as the stream headers and the host give it.
#pragma once

#include <cstdint>

namespace zorbit {

struct PictureSize {
    int32_t width = 0;
    int32_t height = 0;
};

}  // namespace zorbit
