// SPDX-License-Identifier: BSD-2-Clause
// The read and seek callbacks of MemoryInput, and its context.
#include "host/input/memory_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zorbit::host {
namespace {

constexpr int kBufferSize = 64 * 1024;

}  // namespace

IoContextPtr MemoryInput::make_context() {
    AvMemoryPtr<uint8_t> buffer(static_cast<uint8_t*>(av_malloc(kBufferSize)));
    if (buffer == nullptr) return nullptr;
    IoContextPtr context(avio_alloc_context(buffer.get(), kBufferSize, 0, this, &MemoryInput::read,
                                            nullptr, &MemoryInput::seek));
    if (context != nullptr) buffer.release();  // the context's now
    return context;
}

int MemoryInput::read(void* opaque, uint8_t* buffer, int wanted) {
    auto* input = static_cast<MemoryInput*>(opaque);
    size_t left = input->size_ - input->position_;
    size_t count = std::min(left, static_cast<size_t>(wanted));
    if (count == 0) return AVERROR_EOF;
    std::memcpy(buffer, input->data_ + input->position_, count);
    input->position_ += count;
    return static_cast<int>(count);
}

int64_t MemoryInput::seek(void* opaque, int64_t offset, int whence) {
    auto* input = static_cast<MemoryInput*>(opaque);
    int64_t size = static_cast<int64_t>(input->size_);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return size;
    int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(input->position_)
                   : whence == SEEK_END ? size
                                        : 0;
    int64_t target = base + offset;
    if (target < 0 || target > size) return AVERROR(EINVAL);
    input->position_ = static_cast<size_t>(target);
    return target;
}

}  // namespace zorbit::host
