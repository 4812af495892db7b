// zorbit-decode: decodes a file's video through the plug-in, as a host does, into sinks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codecs/codec_rules.h"
#include "host/command_line.h"
#include "host/contact_sheet.h"
#include "host/demuxer.h"
#include "host/host_error.h"
#include "host/md5_list.h"
#include "host/output_file.h"
#include "host/plugin_library.h"
#include "host/plugin_session.h"
#include "host/progress.h"
#include "host/sample_clip.h"
#include "host/verifier.h"
#include "host/y4m_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace zorbit::host {
namespace {

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitMismatch = 3;
constexpr const char* kSampleName = "sample.mp4 (built-in sample clip)";
constexpr const char* kPluginFileName = "zor_mp4_dec.so";

// Standard streams the command was started without; they are reopened on /dev/null so that
// no file the command opens takes their numbers.
struct ClosedStreams {
    bool input = false;
    bool output = false;
};
ClosedStreams g_closed;

ClosedStreams fill_closed_standard_streams() {
    ClosedStreams closed;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) >= 0) continue;
        if (fd == STDIN_FILENO) closed.input = true;
        if (fd == STDOUT_FILENO) closed.output = true;
        int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    return closed;
}

bool is_regular_file(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Device and inode: two names of one file are the same file.
std::optional<std::pair<dev_t, ino_t>> file_identity(const std::string& path) {
    struct stat info {};
    int result = path == "-" ? fstat(STDIN_FILENO, &info) : stat(path.c_str(), &info);
    if (result != 0) return std::nullopt;
    return std::make_pair(info.st_dev, info.st_ino);
}

// --plugin, then $ZORBIT_PLUGIN_PATH (the file, or a folder that holds it), then the plug-in
// built beside this command when it runs from the build tree, then the installed one.
std::string find_plugin(const std::string& option) {
    if (!option.empty()) return option;
    const char* variable = std::getenv("ZORBIT_PLUGIN_PATH");
    if (variable != nullptr && *variable != '\0') {
        std::string path = variable;
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            path += std::string("/") + kPluginFileName;
        }
        return path;
    }
    // The same file as the build tree's command (not a copy installed elsewhere).
    if (file_identity("/proc/self/exe") == file_identity(ZORBIT_DECODE_BUILD_PATH) &&
        is_regular_file(ZORBIT_PLUGIN_BUILD_PATH)) {
        return ZORBIT_PLUGIN_BUILD_PATH;
    }
    return std::string(ZORBIT_PLUGIN_INSTALL_DIR) + "/" + kPluginFileName;
}

std::string version_text(unsigned version) {
    return std::to_string(AV_VERSION_MAJOR(version)) + "." +
           std::to_string(AV_VERSION_MINOR(version)) + "." +
           std::to_string(AV_VERSION_MICRO(version));
}

