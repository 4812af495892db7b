// SPDX-License-Identifier: BSD-2-Clause
// zorbit-decode: decodes a file's video through the plug-in, as a host does, into sinks.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/decode_loop.h"
#include "host/first_picture.h"
#include "host/input/demuxer.h"
#include "host/input/stream_names.h"
#include "host/library/host_error.h"
#include "host/library/plugin_library.h"
#include "host/library/plugin_session.h"
#include "host/library/verifier.h"
#include "host/output/output_checks.h"
#include "host/output/signal_cleanup.h"
#include "host/output/sinks.h"
#include "host/plugin_lookup.h"
#include "host/report.h"
#include "host/sample_clip.h"
#include "host/version_report.h"

extern "C" {
#include <libavutil/log.h>
}

namespace zorbit::host {
namespace {

// Status 1 is a failed run, 2 a command line that does not parse, and 3 a run that decoded
// pictures but found them not bit-identical under verification.
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitMismatch = 3;
constexpr const char* kSampleName = "sample.mp4 (built-in sample clip)";

std::unique_ptr<Demuxer> open_input(const DecodeOptions& options) {
    if (!options.input) {
        return std::make_unique<Demuxer>(zorbit_sample_clip, zorbit_sample_clip_size, kSampleName);
    }
    return std::make_unique<Demuxer>(*options.input);
}

int run(const DecodeOptions& options, const ClosedStreams& closed) {
    check_outputs(options, closed);
    std::unique_ptr<Demuxer> demuxer = open_input(options);
    const StreamDescription& description = demuxer->description();
    std::string input_name = !options.input          ? kSampleName
                             : *options.input == "-" ? "standard input"
                                                     : quoted(*options.input);
    PluginLibrary library(find_plugin(options.plugin));
    demuxer->name_for(decodes_of(library.plugin()));
    Sinks sinks(options, description);
    // The YUV4MPEG2 header follows libavcodec's first picture, decoded from the packets as
    // they go to the plug-in.
    std::optional<FirstPictureWatch> watch;
    if (sinks.y4m && !raw_yuv_output(options)) {
        watch.emplace(description);
        demuxer->set_packet_observer([&](const Packet& packet) { watch->feed(packet); });
    }
    try {
        std::optional<Verifier> verifier;
        if (options.verify) verifier.emplace(description);
        std::optional<Picture> delivered;  // a copy for the verifier only
        PluginSession* session_pointer = nullptr;
        auto on_picture = [&](const PictureView& picture) {
            if (session_pointer->pictures_delivered() == 1) {  // the format has just come
                sinks.take_format(*session_pointer->format());
                if (watch) {
                    sinks.take_first_picture(watch->facts());
                    demuxer->set_packet_observer(nullptr);
                }
            }
            if (verifier) delivered = copy_picture(picture);
            sinks.add(picture);
        };
        // Without --verify the pictures go from where they lie to the sinks, the host's planes
        // made once; --verify refills them for every picture, so that unwritten samples show.
        SessionOptions session_options;
        session_options.mode = verifier ? CallbackHost::Mode::Checking : CallbackHost::Mode::Plain;
        PluginSession session(library.plugin(), description, on_picture, session_options);
        session_pointer = &session;
        Tally tally = decode_all(options, *demuxer, session, verifier, delivered);
        bool sought = options.seek && !tally.seek_pending;
        if (sought && !demuxer->read_error().empty()) {
            throw HostError("cannot read " + input_name +
                            " after seeking: " + demuxer->read_error());
        }
        if (sought && *options.seek > tally.seek_seconds) {
            std::fprintf(stderr,
                         "zorbit-decode: warning: --seek %g is past the end of %s (duration %.3f "
                         "s): decoding went on from its last start point\n",
                         *options.seek, input_name.c_str(), tally.seek_seconds);
        }
        if (session.pictures_delivered() > 0) sinks.commit();
        if (options.quiet) {
            report_warnings(session, *demuxer);
        } else {
            report(input_name, description, session, *demuxer, tally, options, verifier);
        }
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
            message += (i == 0 ? " (not written: " : ", ") + quoted(removed[i]);
        }
        if (!removed.empty()) message += ")";
        throw HostError(message);
    }
}

}  // namespace
}  // namespace zorbit::host

int main(int argc, char** argv) {
    using namespace zorbit::host;
    const ClosedStreams closed = fill_closed_standard_streams();
    install_cleanup_handlers();
    DecodeOptions options;
    try {
        options = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zorbit-decode: %s\n", escape_controls(error.what()).c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 ? 0 : kExitError;
    }
    av_log_set_level(options.verbose ? AV_LOG_INFO : AV_LOG_QUIET);
    try {
        int status = 0;
        if (options.version) {
            print_version(options.plugin);
        } else {
            status = run(options, closed);
        }
        if (std::fflush(stdout) != 0 && status == 0)
            throw HostError("cannot write standard output");
        return status;
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "zorbit-decode: %s\n", escape_controls(error.what()).c_str());
        return kExitError;
    }
}
