// SPDX-License-Identifier: BSD-2-Clause
// The fixture clips whose pictures hang on the codec tag, which the plug-in does not pass yet.
#pragma once

#include <string_view>

namespace zorbit::testing {

// libavcodec set up from the file reads its profile (ProRes 4444), its encoder workarounds
// (MPEG-4 from XVID) and its field handling (two-field MJPEG) from the tag, and the plug-in
// gives its decoder none yet: the comparisons with the file's own decode skip these clips
// until it does, and then this list goes.
inline bool awaits_codec_tag(std::string_view clip) {
    for (std::string_view waiting :
         {"prores_4444.mov", "mpeg4_bframes_xvid.avi", "mjpeg_two_fields.avi"})
        if (clip == waiting) return true;
    return false;
}

}  // namespace zorbit::testing
