// SPDX-License-Identifier: BSD-2-Clause
// The lines of the run's summary, one fact each.
#include "host/report.h"

#include <cstdio>

#include "host/library/host_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zorbit::host {
void report(const std::string& input_name, const StreamDescription& description,
            const PluginSession& session, const Demuxer& demuxer, const Tally& tally,
            const DecodeOptions& options, const std::optional<Verifier>& verifier) {
    FILE* out = stderr;
    std::fprintf(out, "input: %s (%s, %s)\n", input_name.c_str(), description.format_name.c_str(),
                 avcodec_get_name(description.codec_id));
    // The quotes keep an empty container kind or FourCC visible as "". The temporary strings live
    // until fprintf returns, so their c_str() pointers hold for the call.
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
    // The rate counts delivered pictures, not packets: 300 pictures in 2.5 s print as 120
    // pictures/s. A run timed at zero seconds prints 0 instead of dividing by zero.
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
        // A seek still pending here was asked for but never carried out, so seek_seconds and
        // seek_after_pictures are printed only in the other branch.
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
    if (verifier) {
        // The total includes pictures that only one side has, so two missing among 100 give at
        // most "98 of 100".
        std::fprintf(out, "verify: %llu of %llu pictures bit-identical to libavcodec\n",
                     static_cast<unsigned long long>(verifier->identical()),
                     static_cast<unsigned long long>(verifier->compared()));
        // Empty when neither side lacks a picture: differing samples or sizes lower the count
        // above without adding this line.
        const std::string missing = verifier->missing_summary();
        if (!missing.empty()) std::fprintf(out, "verify: %s\n", missing.c_str());
    }
    report_warnings(session, demuxer);
}

void report_warnings(const PluginSession& session, const Demuxer& demuxer) {
    if (!demuxer.read_error().empty()) {
        std::fprintf(stderr, "zorbit-decode: warning: input ended early: %s\n",
                     escape_controls(demuxer.read_error()).c_str());
    }
    if (demuxer.packets_refused() > 0) {
        std::fprintf(stderr,
                     "zorbit-decode: warning: %llu H.264 packets dropped, which the Annex B "
                     "filter refused or emptied (the first: %s)\n",
                     static_cast<unsigned long long>(demuxer.packets_refused()),
                     escape_controls(demuxer.first_refusal()).c_str());
    }
    if (session.protocol_violations() > 0) {
        std::fprintf(stderr,
                     "zorbit-decode: warning: the plug-in broke the callback order %d times\n",
                     session.protocol_violations());
    }
}

}  // namespace zorbit::host
