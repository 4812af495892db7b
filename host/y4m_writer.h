// Writes pictures as a YUV4MPEG2 stream, which every player and the ffmpeg command read.
#pragma once

#include <cstdio>
#include <string>

#include "host/picture.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/rational.h>
}

namespace zorbit::host {

// The y4m chroma tag for a codec's 4:2:0 siting: "420mpeg2" (left) for MPEG-2 and H.264,
// "420jpeg" (centred) for the others.
const char* y4m_chroma_tag(AVCodecID codec_id);

class Y4mWriter {
  public:
    // `path` "-" writes to standard output. A frame rate of 0 is written as 25:1, a sample
    // aspect ratio of 0 as unknown. Throws HostError when the file cannot be created.
    Y4mWriter(const std::string& path, AVRational frame_rate, double sample_aspect_ratio,
              const char* chroma_tag);

    // For hosts that learn it only with the first picture; has effect before the first write.
    void set_sample_aspect_ratio(double sample_aspect_ratio);
    ~Y4mWriter();
    Y4mWriter(const Y4mWriter&) = delete;
    Y4mWriter& operator=(const Y4mWriter&) = delete;

    // The first picture fixes the stream header; later ones must have its size.
    void write(const Picture& picture);
    // Flushes and closes; throws HostError when the data could not be written.
    void close();

  private:
    void put(const void* data, size_t size);

    std::string path_;
    FILE* file_ = nullptr;
    bool owns_file_ = false;
    AVRational frame_rate_;
    AVRational sample_aspect_ratio_;
    std::string chroma_tag_;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace zorbit::host
