// SPDX-License-Identifier: BSD-2-Clause
// The YUV4MPEG2 stream header and FRAME records.
#include "host/output/y4m_writer.h"

#include "host/library/host_error.h"

namespace zorbit::host {
namespace {

char interlacing(AVFieldOrder order) {
    switch (order) {
        case AV_FIELD_TT:
        case AV_FIELD_TB:
            return 't';
        case AV_FIELD_BB:
        case AV_FIELD_BT:
            return 'b';
        default:
            return 'p';
    }
}

const char* chroma_siting(AVChromaLocation location) {
    switch (location) {
        case AVCHROMA_LOC_TOPLEFT:
            return " C420paldv XYSCSS=420PALDV";
        case AVCHROMA_LOC_LEFT:
            return " C420mpeg2 XYSCSS=420MPEG2";
        default:
            return " C420jpeg XYSCSS=420JPEG";
    }
}

const char* range(AVColorRange color_range) {
    switch (color_range) {
        case AVCOL_RANGE_MPEG:
            return " XCOLORRANGE=LIMITED";
        case AVCOL_RANGE_JPEG:
            return " XCOLORRANGE=FULL";
        default:
            return "";
    }
}

}  // namespace

std::string y4m_header(int width, int height, const Y4mStreamInfo& info) {
    AVRational rate =
        info.frame_rate.num > 0 && info.frame_rate.den > 0 ? info.frame_rate : AVRational{25, 1};
    int rate_num = 0, rate_den = 0;
    av_reduce(&rate_num, &rate_den, rate.num, rate.den, (1LL << 31) - 1);
    AVRational aspect = info.sample_aspect_ratio;
    if (aspect.num <= 0 || aspect.den <= 0) aspect = AVRational{0, 0};  // unknown
    return "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F" +
           std::to_string(rate_num) + ":" + std::to_string(rate_den) + " I" +
           interlacing(info.field_order) + " A" + std::to_string(aspect.num) + ":" +
           std::to_string(aspect.den) + chroma_siting(info.chroma_location) +
           range(info.color_range) + "\n";
}

Y4mWriter::Y4mWriter(const std::string& path, const Y4mStreamInfo& info, bool raw)
    : file_(path), info_(info), raw_(raw) {}

void Y4mWriter::write(const PictureView& picture) {
    if (width_ == 0) {
        width_ = picture.width;
        height_ = picture.height;
        if (!raw_) file_.write(y4m_header(width_, height_, info_));
    } else if (picture.width != width_ || picture.height != height_) {
        throw HostError("picture size changed from " + std::to_string(width_) + "x" +
                        std::to_string(height_) + " to " + std::to_string(picture.width) + "x" +
                        std::to_string(picture.height) + ": y4m holds one size");
    }
    static char kFrame[] = "FRAME\n";
    pieces_.clear();
    if (!raw_) pieces_.push_back({kFrame, sizeof kFrame - 1});
    picture.for_each_row([&](const uint8_t* row, size_t length) {
        // Rows that follow each other in memory (planes without padding) go out as one piece.
        if (!pieces_.empty() &&
            static_cast<const uint8_t*>(pieces_.back().iov_base) + pieces_.back().iov_len == row) {
            pieces_.back().iov_len += length;
        } else {
            pieces_.push_back({const_cast<uint8_t*>(row), length});
        }
    });
    file_.write_gathered(pieces_.data(), pieces_.size());
}

}  // namespace zorbit::host
