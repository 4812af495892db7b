// SPDX-License-Identifier: BSD-2-Clause
// A file image in memory, read and sought by libavformat through a custom AVIOContext.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/library/av_owners.h"

namespace zorbit::host {

// Reads bytes that the caller keeps alive for as long as the input.
class MemoryInput {
  public:
    MemoryInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // A context that reads this input, for AVFormatContext::pb; it must not outlive the
    // input. Null when memory runs out.
    IoContextPtr make_context();

  private:
    static int read(void* opaque, uint8_t* buffer, int wanted);
    static int64_t seek(void* opaque, int64_t offset, int whence);

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

}  // namespace zorbit::host
