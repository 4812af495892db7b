// SPDX-License-Identifier: BSD-2-Clause
// The malloc family of this executable: glibc's own functions behind a counter.
#include "bench/allocation_counter.h"

#include <cerrno>
#include <cstddef>

// glibc's allocator under its internal names; the definitions below take the
// public names for every library in the process, the plug-in included.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {
// One thread decodes; the benchmark starts none.
uint64_t allocations = 0;
}  // namespace

extern "C" {

void* malloc(size_t size) {
    ++allocations;
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    ++allocations;
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
    ++allocations;
    return __libc_realloc(pointer, size);
}

void* memalign(size_t alignment, size_t size) {
    ++allocations;
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    ++allocations;
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) {
    ++allocations;
    void* pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr) return ENOMEM;
    *result = pointer;
    return 0;
}

void free(void* pointer) {
    __libc_free(pointer);
}

}  // extern "C"

namespace zorbit::bench {

uint64_t allocations_so_far() {
    return allocations;
}

}  // namespace zorbit::bench
