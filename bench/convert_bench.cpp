// SPDX-License-Identifier: BSD-2-Clause
// The conversion alone, one 1920x1080 picture at a time (DV's 4:1:1 at 720x480 too): the plug-in's
// fast path against sws_scale (hot: the same picture again and again; cold: a new one each time,
// from a set far larger than the caches), and a single-threaded memcpy of the output's bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "decoder/picture_converter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

using Clock = std::chrono::steady_clock;
int picture_width = 1920, picture_height = 1080;  // of the conversion being measured
// Enough pictures, with their outputs, to be well past any last-level cache.
constexpr size_t kColdBytes = size_t(512) << 20;
constexpr double kGoalAgainstLibswscale = 5.0;
constexpr double kGoalAgainstMemcpy = 0.4;     // 10-bit 4:2:0
constexpr double kGoalAgainstMemcpyNew = 0.5;  // the later kernels

struct Output {
    std::vector<uint8_t> bytes;
    uint8_t* planes[3];
    Output() : bytes(size_t(picture_width) * picture_height * 3 / 2) {
        planes[0] = bytes.data();
        planes[1] = planes[0] + size_t(picture_width) * picture_height;
        planes[2] = planes[1] + size_t(picture_width / 2) * (picture_height / 2);
    }
};

AVFrame* random_picture(AVPixelFormat format, uint32_t seed) {
    AVFrame* frame = av_frame_alloc();
    frame->width = picture_width;
    frame->height = picture_height;
    frame->format = format;
    if (av_frame_get_buffer(frame, 0) != 0) return nullptr;
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
    const int depth = layout->comp[0].depth;
    std::mt19937 random(seed);
    for (int plane = 0; plane < 3 && frame->data[plane] != nullptr; ++plane) {
        const int rows =
            plane ? AV_CEIL_RSHIFT(picture_height, layout->log2_chroma_h) : picture_height;
        for (int row = 0; row < rows; ++row) {
            uint8_t* line = frame->data[plane] + size_t(row) * frame->linesize[plane];
            if (depth > 8)
                for (int x = 0; x < frame->linesize[plane] / 2; ++x)
                    reinterpret_cast<uint16_t*>(line)[x] = uint16_t(random() & ((1 << depth) - 1));
            else
                for (int x = 0; x < frame->linesize[plane]; ++x) line[x] = uint8_t(random());
        }
    }
    return frame;
}

// Best of several runs of `count` calls, seconds per call.
template <class Call>
double seconds_per_call(int count, Call call) {
    // Starts above any real timing, so the first run replaces it. The minimum is kept because
    // interruptions can only make a run slower.
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < count; ++i) call(i);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count() / count);
    }
    return best;
}

}  // namespace

