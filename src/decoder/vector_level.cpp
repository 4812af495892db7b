// SPDX-License-Identifier: BSD-2-Clause
// The CPU's vector level, found once per process, and its cap for tests.
#include "decoder/vector_level.h"

#include <algorithm>
#include <atomic>

namespace zorbit {
namespace {

VectorLevel detected() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();  // may run before the constructors that would otherwise do it
    if (!__builtin_cpu_supports("ssse3")) return VectorLevel::kSse2;
    if (!__builtin_cpu_supports("avx2")) return VectorLevel::kSsse3;
    if (!__builtin_cpu_supports("avx512bw")) return VectorLevel::kAvx2;
    return VectorLevel::kAvx512bw;
#else
    return VectorLevel::kScalar;
#endif
}

// The lowest level the kernels have: x86-64 always has SSE2, and they take it for granted.
constexpr VectorLevel kLowest =
#if defined(__x86_64__) || defined(__i386__)
    VectorLevel::kSse2;
#else
    VectorLevel::kScalar;
#endif

constexpr int kNotYet = -1;

// The level in use, found at the first call (whatever order the constructors run in).
constinit std::atomic<int> in_use{kNotYet};

}  // namespace

VectorLevel offered_vector_level() noexcept {
    static const VectorLevel offered = detected();
    return offered;
}

VectorLevel vector_level() noexcept {
    const int level = in_use.load(std::memory_order_relaxed);
    if (level != kNotYet) return VectorLevel(level);
    const VectorLevel offered = offered_vector_level();
    int expected = kNotYet;
    // A cap set meanwhile stays.
    in_use.compare_exchange_strong(expected, int(offered), std::memory_order_relaxed);
    return VectorLevel(in_use.load(std::memory_order_relaxed));
}

std::vector<VectorLevel> offered_vector_levels() {
    std::vector<VectorLevel> levels;
    for (int level = int(kLowest); level <= int(offered_vector_level()); ++level)
        levels.push_back(VectorLevel(level));
    return levels;
}

void limit_vector_level(VectorLevel level) noexcept {
    in_use.store(std::clamp(int(level), int(kLowest), int(offered_vector_level())),
                 std::memory_order_relaxed);
}

}  // namespace zorbit
