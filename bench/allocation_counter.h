// SPDX-License-Identifier: BSD-2-Clause
// Counts the process's heap allocations, made by anyone, through an interposed malloc family.
#pragma once

#include <cstdint>

namespace zorbit::bench {

// malloc, calloc, realloc, posix_memalign, aligned_alloc and memalign calls so far.
uint64_t allocations_so_far();

}  // namespace zorbit::bench
