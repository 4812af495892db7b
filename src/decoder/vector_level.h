// SPDX-License-Identifier: BSD-2-Clause
// The widest vectors the fast conversions' kernels may use: what the CPU offers, found once per
// process, lowered only by the test hook in conversion_check.h.
#pragma once

#include <vector>

namespace zorbit {

// Each level includes those below it. Off x86 there are no kernels but the plain ones.
enum class VectorLevel { kScalar, kSse2, kSsse3, kAvx2, kAvx512bw };

// The level the kernels use: one relaxed atomic load, cheap enough for every row.
VectorLevel vector_level() noexcept;

// What the CPU offers, whatever the cap.
VectorLevel offered_vector_level() noexcept;

// Every level the kernels can be held to on this CPU, from the lowest they have (SSE2 on x86-64,
// the plain kernels elsewhere) up to what it offers.
std::vector<VectorLevel> offered_vector_levels();

// Holds the kernels to `level`, within offered_vector_levels(). Only the test hook
// conversion_testing::cap_vector_level calls it: it also starts a new proof generation, since
// what was proven at one level must not be taken for another.
void limit_vector_level(VectorLevel level) noexcept;

}  // namespace zorbit
