// SPDX-License-Identifier: BSD-2-Clause
// An allocator interposed on the whole test process: it fails chosen allocations and tracks what
// stays live.
//
// The test executable defines malloc, calloc, realloc, posix_memalign, free and the
// operator new/delete family, so every call from the plug-in and from the shared
// FFmpeg libraries (through their PLT) lands here. Allocations are numbered from 0
// after arm().
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorbit::testing::allocation {

// Starts numbering from 0 and tracking, with nothing failing yet.
void arm();

// Allocation `number` fails; with `keep_failing`, every one after it too.
void fail_at(uint64_t number, bool keep_failing = false);

// No more failures; numbering and tracking go on until finish().
void disarm();

// Stops numbering and tracking.
void finish();

// Allocations numbered since arm().
uint64_t count();

// Whether an allocation has been made to fail since arm().
bool failure_fired();

// Allocations made since arm() and not freed yet.
size_t live();

// More allocations stayed live than the tracker holds; live() is then too low.
bool tracking_overflowed();

}  // namespace zorbit::testing::allocation
