// SPDX-License-Identifier: BSD-2-Clause
// The NAL units of an HEVC packet, and the SEI messages of its prefix SEI units.
#include "host/input/hevc_timing.h"

namespace zorbit::host {
namespace {

constexpr int kFirstNonPictureType = 32;  // NAL unit types below are slices
constexpr int kPrefixSeiType = 39;
constexpr uint32_t kPictureTimingPayload = 1;

// An SEI unit's payload bytes, the emulation prevention bytes (00 00 03) taken out.
class PayloadBytes {
  public:
    PayloadBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool next(uint8_t& byte) {
        if (at_ < size_ && zeros_ >= 2 && data_[at_] == 3) {
            ++at_;
            zeros_ = 0;
        }
        if (at_ >= size_) return false;
        byte = data_[at_++];
        zeros_ = byte == 0 ? zeros_ + 1 : 0;
        return true;
    }
    // Another message follows, rather than the trailing bits (a last byte 0x80).
    bool more() const { return at_ + 1 < size_ || (at_ < size_ && data_[at_] != 0x80); }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    int zeros_ = 0;
};

// A count coded as bytes of 0xFF and a last byte below it, as SEI types and sizes are.
bool read_sei_number(PayloadBytes& bytes, uint32_t& number) {
    number = 0;
    uint8_t byte = 0;
    do {
        if (!bytes.next(byte)) return false;
        number += byte;
    } while (byte == 0xFF);
    return true;
}

bool has_picture_timing(const uint8_t* unit, size_t size) {
    PayloadBytes bytes(unit + 2, size - 2);  // after the two-byte NAL unit header
    while (bytes.more()) {
        uint32_t type = 0, length = 0;
        if (!read_sei_number(bytes, type) || !read_sei_number(bytes, length)) return false;
        if (type == kPictureTimingPayload) return true;
        uint8_t skipped = 0;
        for (uint32_t i = 0; i < length; ++i) {
            if (!bytes.next(skipped)) return false;
        }
    }
    return false;
}

void read_unit(const uint8_t* unit, size_t size, HevcPacketTiming& timing) {
    if (size < 2) return;
    const int type = (unit[0] >> 1) & 0x3F;
    if (type < kFirstNonPictureType) timing.has_picture = true;
    if (type == kPrefixSeiType && has_picture_timing(unit, size)) timing.has_picture_timing = true;
}

// The offset of the next 00 00 01 at or after `from`, or `size`.
size_t next_start_code(const uint8_t* data, size_t size, size_t from) {
    for (size_t i = from; i + 2 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
    }
    return size;
}

}  // namespace

int hevc_length_size(const std::vector<uint8_t>& codec_private) {
    // As libavcodec tells them apart: an hvcC record does not start with a start code.
    const bool hvcc = codec_private.size() > 3 &&
                      (codec_private[0] != 0 || codec_private[1] != 0 || codec_private[2] > 1);
    if (!hvcc) return 0;
    if (codec_private.size() < 23) return -1;  // too short to say
    return (codec_private[21] & 3) + 1;
}

HevcPacketTiming read_hevc_timing(const uint8_t* data, size_t size, int length_size) {
    HevcPacketTiming timing;
    if (length_size > 0) {
        size_t at = 0;
        while (size - at >= static_cast<size_t>(length_size)) {
            size_t length = 0;
            for (int i = 0; i < length_size; ++i) length = length << 8 | data[at++];
            if (length > size - at) break;
            read_unit(data + at, length, timing);
            at += length;
        }
        return timing;
    }
    for (size_t start = next_start_code(data, size, 0); start < size;) {
        const size_t unit = start + 3;
        const size_t next = next_start_code(data, size, unit);
        size_t end = next;
        while (end > unit && data[end - 1] == 0) --end;  // the zero byte of a 4-byte start code
        read_unit(data + unit, end - unit, timing);
        start = next;
    }
    return timing;
}

}  // namespace zorbit::host
