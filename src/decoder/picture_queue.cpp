// SPDX-License-Identifier: BSD-2-Clause
// A ring of frame references.
#include "decoder/picture_queue.h"

namespace zorbit {

bool PictureQueue::push(AVFrame& picture) noexcept {
    FramePtr* slot = count_ < kCapacity ? &slots_[(first_ + count_) % kCapacity] : nullptr;
    if (slot != nullptr && !*slot) *slot = alloc_frame();
    if (slot == nullptr || !*slot) {
        av_frame_unref(&picture);
        return false;
    }
    av_frame_move_ref(slot->get(), &picture);
    ++count_;
    return true;
}

bool PictureQueue::pop_into(AVFrame& picture) noexcept {
    av_frame_unref(&picture);
    if (count_ == 0) return false;
    av_frame_move_ref(&picture, slots_[first_].get());
    first_ = (first_ + 1) % kCapacity;
    --count_;
    return true;
}

void PictureQueue::clear() noexcept {
    for (; count_ > 0; --count_) {
        av_frame_unref(slots_[first_].get());
        first_ = (first_ + 1) % kCapacity;
    }
    first_ = 0;
}

}  // namespace zorbit
