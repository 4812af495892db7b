// SPDX-License-Identifier: BSD-2-Clause
// The pictures a packet gave beyond the one delivered with it, waiting for the following calls.
#pragma once

#include <array>
#include <cstddef>

#include "decoder/library.h"

namespace zorbit {

// First in, first out; holds references to the decoder's pictures, never copies. Its frames
// are allocated once, on first use, and reused.
class PictureQueue {
  public:
    // More than any stream queues: a packet gives at most a reorder buffer's worth (16 for
    // H.264 and HEVC) at once. The bound keeps a hostile stream, whose every packet gives
    // several pictures, from holding ever more of the decoder's buffers.
    static constexpr size_t kCapacity = 16;

    // Moves the picture in; `picture` is left empty. False when the queue is full (or out of
    // memory): the picture is dropped then.
    bool push(AVFrame& picture) noexcept;
    // Moves the oldest picture into `picture`, whose previous picture is released first.
    // False when none waits; `picture` is released all the same.
    bool pop_into(AVFrame& picture) noexcept;
    void clear() noexcept;
    bool empty() const noexcept { return count_ == 0; }
    size_t size() const noexcept { return count_; }

  private:
    std::array<FramePtr, kCapacity> slots_;
    size_t first_ = 0;
    size_t count_ = 0;
};

}  // namespace zorbit