int print_version(const DecodeOptions& options) {
    std::printf("zorbit-decode %s\n", ZORBIT_DECODE_VERSION);
    std::printf("FFmpeg %s: libavformat %s, libavcodec %s, libavutil %s, libswscale %s\n",
                av_version_info(), version_text(avformat_version()).c_str(),
                version_text(avcodec_version()).c_str(), version_text(avutil_version()).c_str(),
                version_text(swscale_version()).c_str());
    std::string path = find_plugin(options.plugin);
    PluginLibrary library(path);
    const CodecPlugin_t& plugin = library.plugin();
    std::printf("plug-in %s: %s / %s / %s\n", path.c_str(), plugin.name, plugin.kind,
                plugin.version);
    return 0;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Refuses, before anything is decoded, an output that is the input or another output, and
// one that exists when -y does not allow replacing it.
void check_outputs(const DecodeOptions& options) {
    std::optional<std::pair<dev_t, ino_t>> input;
    if (options.input) {
        const std::string& name = *options.input;
        input = file_identity(name.rfind("file:", 0) == 0 ? name.substr(5) : name);
    }
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (const std::string& path : output_files(options)) {
        auto identity = file_identity(path);
        if (!identity) continue;
        if (identity == input) throw HostError(path + " is the input file: name another output");
        for (const auto& other : seen) {
            if (other == *identity) throw HostError(path + " is named for two outputs");
        }
        seen.push_back(*identity);
        // Writing to a device or a pipe replaces nothing.
        if (!options.overwrite && is_regular_file(path))
            throw HostError(path + " exists (-y replaces it)");
    }
    if ((options.output == "-" || options.md5 == "-") && g_closed.output) {
        throw HostError("standard output is closed");
    }
    if (options.input == "-" && g_closed.input) throw HostError("standard input is closed");
}

AVRational rational_aspect(double sample_aspect_ratio) {
    return sample_aspect_ratio > 0.0 ? av_d2q(sample_aspect_ratio, 65535) : AVRational{0, 1};
}

// The sinks the options ask for; each output file appears only once committed.
struct Sinks {
    std::unique_ptr<Y4mWriter> y4m;
    std::unique_ptr<OutputFile> md5_file;
    std::optional<Md5List> md5;
    std::unique_ptr<OutputFile> sheet_file;
    std::optional<ContactSheet> sheet;
    AVRational sample_aspect_ratio{0, 1};

    Sinks(const DecodeOptions& options, const StreamDescription& description)
        : sample_aspect_ratio(description.sample_aspect_ratio) {
        if (!options.output.empty())
            y4m = std::make_unique<Y4mWriter>(options.output, y4m_info(description));
        if (options.md5) {
            md5_file = std::make_unique<OutputFile>(*options.md5);
            int64_t duration =
                description.frame_rate.num > 0
                    ? av_rescale_q(1, av_inv_q(description.frame_rate), description.time_base)
                    : 1;
            md5.emplace(*md5_file, description.time_base, std::max<int64_t>(duration, 1),
                        sample_aspect_ratio);
        }
        if (!options.sheet.empty()) {
            sheet_file = std::make_unique<OutputFile>(options.sheet);
            sheet.emplace();
        }
    }

    static Y4mStreamInfo y4m_info(const StreamDescription& d) {
        // The plug-in converts every other format into limited-range 4:2:0, as libswscale
        // does for the ffmpeg command.
        bool converted = d.pixel_format != AV_PIX_FMT_NONE && d.pixel_format != AV_PIX_FMT_YUV420P;
        return {.frame_rate = d.frame_rate,
                .sample_aspect_ratio = d.sample_aspect_ratio,
                .field_order = d.field_order,
                .chroma_location = d.chroma_location,
                .color_range = converted ? AVCOL_RANGE_MPEG : d.color_range};
    }

    // The first picture: the plug-in's sample aspect ratio stands in for a stream without one.
    void take_format(const VideoFormat& format) {
        if (sample_aspect_ratio.num > 0) return;
        sample_aspect_ratio = rational_aspect(format.sample_aspect_ratio);
        if (y4m) y4m->set_sample_aspect_ratio(sample_aspect_ratio);
        if (md5) md5->set_sample_aspect_ratio(sample_aspect_ratio);
    }

    void add(const Picture& picture) {
        if (y4m) y4m->write(picture);
        if (md5) md5->add(picture);
        if (sheet) sheet->add(picture, sample_aspect_ratio);
    }

    void commit() {
        if (y4m) y4m->close();
        if (md5_file) md5_file->commit();
        if (sheet) sheet->write(*sheet_file);
    }

    // The files that were started and are now removed, for the error line.
    std::vector<std::string> discard() {
        std::vector<std::string> removed;
        for (OutputFile* file : {y4m ? &y4m->file() : nullptr, md5_file.get(), sheet_file.get()}) {
            if (file != nullptr && file->discard()) removed.push_back(file->name());
        }
        return removed;
    }
};

// What the decode loop counted, for the report.
struct Tally {
    uint64_t packets = 0;
    uint64_t packets_before_start = 0;  // dropped by the plug-in before its start gate opened
    uint64_t packets_decoded = 0;
    bool seek_pending = false;
    uint64_t seek_after_pictures = 0;
    double seek_seconds = 0.0;  // where the seek went, clamped to the duration
    bool stopped_by_count = false;
    uint64_t pictures_drained = 0;  // by empty packets after the last one
    bool drain_ended = false;       // an empty packet delivered nothing
    double seconds = 0.0;
};

// Mirrors what the plug-in drops before it decodes, which only is_start_point shows, from
// the same codec rules: an instance that creation left closed drops every packet until one
// allows it to open, start point or not; then the start gate drops packets until one
// passes, and again after every reset.
class StartMirror {
  public:
    explicit StartMirror(const StreamDescription& description)
        : rules_(codec_rules(description.codec_id)), opened_(opens_at_create(description)) {}

    // True when the plug-in hands this packet to its decoder.
    bool decodes(const PluginSession& session, const Packet& packet) {
        if (!opened_) {
            if (rules_.late_open_size != nullptr &&
                !rules_.late_open_size(packet.data.data(), uint32_t(packet.data.size())))
                return false;
            opened_ = true;
        }
        if (!started_) started_ = session.is_start_point(packet);
        return started_;
    }
    void reset() { started_ = false; }

  private:
    bool opens_at_create(const StreamDescription& description) const {
        if (rules_.set_up_from_headers == nullptr) return true;
        const std::vector<uint8_t>& bytes = description.codec_private;
        return rules_.set_up_from_headers(bytes.data(), uint32_t(bytes.size())).outcome !=
               HeaderSetup::LeaveUnopened;
    }

    const CodecRules& rules_;
    bool opened_;
    bool started_ = false;
};

// Empty packets after the last one bring out the pictures the decoder still holds, one
// each; a decoder holds no more than a few, so this many is never the bound that stops it.
constexpr int kMostDrainPackets = 16;

// Drains the plug-in into the tally; with --verify, libavcodec's own drain gives the
// pictures to compare.
void drain(PluginSession& session, std::optional<Verifier>& verifier,
           std::optional<Picture>& delivered, uint64_t last_timestamp, Tally& tally) {
    for (int i = 0; i < kMostDrainPackets; ++i) {
        Packet empty;
        empty.timestamp = last_timestamp + 1 + uint64_t(i);
        delivered.reset();
        session.decode(empty);
        if (verifier)
            verifier->check_drained(delivered ? &*delivered : nullptr, empty.timestamp,
                                    tally.packets + uint64_t(i));
        if (!delivered) {
            tally.drain_ended = true;
            return;
        }
        ++tally.pictures_drained;
    }
}

// Hands every packet to the plug-in; `delivered` is filled by the picture callback.
Tally decode_all(const DecodeOptions& options, Demuxer& demuxer, PluginSession& session,
                 std::optional<Verifier>& verifier, std::optional<Picture>& delivered) {
    Tally tally;
    tally.seek_pending = options.seek.has_value();
    StartMirror mirror(demuxer.description());
    Progress progress;
    double duration = demuxer.duration_seconds();
    double seconds_per_tick = av_q2d(demuxer.description().time_base);
    Packet packet;
    uint64_t last_timestamp = 0;
    while (demuxer.read_packet(packet)) {
        uint64_t index = tally.packets++;
        last_timestamp = packet.timestamp;
        bool decoded = mirror.decodes(session, packet);
        if (decoded) {
            ++tally.packets_decoded;
        } else {
            ++tally.packets_before_start;
        }
        delivered.reset();
        session.decode(packet);
        if (verifier && decoded) verifier->check(packet, delivered ? &*delivered : nullptr, index);
        double fraction = duration > 0
                              ? static_cast<double>(packet.timestamp) * seconds_per_tick / duration
                              : -1.0;
        progress.update(session.pictures_delivered(), fraction);
        if (options.frames && session.pictures_delivered() >= uint64_t(*options.frames)) {
            tally.stopped_by_count = true;
            break;
        }
        if (tally.seek_pending && session.pictures_delivered() > 0) {
            tally.seek_pending = false;
            tally.seek_after_pictures = session.pictures_delivered();
            tally.seek_seconds = demuxer.seek(*options.seek);
            session.reset();
            if (verifier) verifier->reset();
            mirror.reset();
        }
    }
    if (!tally.stopped_by_count) drain(session, verifier, delivered, last_timestamp, tally);
    progress.finish();
    tally.seconds = progress.elapsed_seconds();
    return tally;
}

void report(const std::string& input_name, const StreamDescription& description,
            const PluginSession& session, const Demuxer& demuxer, const Tally& tally,
            const DecodeOptions& options, const std::optional<Verifier>& verifier) {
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
                 static_cast<unsigned long long>(tally.packets), tally.seconds,
                 tally.seconds > 0
                     ? static_cast<double>(session.pictures_delivered()) / tally.seconds
                     : 0.0);
    if (options.seek) {
        if (tally.seek_pending) {
            std::fprintf(out, "seek: not made, no picture came before the end\n");
        } else {
            std::fprintf(out, "seek: to %.3f s after %llu picture(s), then reset\n",
                         tally.seek_seconds,
                         static_cast<unsigned long long>(tally.seek_after_pictures));
        }
    }
    if (tally.packets_before_start > 0) {
        std::fprintf(out, "start: %llu packets dropped before a start point\n",
                     static_cast<unsigned long long>(tally.packets_before_start));
    }
    if (!tally.stopped_by_count) {
        // The drain ends by itself once the decoder holds nothing more.
        if (tally.drain_ended) {
            std::fprintf(out, "held at end: 0 (%llu drained by empty packets)\n",
                         static_cast<unsigned long long>(tally.pictures_drained));
        } else {
            std::fprintf(out, "held at end: some (still delivering after %d empty packets)\n",
                         kMostDrainPackets);
        }
    }
    if (!demuxer.read_error().empty()) {
        std::fprintf(out, "input ended early: %s\n", demuxer.read_error().c_str());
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
}

std::unique_ptr<Demuxer> open_input(const DecodeOptions& options) {
    if (!options.input) {
        return std::make_unique<Demuxer>(zorbit_sample_clip, zorbit_sample_clip_size, kSampleName);
    }
    return std::make_unique<Demuxer>(*options.input);
}

int run(const DecodeOptions& options) {
    check_outputs(options);
    std::unique_ptr<Demuxer> demuxer = open_input(options);
    const StreamDescription& description = demuxer->description();
    std::string input_name = !options.input          ? kSampleName
                             : *options.input == "-" ? "standard input"
                                                     : *options.input;
    PluginLibrary library(find_plugin(options.plugin));
    Sinks sinks(options, description);
    try {
        std::optional<Verifier> verifier;
        if (options.verify) verifier.emplace(description);
        std::optional<Picture> delivered;
        PluginSession* session_pointer = nullptr;
        auto on_picture = [&](const Picture& picture) {
            if (session_pointer->pictures_delivered() == 1) {  // the format has just come
                sinks.take_format(*session_pointer->format());
            }
            delivered = picture;
            sinks.add(picture);
        };
        PluginSession session(library.plugin(), description, on_picture);
        session_pointer = &session;
        Tally tally = decode_all(options, *demuxer, session, verifier, delivered);
        if (session.pictures_delivered() > 0) sinks.commit();
        report(input_name, description, session, *demuxer, tally, options, verifier);
        if (session.pictures_delivered() == 0) {
            throw HostError("no picture decoded from " + input_name);
        }
        if (verifier && !verifier->all_identical()) {
            std::fprintf(stderr, "zorbit-decode: not bit-identical: %s\n",
                         verifier->first_difference().c_str());
            return kExitMismatch;
        }
        return 0;
    } catch (const std::exception& error) {
        std::string message = error.what();
        std::vector<std::string> removed = sinks.discard();
        for (size_t i = 0; i < removed.size(); ++i) {
            message += (i == 0 ? " (not written: " : ", ") + removed[i];
        }
        if (!removed.empty()) message += ")";
        throw HostError(message);
    }
}

}  // namespace
}  // namespace zorbit::host

int main(int argc, char** argv) {
    using namespace zorbit::host;
    g_closed = fill_closed_standard_streams();
    DecodeOptions options;
    try {
        options = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zorbit-decode: %s\n", error.what());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 ? 0 : kExitError;
    }
    av_log_set_level(options.verbose ? AV_LOG_INFO : AV_LOG_QUIET);
    try {
        int status = options.version ? print_version(options) : run(options);
        if (std::fflush(stdout) != 0 && status == 0)
            throw HostError("cannot write standard output");
        return status;
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "zorbit-decode: %s\n", error.what());
        return kExitError;
    }
}
