// SPDX-License-Identifier: BSD-2-Clause
// H.264: the picture size from the SPS, a late open at the first SPS, and a gate at SPS or IDR.
#include "codecs/stream_header_rules.h"
#include "h264/annexb.h"
#include "h264/sps.h"

namespace zorbit::rules {
namespace {

std::optional<PictureSize> sps_size(const uint8_t* data, uint32_t length) {
    const auto size = h264::find_sps_picture_size(data, length);
    if (!size) return std::nullopt;
    return PictureSize{size->width, size->height};
}

}  // namespace

HeaderSetupResult h264_set_up(const uint8_t* codec_private, uint32_t length) noexcept {
    if (length == 0) return {HeaderSetup::OpenWithoutPriming, std::nullopt};
    const std::optional<PictureSize> size = sps_size(codec_private, length);
    if (!size) return {HeaderSetup::LeaveUnopened, std::nullopt};
    return {HeaderSetup::OpenAndPrime, size};
}

std::optional<PictureSize> h264_late_open_size(const uint8_t* packet, uint32_t length) noexcept {
    return sps_size(packet, length);
}

// An SPS before the first slice, or a first slice of an IDR picture.
bool h264_starts_here(const uint8_t* position, uint32_t remaining) noexcept {
    // The packet must hold the header byte behind its leading start code.
    if (remaining < 4 || (remaining == 4 && position[2] != 0x01)) return false;
    for (;;) {
        const int type = h264::nal_unit_type(position);
        if (type == h264::kNalTypeSps) return true;
        if (h264::is_slice_nal(uint8_t(type))) return type == h264::kNalTypeIdrSlice;
        // Later start codes come with at least three bytes behind their 01.
        const uint32_t step = h264::next_start_code(position, remaining);
        if (step == 0) return false;
        position += step;
        remaining -= step;
    }
}

}  // namespace zorbit::rules
