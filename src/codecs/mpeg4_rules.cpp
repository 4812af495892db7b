// SPDX-License-Identifier: BSD-2-Clause
// MPEG-4 Visual: the picture size from the VOL header, and a gate at intra-coded VOPs.
#include "codecs/stream_header_rules.h"
#include "mpeg4/headers.h"

namespace zorbit::rules {

HeaderSetupResult mpeg4_set_up(const uint8_t* codec_private, uint32_t length) noexcept {
    const HeaderSetupResult unopened{HeaderSetup::LeaveUnopened, std::nullopt};
    if (length == 0) return unopened;
    const uint8_t* vol = mpeg4::find_vol_start(codec_private, length);
    if (vol == nullptr) return unopened;
    mpeg4::VolHeader_t header{};
    if (!mpeg4::parse_vol_header(vol, uint32_t(codec_private + length - vol), header))
        return unopened;
    return {HeaderSetup::OpenAndPrime,
            PictureSize{header.video_object_layer_width, header.video_object_layer_height}};
}

// An intra-coded first VOP.
bool mpeg4_starts_here(const uint8_t* packet, uint32_t length) noexcept {
    const uint8_t* vop = mpeg4::find_vop_start(packet, length);
    return vop != nullptr &&
           mpeg4::vop_frame_type(vop, uint32_t(packet + length - vop)) == mpeg4::kVopTypeI;
}

}  // namespace zorbit::rules
