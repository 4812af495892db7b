// zorbit-decode: decodes a file's video through the plug-in, as a host does, into sinks.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/contact_sheet.h"
#include "host/demuxer.h"
#include "host/host_error.h"
#include "host/md5_list.h"
#include "host/plugin_library.h"
#include "host/plugin_session.h"
#include "host/progress.h"
#include "host/sample_clip.h"
#include "host/verifier.h"
#include "host/y4m_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace zorbit::host {
namespace {

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitMismatch = 3;
constexpr const char* kSampleName = "sample.mp4 (built-in sample clip)";

std::unique_ptr<Demuxer> open_input(const DecodeOptions& options) {
    if (options.input.empty()) {
        return std::make_unique<Demuxer>(zorbit_sample_clip, zorbit_sample_clip_size, kSampleName);
    }
    return std::make_unique<Demuxer>(options.input);
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

int run(const DecodeOptions& options) {
    std::unique_ptr<Demuxer> demuxer = open_input(options);
    const StreamDescription& description = demuxer->description();
    std::string input_name = options.input.empty() ? kSampleName : options.input;
    std::string plugin_path = options.plugin.empty() ? default_plugin_path() : options.plugin;
    PluginLibrary library(plugin_path);

    std::unique_ptr<Y4mWriter> y4m;
    if (!options.output.empty()) {
        AVRational rate = description.frames_per_second > 0
                              ? av_d2q(description.frames_per_second, 1000000)
                              : AVRational{0, 0};
        y4m = std::make_unique<Y4mWriter>(options.output, rate, 0.0,
                                          y4m_chroma_tag(description.codec_id));
    }
    std::optional<Md5List> md5;
    if (options.md5) md5.emplace(std::cout);
    std::optional<ContactSheet> sheet;
    if (!options.sheet.empty()) sheet.emplace();
    std::optional<Verifier> verifier;
    if (options.verify) verifier.emplace(description);

    std::optional<Picture> delivered;
    PluginSession* session_pointer = nullptr;
    auto on_picture = [&](const Picture& picture) {
        if (y4m && session_pointer->pictures_delivered() == 1) {  // the format has just come
            y4m->set_sample_aspect_ratio(session_pointer->format()->sample_aspect_ratio);
        }
        delivered = picture;
        if (y4m) y4m->write(picture);
        if (md5) md5->add(picture);
        if (sheet) sheet->add(picture);
    };
    PluginSession session(library.plugin(), description, on_picture);
    session_pointer = &session;

    Progress progress;
    double duration = demuxer->duration_seconds();
    double seconds_per_tick = av_q2d(description.time_base);
    Packet packet;
    uint64_t packet_index = 0;
    uint64_t packets_before_start = 0;
    uint64_t packets_decoded = 0;
    bool started = false;  // mirrors the plug-in's start gate, which only is_start_point shows
    bool seek_pending = options.seek.has_value();
    uint64_t seek_after_pictures = 0;
    bool stopped_by_count = false;
    while (demuxer->read_packet(packet)) {
        uint64_t index = packet_index++;
        if (!started) started = session.is_start_point(packet);
        if (!started) ++packets_before_start;
        if (started) ++packets_decoded;
        delivered.reset();
        session.decode(packet);
        if (verifier && started) verifier->check(packet, delivered ? &*delivered : nullptr, index);
        double fraction = duration > 0
                              ? static_cast<double>(packet.timestamp) * seconds_per_tick / duration
                              : -1.0;
        progress.update(session.pictures_delivered(), fraction);
        if (options.frames && session.pictures_delivered() >= uint64_t(*options.frames)) {
            stopped_by_count = true;
            break;
        }
        if (seek_pending && session.pictures_delivered() > 0) {
            seek_pending = false;
            seek_after_pictures = session.pictures_delivered();
            demuxer->seek(*options.seek);
            session.reset();
            if (verifier) verifier->reset();
            started = false;
        }
    }
    progress.finish();
    double seconds = progress.elapsed_seconds();
    if (y4m) y4m->close();
    if (sheet && session.pictures_delivered() > 0) sheet->write(options.sheet);

    FILE* out = stderr;
    std::fprintf(out, "input: %s (%s, %s)\n", input_name.c_str(), description.format_name.c_str(),
                 avcodec_get_name(description.codec_id));
    std::fprintf(out, "description: %s / %s / object type 0x%02x, %zu codec-private bytes\n",
                 quoted(description.container_kind).c_str(), quoted(description.fourcc).c_str(),
                 static_cast<unsigned>(description.object_type), description.codec_private.size());
    std::fprintf(out, "probe: %d\n", session.probe_answer());
    if (const auto& format = session.format()) {
        std::fprintf(out, "format: %dx%d YUV 4:2:0, sample aspect ratio %.4g\n", format->width,
                     format->height, format->sample_aspect_ratio);
    } else {
        std::fprintf(out, "format: never announced\n");
    }
    std::fprintf(out,
                 "pictures: %llu delivered (%llu by reference, %llu converted) from %llu "
                 "packets in %.2f s, %.0f pictures/s\n",
                 static_cast<unsigned long long>(session.pictures_delivered()),
                 static_cast<unsigned long long>(session.pictures_by_reference()),
                 static_cast<unsigned long long>(session.pictures_converted()),
                 static_cast<unsigned long long>(packet_index), seconds,
                 seconds > 0 ? static_cast<double>(session.pictures_delivered()) / seconds : 0.0);
    if (options.seek) {
        if (seek_pending) {
            std::fprintf(out, "seek: not made, no picture came before the end\n");
        } else {
            std::fprintf(out, "seek: to %.3f s after %llu picture(s), then reset\n", *options.seek,
                         static_cast<unsigned long long>(seek_after_pictures));
        }
    }
    if (packets_before_start > 0) {
        std::fprintf(out, "start: %llu packets dropped before a start point\n",
                     static_cast<unsigned long long>(packets_before_start));
    }
    if (!stopped_by_count) {
        long long held = static_cast<long long>(packets_decoded) -
                         static_cast<long long>(session.pictures_delivered());
        std::fprintf(out,
                     "held at end: %lld (packets decoded minus pictures delivered; the plug-in "
                     "interface has no call to drain them)\n",
                     held);
    }
    if (!demuxer->read_error().empty()) {
        std::fprintf(out, "input ended early: %s\n", demuxer->read_error().c_str());
    }
    if (session.protocol_violations() > 0) {
        std::fprintf(out, "warning: the plug-in broke the callback order %d times\n",
                     session.protocol_violations());
    }
    if (verifier) {
        std::fprintf(out, "verify: %llu of %llu pictures bit-identical to libavcodec\n",
                     static_cast<unsigned long long>(verifier->identical()),
                     static_cast<unsigned long long>(verifier->compared()));
    }
    if (session.pictures_delivered() == 0) {
        std::fprintf(stderr, "zorbit-decode: no picture decoded from %s\n", input_name.c_str());
        return kExitError;
    }
    if (verifier && !verifier->all_identical()) {
        std::fprintf(stderr, "zorbit-decode: not bit-identical: %s\n",
                     verifier->first_difference().c_str());
        return kExitMismatch;
    }
    return 0;
}

}  // namespace
}  // namespace zorbit::host

int main(int argc, char** argv) {
    using namespace zorbit::host;
    DecodeOptions options;
    try {
        options = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const HostError& error) {
        std::fprintf(stderr, "zorbit-decode: %s\n", error.what());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    av_log_set_level(options.verbose ? AV_LOG_INFO : AV_LOG_QUIET);
    try {
        return run(options);
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "zorbit-decode: %s\n", error.what());
        return kExitError;
    }
}
