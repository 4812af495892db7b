// SPDX-License-Identifier: BSD-2-Clause
// The interposed allocator: numbering, failure injection and live tracking in front of the real
// heap.
#include "tests/robustness/failing_allocator.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// The real heap behind us: the sanitizer's when there is one, else glibc's.
#if defined(__SANITIZE_ADDRESS__)
#define ZORBIT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORBIT_ASAN 1
#endif
#endif

extern "C" {
#ifdef ZORBIT_ASAN
void* __interceptor_malloc(size_t);
void* __interceptor_calloc(size_t, size_t);
void* __interceptor_realloc(void*, size_t);
int __interceptor_posix_memalign(void**, size_t, size_t);
void __interceptor_free(void*);
#define REAL(name) __interceptor_##name
#else
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
#define REAL(name) __libc_##name
#endif
}

namespace zorbit::testing::allocation {
namespace {

// Plain statics only: these run before main and inside the heap itself.
constexpr uint64_t kNever = UINT64_MAX;
bool g_counting = false;
uint64_t g_count = 0;
uint64_t g_fail_at = kNever;
bool g_keep_failing = false;
bool g_fired = false;

// Open addressing over the addresses handed out since arm(); a freed slot
// keeps a tombstone so that later probes go on past it.
constexpr size_t kSlots = size_t(1) << 17;
void* const kTombstone = reinterpret_cast<void*>(uintptr_t(1));
void* g_slots[kSlots];
size_t g_live = 0;
size_t g_used = 0;  // live entries and tombstones
bool g_overflowed = false;

size_t slot_of(void* p) {
    return (reinterpret_cast<uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15u >> 47;
}

void track(void* p) {
    if (!g_counting || p == nullptr) return;
    if (g_used >= kSlots / 2) {
        g_overflowed = true;
        return;
    }
    for (size_t i = slot_of(p);; i = (i + 1) & (kSlots - 1)) {
        if (g_slots[i] == nullptr || g_slots[i] == kTombstone) {
            if (g_slots[i] == nullptr) ++g_used;
            g_slots[i] = p;
            ++g_live;
            return;
        }
    }
}

void untrack(void* p) {
    if (!g_counting || p == nullptr || g_live == 0) return;
    for (size_t i = slot_of(p); g_slots[i] != nullptr; i = (i + 1) & (kSlots - 1)) {
        if (g_slots[i] == p) {
            g_slots[i] = kTombstone;
            --g_live;
            return;
        }
    }
}

// Numbers one allocation; true when it is to fail.
bool next_fails() {
    if (!g_counting) return false;
    const uint64_t number = g_count++;
    if (number == g_fail_at || (g_keep_failing && number > g_fail_at)) {
        g_fired = true;
        return true;
    }
    return false;
}

}  // namespace

void arm() {
    for (void*& slot : g_slots) slot = nullptr;
    g_live = 0;
    g_used = 0;
    g_overflowed = false;
    g_count = 0;
    g_fired = false;
    g_fail_at = kNever;
    g_keep_failing = false;
    g_counting = true;
}

void fail_at(uint64_t number, bool keep_failing) {
    g_fail_at = number;
    g_keep_failing = keep_failing;
}

void disarm() {
    g_fail_at = kNever;
    g_keep_failing = false;
}

void finish() {
    disarm();
    g_counting = false;
}

uint64_t count() {
    return g_count;
}

bool failure_fired() {
    return g_fired;
}

size_t live() {
    return g_live;
}

bool tracking_overflowed() {
    return g_overflowed;
}

}  // namespace zorbit::testing::allocation

namespace allocation = zorbit::testing::allocation;

extern "C" {

__attribute__((visibility("default"))) void* malloc(size_t size) {
    if (allocation::next_fails()) return nullptr;
    void* p = REAL(malloc)(size);
    allocation::track(p);
    return p;
}

__attribute__((visibility("default"))) void* calloc(size_t count, size_t size) {
    if (allocation::next_fails()) return nullptr;
    void* p = REAL(calloc)(count, size);
    allocation::track(p);
    return p;
}

__attribute__((visibility("default"))) void* realloc(void* old, size_t size) {
    if (old == nullptr || size != 0) {
        if (allocation::next_fails()) return nullptr;  // the old block stays as it was
    }
    void* p = REAL(realloc)(old, size);
    if (p != nullptr || size == 0) allocation::untrack(old);
    allocation::track(p);
    return p;
}

__attribute__((visibility("default"))) int posix_memalign(void** out, size_t alignment,
                                                          size_t size) {
    if (allocation::next_fails()) return ENOMEM;
#ifdef ZORBIT_ASAN
    const int result = REAL(posix_memalign)(out, alignment, size);
    if (result != 0) return result;
#else
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    *out = REAL(memalign)(alignment, size);
    if (*out == nullptr) return ENOMEM;
#endif
    allocation::track(*out);
    return 0;
}

__attribute__((visibility("default"))) void free(void* p) {
    allocation::untrack(p);
    REAL(free)(p);
}

}  // extern "C"

// operator new and delete over the functions above, so that C++ allocations
// are numbered like the rest and a failure throws as the standard says.
void* operator new(size_t size) {
    if (void* p = malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept {
    free(p);
}
void operator delete[](void* p) noexcept {
    free(p);
}
void operator delete(void* p, size_t) noexcept {
    free(p);
}
void operator delete[](void* p, size_t) noexcept {
    free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    free(p);
}
