// SPDX-License-Identifier: BSD-2-Clause
// Reads an H.263 packet's picture header for whether its picture is intra coded.
#include "host/input/h263_picture.h"

namespace zorbit::host {
namespace {

// Big-endian bits from a byte range, reading zeros past its end and remembering that it did.
class Bits {
  public:
    Bits(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint32_t read(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++position_) {
            size_t byte = position_ / 8;
            if (byte >= size_) {
                overrun_ = true;
                value <<= 1;
                continue;
            }
            value = (value << 1) | ((data_[byte] >> (7 - position_ % 8)) & 1u);
        }
        return value;
    }
    bool overrun() const { return overrun_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    bool overrun_ = false;
};

constexpr uint32_t kPictureStartCode = 0x20;  // 0000 0000 0000 0000 1000 00
constexpr uint32_t kExtendedPtype = 7;        // source format "extended PTYPE": PLUSPTYPE follows
constexpr uint32_t kUfepNone = 0;             // only MPPTYPE follows
constexpr uint32_t kUfepOpptype = 1;          // OPPTYPE, then MPPTYPE

}  // namespace

H263Coding read_h263_coding(const uint8_t* data, size_t size) {
    if (data == nullptr) return H263Coding::unreadable;
    Bits bits(data, size);
    if (bits.read(22) != kPictureStartCode) return H263Coding::unreadable;
    bits.read(8);                                             // TR
    if (bits.read(2) != 0b10) return H263Coding::unreadable;  // PTYPE's marker bits
    bits.read(3);                                             // split, camera, freeze
    uint32_t source_format = bits.read(3);
    uint32_t picture_type;  // 0 for an intra picture in both layouts
    if (source_format >= 1 && source_format <= 5) {
        picture_type = bits.read(1);
    } else if (source_format == kExtendedPtype) {
        uint32_t ufep = bits.read(3);
        if (ufep == kUfepOpptype) {
            bits.read(18);  // OPPTYPE
        } else if (ufep != kUfepNone) {
            return H263Coding::unreadable;
        }
        picture_type = bits.read(3);  // MPPTYPE's first bits: 0 I, 1 P, 2 PB, 3 B, 4 EI, 5 EP
        if (picture_type > 5) return H263Coding::unreadable;
    } else {
        return H263Coding::unreadable;  // forbidden (0) or reserved (6)
    }
    if (bits.overrun()) return H263Coding::unreadable;
    return picture_type == 0 ? H263Coding::intra : H263Coding::inter;
}

}  // namespace zorbit::host
