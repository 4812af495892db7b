// SPDX-License-Identifier: BSD-2-Clause
// The HEVC start gate over any bytes, and over the same NAL units written in both packet forms.
#include <cstdint>
#include <vector>

#include "exact_copy.h"
#include "hevc/nal_units.h"

using zorbit::fuzz::ExactCopy;
using zorbit::fuzz::require;
namespace hevc = zorbit::hevc;

namespace {

using Bytes = std::vector<uint8_t>;

bool gate(const Bytes& packet, int nal_length_size) {
    const ExactCopy copy(packet.data(), packet.size());
    return hevc::is_start_point(copy.data(), copy.size(), nal_length_size);
}

// Emulation prevention as an encoder applies it, and no zero at the end, so that the unit
// holds no start code and its end cannot merge into the next one.
Bytes escaped(const uint8_t* unit, size_t size) {
    Bytes out;
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        if (zeros >= 2 && unit[i] <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(unit[i]);
        zeros = unit[i] == 0 ? zeros + 1 : 0;
    }
    if (out.back() == 0) out.push_back(0x80);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;

    // Any bytes, read in the form the first byte picks.
    const int form = data[0] % 5;
    const ExactCopy packet(data + 1, size - 1);
    const bool start = hevc::is_start_point(packet.data(), packet.size(), form);
    if (start) {
        // A NAL unit header inside the packet: behind a 3-byte start code with one byte
        // more, or both header bytes behind a length field.
        require(packet.size() >= uint32_t(form == 0 ? 6 : form + 2));
    }
    const int from_hvcc = hevc::nal_length_size_from_hvcc(packet.data(), packet.size());
    // hvcC exactly when more than three bytes do not open with an Annex B start code.
    const bool opens_with_start_code = packet.size() >= 3 && packet.data()[0] == 0 &&
                                       packet.data()[1] == 0 && packet.data()[2] <= 1;
    require((from_hvcc != 0) == (packet.size() > 3 && !opens_with_start_code));
    require(from_hvcc <= 4);

    // The rest as NAL units of 3 to 34 bytes, each led by a byte that gives its size and
    // start code form: the two packet forms of the same units must get the same answer.
    const int nal_length_size = (data[0] & 0x03) + 1;
    Bytes annexb;
    Bytes prefixed;
    size_t at = 1;
    while (at < size) {
        const uint8_t lead = data[at++];
        const size_t unit_size = 3 + (lead & 0x1F) % 32;
        if (size - at < unit_size) break;
        const Bytes unit = escaped(data + at, unit_size);
        at += unit_size;
        if (annexb.empty() || (lead & 0x80) != 0) annexb.push_back(0);
        annexb.insert(annexb.end(), {0x00, 0x00, 0x01});
        annexb.insert(annexb.end(), unit.begin(), unit.end());
        for (int i = nal_length_size; i-- > 0;) prefixed.push_back(uint8_t(unit.size() >> (8 * i)));
        prefixed.insert(prefixed.end(), unit.begin(), unit.end());
    }
    require(gate(annexb, 0) == gate(prefixed, nal_length_size));
    return 0;
}