// Arguments, when given, name the formats to measure (e.g. bgr0 gbrp).
int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_FATAL);
    const AVPixelFormat formats[] = {
        AV_PIX_FMT_YUV420P10, AV_PIX_FMT_YUV420P12, AV_PIX_FMT_YUV422P,    AV_PIX_FMT_YUVJ422P,
        AV_PIX_FMT_YUVJ420P,  AV_PIX_FMT_YUV422P10, AV_PIX_FMT_YUV422P12,  AV_PIX_FMT_YUV444P,
        AV_PIX_FMT_YUV444P10, AV_PIX_FMT_YUV444P12, AV_PIX_FMT_YUVA444P12, AV_PIX_FMT_BGR0,
        AV_PIX_FMT_BGRA,      AV_PIX_FMT_RGB24,     AV_PIX_FMT_GBRP,       AV_PIX_FMT_YUYV422,
        AV_PIX_FMT_UYVY422,   AV_PIX_FMT_GBRP10,    AV_PIX_FMT_GBRP12,     AV_PIX_FMT_YUV411P,
        AV_PIX_FMT_YUV411P};
    // From the fifth on: the later kernels, held against half a memcpy; the last at DV's size.
    constexpr int kFirstLater = 5;
    std::printf(
        "| conversion | cache | plug-in ms | sws_scale ms | memcpy of the output ms | "
        "vs sws_scale | goal | met | vs memcpy | goal | met |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---|---:|---:|---|\n");
    for (const AVPixelFormat& format : formats) {
        if (&format == std::end(formats) - 1) {
            picture_width = 720;
            picture_height = 480;
        }
        const double output_bytes = double(picture_width) * picture_height * 3 / 2;
        const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
        if (argc > 1 && std::none_of(argv + 1, argv + argc, [&](const char* wanted) {
                return std::strcmp(wanted, layout->name) == 0;
            }))
            continue;
        AVFrame* probe = random_picture(format, 1);
        size_t input_bytes = 0;
        for (int plane = 0; plane < 3 && probe->data[plane] != nullptr; ++plane)
            input_bytes +=
                size_t(probe->linesize[plane]) *
                (plane ? AV_CEIL_RSHIFT(picture_height, layout->log2_chroma_h) : picture_height);
        av_frame_free(&probe);
        const int cold_count =
            int(std::max<size_t>(8, kColdBytes / (input_bytes + size_t(output_bytes))));
        std::vector<AVFrame*> pictures;
        std::vector<Output> outputs(cold_count);
        for (int i = 0; i < cold_count; ++i)
            pictures.push_back(random_picture(format, uint32_t(i)));
        std::vector<uint8_t> copy_source(size_t(output_bytes) * cold_count);
        std::memset(copy_source.data(), 1, copy_source.size());

        zorbit::PictureConverter converter;
        // As the plug-in sets it up for each format's usual decoders: deep YUV comes from ProRes,
        // DNxHD and HEVC, which keep their samples within the depth; deep RGB from FFV1 and
        // MagicYUV, whose pictures are scanned.
        converter.set_samples_within_depth(!(layout->flags & AV_PIX_FMT_FLAG_RGB));
        converter.convert(*pictures[0], picture_width, picture_height,
                          outputs[0].planes);  // reads back, checks
        const bool fast = converter.last_was_fast();
        SwsContext* context =
            sws_getContext(picture_width, picture_height, format, picture_width, picture_height,
                           AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        const int strides[4] = {picture_width, picture_width / 2, picture_width / 2, 0};
        auto plugin = [&](int i) {
            converter.convert(*pictures[i], picture_width, picture_height, outputs[i].planes);
        };
        auto libswscale = [&](int i) {
            uint8_t* const planes[4] = {outputs[i].planes[0], outputs[i].planes[1],
                                        outputs[i].planes[2], nullptr};
            sws_scale(context, pictures[i]->data, pictures[i]->linesize, 0, picture_height, planes,
                      strides);
        };
        auto copy = [&](int i) {
            std::memcpy(outputs[i].bytes.data(), copy_source.data() + size_t(output_bytes) * i,
                        size_t(output_bytes));
        };
        for (const bool cold : {false, true}) {
            const int count = cold ? cold_count : 20;
            auto at = [cold](auto call) { return [call, cold](int i) { call(cold ? i : 0); }; };
            const double ours = seconds_per_call(count, at(plugin));
            const double theirs = seconds_per_call(count, at(libswscale));
            const double copied = seconds_per_call(count, at(copy));
            const bool later = &format - formats >= kFirstLater;
            const bool against_memcpy = format == AV_PIX_FMT_YUV420P10 || later;
            const double memcpy_goal = later ? kGoalAgainstMemcpyNew : kGoalAgainstMemcpy;
            std::printf(
                "| %s%s %dx%d | %s | %.3f | %.3f | %.3f | %.1fx | %.0fx | %s | %.2f | %s | %s |\n",
                layout->name, fast ? "" : " (not fast here)", picture_width, picture_height,
                cold ? "cold" : "hot", ours * 1e3, theirs * 1e3, copied * 1e3, theirs / ours,
                kGoalAgainstLibswscale, theirs / ours >= kGoalAgainstLibswscale ? "yes" : "no",
                copied / ours, against_memcpy ? (later ? "0.5" : "0.4") : "",
                against_memcpy ? (copied / ours >= memcpy_goal ? "yes" : "no") : "");
        }
        sws_freeContext(context);
        for (AVFrame*& picture : pictures) av_frame_free(&picture);
    }
    std::printf("\nOutput: %.1f MB a 1920x1080 picture.\n", 1920.0 * 1080 * 3 / 2 / 1e6);
    return 0;
}
