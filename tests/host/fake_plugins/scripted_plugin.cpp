// SPDX-License-Identifier: BSD-2-Clause
// A plug-in driven by its packets, to test the host's side of every callback path.
//
// The first byte of a packet says what decode does: 'R' delivers a picture by reference
// (strides wider than the picture), 'C' through get_output_planes and output_written, 'X' a
// picture before any format announcement, anything else nothing. Some break the header's
// promises on purpose: 'O' converts and writes one sample past the V plane, '2' delivers two
// pictures, 'T' stamps its picture with a timestamp never given, 'W' calls output_written
// without asking for planes, 'H' passes another handle, 'F' announces the format again. The picture
// size is the host's FrameSize_t; FourCC "none" makes probe refuse, "null" makes create fail. A
// packet whose first byte is 'n' is no start point.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zorbit/codec_plugin.h"

struct DecoderInstance_t {
    const HostCallbacks_t* callbacks;
    void* host;
    int width;
    int height;
    bool announced;
    std::vector<uint8_t> planes;
};

namespace {

// Sample values the tests recompute: luma counts up from the timestamp, chroma from 100/200.
uint8_t luma(int row, int column, uint64_t timestamp) {
    return static_cast<uint8_t>(row * 31 + column + timestamp);
}
uint8_t chroma(int plane, int row, int column) {
    return static_cast<uint8_t>(100 * (plane + 1) + row * 7 + column);
}

int32_t probe(const char*, const char* fourcc, int32_t) {
    return std::strcmp(fourcc, "none") == 0 ? ZORBIT_PROBE_CANNOT_DECODE : ZORBIT_PROBE_CAN_DECODE;
}

DecoderInstance_t* create(const char*, const char* fourcc, int32_t, int32_t,
                          const FrameSize_t* size, const uint8_t*, uint32_t,
                          const HostCallbacks_t* callbacks, void* host) {
    if (std::strcmp(fourcc, "null") == 0 || size == nullptr) return nullptr;
    return new DecoderInstance_t{callbacks, host, size->width, size->height, false, {}};
}

void announce(DecoderInstance_t* d) {
    if (d->announced) return;
    d->callbacks->set_video_format(d->host, d->width, d->height, 1, 16.0 / 11.0);
    d->announced = true;
}

void by_reference(DecoderInstance_t* d, uint64_t timestamp) {
    const int luma_stride = d->width + 3;
    const int chroma_width = (d->width + 1) / 2;
    const int chroma_rows = (d->height + 1) / 2;
    const int chroma_stride = chroma_width + 5;
    d->planes.assign(static_cast<size_t>(luma_stride) * d->height +
                         2 * static_cast<size_t>(chroma_stride) * chroma_rows,
                     0xEE);
    uint8_t* y = d->planes.data();
    uint8_t* u = y + luma_stride * d->height;
    uint8_t* v = u + chroma_stride * chroma_rows;
    for (int r = 0; r < d->height; ++r)
        for (int c = 0; c < d->width; ++c) y[r * luma_stride + c] = luma(r, c, timestamp);
    for (int r = 0; r < chroma_rows; ++r) {
        for (int c = 0; c < chroma_width; ++c) {
            u[r * chroma_stride + c] = chroma(0, r, c);
            v[r * chroma_stride + c] = chroma(1, r, c);
        }
    }
    d->callbacks->output_planes(d->host, y, u, v, luma_stride, chroma_stride, timestamp);
}

void converted(DecoderInstance_t* d, uint64_t timestamp) {
    uint8_t* planes[3] = {};
    if (d->callbacks->get_output_planes(d->host, &planes[0], &planes[1], &planes[2]) == 0) return;
    const int chroma_stride = d->width / 2;
    for (int r = 0; r < d->height; ++r)
        for (int c = 0; c < d->width; ++c) planes[0][r * d->width + c] = luma(r, c, timestamp);
    for (int r = 0; r < (d->height + 1) / 2; ++r) {
        for (int c = 0; c < (d->width + 1) / 2; ++c) {
            planes[1][r * chroma_stride + c] = chroma(0, r, c);
            planes[2][r * chroma_stride + c] = chroma(1, r, c);
        }
    }
    d->callbacks->output_written(d->host, timestamp);
}

void converted_past_the_end(DecoderInstance_t* d, uint64_t timestamp) {
    uint8_t* planes[3] = {};
    if (d->callbacks->get_output_planes(d->host, &planes[0], &planes[1], &planes[2]) == 0) return;
    // One sample more in the last chroma row than (width + 1) / 2.
    const size_t last_row = static_cast<size_t>(d->width / 2) * ((d->height + 1) / 2 - 1);
    planes[2][last_row + (d->width + 1) / 2] = 0;
    d->callbacks->output_written(d->host, timestamp);
}

uint32_t decode(DecoderInstance_t* d, const uint64_t* timestamp, int32_t, const uint8_t* data,
                uint32_t length) {
    char command = length > 0 ? static_cast<char>(data[0]) : '\0';
    if (command != '\0' && std::strchr("RCO2TWHF", command) != nullptr) announce(d);
    switch (command) {
        case 'R':
        case 'X':
            by_reference(d, *timestamp);
            break;
        case 'C':
            converted(d, *timestamp);
            break;
        case 'O':
            converted_past_the_end(d, *timestamp);
            break;
        case '2':
            by_reference(d, *timestamp);
            by_reference(d, *timestamp);
            break;
        case 'T':
            by_reference(d, *timestamp + 7);
            break;
        case 'W':
            d->callbacks->output_written(d->host, *timestamp);
            break;
        case 'H': {
            uint8_t* planes[3] = {};
            d->callbacks->get_output_planes(static_cast<char*>(d->host) + 1, &planes[0], &planes[1],
                                            &planes[2]);
            d->callbacks->output_written(d->host, *timestamp);
            break;
        }
        case 'F':
            d->callbacks->set_video_format(d->host, d->width, d->height, 1, 1.0);
            break;
    }
    return length;
}

void reset(DecoderInstance_t*) {}
void destroy(DecoderInstance_t* d) {
    delete d;
}
int32_t is_start_point(DecoderInstance_t*, const uint8_t* data, uint32_t length, int32_t) {
    return length > 0 && data[0] == 'n' ? 0 : 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const CodecPlugin_t zorbit_codec_plugin = {
    "ffmpeg",      "video",
    "1.0",         nullptr,
    create,        reset,
    decode,        destroy,
    probe,         {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    is_start_point};
