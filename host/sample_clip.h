// SPDX-License-Identifier: BSD-2-Clause
// The sample clip built into zorbit-decode (host/sample/sample.mp4).
#pragma once

#include <cstddef>

extern const unsigned char zorbit_sample_clip[];
extern const std::size_t zorbit_sample_clip_size;
