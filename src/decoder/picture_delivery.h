// SPDX-License-Identifier: BSD-2-Clause
// Hands a decoded picture to the host: the one-time format announcement, then by reference or
// converted.
#pragma once

#include <cstdint>

#include "decoder/decoder_instance.h"

namespace zorbit {

// Announces the format with the first picture. False when the picture has no
// size yet: it is dropped unannounced and the next picture tries again.
bool announce_format_once(DecoderInstance_t& instance) noexcept;

// Delivers the picture in hand at the announced size, stamped `timestamp`.
// False when the host had no planes for it or it could not be converted: it
// is dropped then, without output_written.
bool deliver_picture(DecoderInstance_t& instance, uint64_t timestamp) noexcept;

}  // namespace zorbit
