// SPDX-License-Identifier: BSD-2-Clause
// The VP9 superframe index and the first bits of the uncompressed header.
#include "vp9/frames.h"

namespace zorbit::vp9 {
namespace {

constexpr uint8_t kSuperframeMarkerMask = 0xE0;
constexpr uint8_t kSuperframeMarker = 0xC0;  // 0b110 in the top three bits
constexpr uint32_t kFrameSyncCode = 0x498342;
constexpr uint32_t kFrameMarker = 2;

// The header's first bits, MSB first; reads past the frame give zeros, and the callers
// check the frame is long enough for what they use.
class HeaderBits {
  public:
    HeaderBits(const uint8_t* data, uint32_t length) : data_(data), length_(length) {}
    uint32_t read(int count) noexcept {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++used_) {
            const uint32_t byte = used_ / 8 < length_ ? data_[used_ / 8] : 0;
            value = value << 1 | ((byte >> (7 - used_ % 8)) & 1);
        }
        return value;
    }
    // Whole bytes touched so far.
    uint32_t bytes_used() const noexcept { return (used_ + 7) / 8; }

  private:
    const uint8_t* data_;
    uint32_t length_;
    uint32_t used_ = 0;
};

}  // namespace

uint32_t first_frame_size(const uint8_t* data, uint32_t length) noexcept {
    if (length == 0) return 0;
    const uint8_t marker = data[length - 1];
    if ((marker & kSuperframeMarkerMask) != kSuperframeMarker) return length;
    const uint32_t bytes_per_size = ((marker >> 3) & 0x03) + 1;
    const uint32_t frames = (marker & 0x07) + 1;
    const uint32_t index_size = 2 + bytes_per_size * frames;
    if (length < index_size || data[length - index_size] != marker) return length;

    // Sizes are little-endian, one per frame, between the two marker bytes.
    const uint8_t* entry = data + length - index_size + 1;
    const uint32_t room = length - index_size;
    uint32_t total = 0;
    uint32_t first = 0;
    for (uint32_t frame = 0; frame < frames; ++frame) {
        uint32_t size = 0;
        for (uint32_t i = 0; i < bytes_per_size; ++i) size |= uint32_t(entry[i]) << (8 * i);
        entry += bytes_per_size;
        if (size == 0 || size > room - total) return 0;
        total += size;
        if (frame == 0) first = size;
    }
    return first;
}

bool is_start_point(const uint8_t* data, uint32_t length) noexcept {
    const uint32_t size = first_frame_size(data, length);
    if (size == 0) return false;
    HeaderBits bits(data, size);
    if (bits.read(2) != kFrameMarker) return false;
    const uint32_t profile_low_bit = bits.read(1);
    const uint32_t profile = bits.read(1) << 1 | profile_low_bit;
    if (profile == 3 && bits.read(1) != 0) return false;  // reserved_zero
    if (bits.read(1) != 0) return false;                  // show_existing_frame
    if (bits.read(1) != 0) return false;                  // frame_type: 0 is KEY_FRAME
    bits.read(2);                                         // show_frame, error_resilient_mode
    if (bits.read(24) != kFrameSyncCode) return false;
    return bits.bytes_used() <= size;
}

}  // namespace zorbit::vp9
