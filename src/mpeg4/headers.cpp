// SPDX-License-Identifier: BSD-2-Clause
// VOL and VOP start code searches, the VOL header fields up to the picture size, the VOP type.
#include "mpeg4/headers.h"

#include "mpeg4/mpeg4_bit_reader.h"

namespace zorbit::mpeg4 {

namespace {

constexpr uint8_t kVopStartCodeValue = 0xB6;
constexpr uint32_t kShapeRectangular = 0;
constexpr uint32_t kShapeGrayscale = 3;
constexpr uint32_t kExtendedPar = 15;
constexpr uint32_t kVbvParameterBits = 79;

// Only positions with more than four bytes from them to the end are examined.
template <typename Match>
const uint8_t* find_start_code(const uint8_t* p, uint32_t length, Match match) {
    for (uint32_t i = 0; length > 4 && i < length - 4; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && match(p[i + 3])) return p + i;
    }
    return nullptr;
}

// Just enough bits for 0 .. resolution - 1, at least 1; 0 for the forbidden resolution 0.
uint8_t time_increment_bits(uint32_t resolution) {
    if (resolution == 0) return 0;
    uint8_t bits = 1;
    while ((uint32_t{1} << bits) < resolution) ++bits;
    return bits;
}

void read_vol_header(Mpeg4BitReader& reader, VolHeader_t& header, bool& complete) {
    reader.skip(32);  // video_object_layer_start_code
    reader.skip(1);   // random_accessible_vol
    reader.skip(8);   // video_object_type_indication
    uint32_t verid = 1;
    if (reader.read(1)) {        // is_object_layer_identifier
        verid = reader.read(4);  // video_object_layer_verid
        reader.skip(3);          // video_object_layer_priority
    }
    header.aspect_ratio_info = static_cast<uint8_t>(reader.read(4));
    if (header.aspect_ratio_info == kExtendedPar) {
        header.par_width = static_cast<uint8_t>(reader.read(8));
        header.par_height = static_cast<uint8_t>(reader.read(8));
    }
    if (reader.read(1)) {                                    // vol_control_parameters
        reader.skip(2);                                      // chroma_format
        reader.skip(1);                                      // low_delay
        if (reader.read(1)) reader.skip(kVbvParameterBits);  // vbv_parameters
    }
    const uint32_t shape = reader.read(2);                       // video_object_layer_shape
    if (shape == kShapeGrayscale && verid != 1) reader.skip(4);  // shape extension
    reader.skip(1);                                              // marker_bit
    header.vop_time_increment_resolution = static_cast<uint16_t>(reader.read(16));
    header.vop_time_increment_bits = time_increment_bits(header.vop_time_increment_resolution);
    reader.skip(1);        // marker_bit
    if (reader.read(1)) {  // fixed_vop_rate
        header.fixed_vop_time_increment =
            static_cast<uint16_t>(reader.read(header.vop_time_increment_bits));
    } else {
        header.fixed_vop_time_increment = 0;
    }
    if (shape != kShapeRectangular) {
        header.video_object_layer_width = 0;
        header.video_object_layer_height = 0;
        complete = true;
        return;
    }
    reader.skip(1);  // marker_bit
    header.video_object_layer_width = static_cast<uint16_t>(reader.read(13));
    reader.skip(1);  // marker_bit
    header.video_object_layer_height = static_cast<uint16_t>(reader.read(13));
    // The marker bit after the height must be there, though nothing looks at it.
    complete = reader.bits_available() > 0;
}

}  // namespace

const uint8_t* find_vol_start(const uint8_t* p, uint32_t length) noexcept {
    return find_start_code(p, length, [](uint8_t value) { return (value & 0xF0) == 0x20; });
}

const uint8_t* find_vop_start(const uint8_t* p, uint32_t length) noexcept {
    return find_start_code(p, length, [](uint8_t value) { return value == kVopStartCodeValue; });
}

bool parse_vol_header(const uint8_t* p, uint32_t length, VolHeader_t& header) noexcept {
    Mpeg4BitReader reader(p, length);
    bool complete = false;
    try {
        read_vol_header(reader, header, complete);
    } catch (int) {
        return false;
    }
    return complete;
}

int32_t vop_frame_type(const uint8_t* p, uint32_t length) noexcept {
    if (length <= 4) return kVopTypeNone;
    Mpeg4BitReader reader(p, length);
    try {
        reader.skip(32);                                          // vop_start_code
        return static_cast<int32_t>(reader.read(2)) + kVopTypeI;  // vop_coding_type
    } catch (int) {
        return kVopTypeNone;
    }
}

}  // namespace zorbit::mpeg4
