// Full-range YUV 4:2:0 (MJPEG's pictures) to limited range at the same size, through a table per
// sample.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

namespace zorbit {

// libswscale maps full-range 4:2:0 to limited range sample by sample, yet
// runs its whole scaling pipeline to do it, which costs more than decoding
// the MJPEG picture. This applies libswscale's own mapping, read back from
// libswscale once, so the pictures stay bit-identical to its output.
class FullRangeConversion {
  public:
    // Writes the AV_PIX_FMT_YUVJ420P `frame` at its own size into planes with
    // strides width, width / 2, width / 2, as sws_scale with `flags` would.
    // False when libswscale's mapping is not one value per sample value (or it
    // cannot be read): nothing is written then and libswscale must convert.
    // The tables are read at the first call, with its flags.
    bool convert(const AVFrame& frame, int flags, uint8_t* const planes[3]) noexcept;

  private:
    enum class Tables : uint8_t { NotRead, Ready, Unusable };
    Tables read_tables(int flags) noexcept;

    // A table that is a straight line in fixed point,
    // offset + ((x * multiplier + addend) >> 15), is applied with vector
    // arithmetic, 16 samples at a time; the table does the rest.
    struct Line {
        int16_t multiplier = 0, addend = 0, offset = 0;
        bool exact = false;  // equals the table at every value
    };

    Tables tables_state_ = Tables::NotRead;
    uint8_t tables_[3][256] = {};  // Y, U, V: limited-range value of each full-range one
    Line lines_[3];
};

}  // namespace zorbit
