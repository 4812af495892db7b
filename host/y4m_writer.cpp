// The YUV4MPEG2 stream header and FRAME records.
#include "host/y4m_writer.h"

#include <cerrno>
#include <cstring>

#include "host/host_error.h"

namespace zorbit::host {

const char* y4m_chroma_tag(AVCodecID codec_id) {
    return codec_id == AV_CODEC_ID_H264 || codec_id == AV_CODEC_ID_MPEG2VIDEO ? "420mpeg2"
                                                                              : "420jpeg";
}

Y4mWriter::Y4mWriter(const std::string& path, AVRational frame_rate, double sample_aspect_ratio,
                     const char* chroma_tag)
    : path_(path), chroma_tag_(chroma_tag) {
    frame_rate_ = frame_rate.num > 0 && frame_rate.den > 0 ? frame_rate : AVRational{25, 1};
    set_sample_aspect_ratio(sample_aspect_ratio);
    if (path == "-") {
        file_ = stdout;
        path_ = "standard output";
    } else {
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) {
            throw HostError("cannot create " + path + ": " + std::strerror(errno));
        }
        owns_file_ = true;
    }
}

void Y4mWriter::set_sample_aspect_ratio(double sample_aspect_ratio) {
    sample_aspect_ratio_ =
        sample_aspect_ratio > 0.0 ? av_d2q(sample_aspect_ratio, 65535) : AVRational{0, 0};
}

Y4mWriter::~Y4mWriter() {
    if (owns_file_ && file_ != nullptr) std::fclose(file_);
}

void Y4mWriter::put(const void* data, size_t size) {
    if (std::fwrite(data, 1, size, file_) != size) {
        throw HostError("cannot write " + path_ + ": " + std::strerror(errno));
    }
}

void Y4mWriter::write(const Picture& picture) {
    if (width_ == 0) {
        width_ = picture.width;
        height_ = picture.height;
        std::string header = "YUV4MPEG2 W" + std::to_string(width_) + " H" +
                             std::to_string(height_) + " F" + std::to_string(frame_rate_.num) +
                             ":" + std::to_string(frame_rate_.den) + " Ip A" +
                             std::to_string(sample_aspect_ratio_.num) + ":" +
                             std::to_string(sample_aspect_ratio_.den) + " C" + chroma_tag_ + "\n";
        put(header.data(), header.size());
    } else if (picture.width != width_ || picture.height != height_) {
        throw HostError("picture size changed from " + std::to_string(width_) + "x" +
                        std::to_string(height_) + " to " + std::to_string(picture.width) + "x" +
                        std::to_string(picture.height) + ": y4m holds one size");
    }
    static const char kFrame[] = "FRAME\n";
    put(kFrame, sizeof kFrame - 1);
    put(picture.planes.data(), picture.planes.size());
}

void Y4mWriter::close() {
    if (file_ == nullptr) return;
    bool failed = std::fflush(file_) != 0;
    if (owns_file_) failed = std::fclose(file_) != 0 || failed;
    file_ = nullptr;
    if (failed) throw HostError("cannot write " + path_ + ": " + std::strerror(errno));
}

}  // namespace zorbit::host
