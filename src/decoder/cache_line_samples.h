// SPDX-License-Identifier: BSD-2-Clause
// Sample buffers that start on a cache line, for the kernels' rings of widened rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace zorbit {

constexpr size_t kCacheLine = 64;

template <class T>
struct CacheLineAllocator {
    using value_type = T;
    CacheLineAllocator() = default;
    template <class U>
    CacheLineAllocator(const CacheLineAllocator<U>&) noexcept {}
    T* allocate(size_t count) {
        return static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t(kCacheLine)));
    }
    void deallocate(T* pointer, size_t) noexcept {
        ::operator delete(pointer, std::align_val_t(kCacheLine));
    }
    template <class U>
    bool operator==(const CacheLineAllocator<U>&) const noexcept {
        return true;
    }
};

// Rows whose bytes are a multiple of 64 (the chroma of 1920 and 3840 pixels, for one) then
// meet the vector filter's 64-byte loads whole: a load split over two lines costs two.
using CacheLineSamples = std::vector<int16_t, CacheLineAllocator<int16_t>>;

}  // namespace zorbit
