// SPDX-License-Identifier: BSD-2-Clause
// Every packet through the plug-in, with a mirror of its start gate that says which it decoded.
#include "host/decode_loop.h"

#include <filesystem>
#include <string>

#include "host/input/h263_picture.h"
#include "host/library/host_error.h"
#include "host/progress.h"

namespace zorbit::host {
namespace {

// Mirrors what the plug-in drops before it decodes, from what the loaded plug-in itself says
// of each packet: its start gate drops packets until one passes is_start_point, and again
// after every reset.
class StartMirror {
  public:
    // True when the plug-in hands this packet to its decoder.
    bool decodes(const PluginSession& session, const Packet& packet) {
        if (!started_) started_ = session.is_start_point(packet);
        return started_;
    }
    void reset() { started_ = false; }

  private:
    bool started_ = false;
};

// Whether the stream's picture headers say where its decoding can start, beyond the gate and
// the key flags: AVI marks every H.263 packet key, and the plug-in's gate takes any.
bool headers_tell_intra(AVCodecID codec_id) {
    return codec_id == AV_CODEC_ID_H263 || codec_id == AV_CODEC_ID_H263P;
}

bool enough(const DecodeOptions& options, const PluginSession& session) {
    return options.frames && session.pictures_delivered() >= uint64_t(*options.frames);
}

// Drains the plug-in into the tally, up to --frames; with --verify, libavcodec's own drain
// gives the pictures to compare.
void drain(const DecodeOptions& options, PluginSession& session, std::optional<Verifier>& verifier,
           std::optional<Picture>& delivered, uint64_t last_timestamp, Tally& tally) {
    for (int i = 0; i < kMostDrainPackets; ++i) {
        if (enough(options, session)) {
            tally.stopped_by_count = true;
            return;
        }
        Packet empty;
        empty.timestamp = last_timestamp + 1 + uint64_t(i);
        delivered.reset();
        const int pictures = session.decode(empty);
        if (verifier)
            verifier->check_drained(delivered ? &*delivered : nullptr, empty.timestamp,
                                    tally.packets + uint64_t(i));
        if (pictures == 0) {
            tally.drain_ended = true;
            return;
        }
        ++tally.pictures_drained;
    }
}

}  // namespace

Tally decode_all(const DecodeOptions& options, Demuxer& demuxer, PluginSession& session,
                 std::optional<Verifier>& verifier, std::optional<Picture>& delivered) {
    Tally tally;
    tally.seek_pending = options.seek.has_value();
    StartMirror mirror;
    std::string name = !options.input ? "sample.mp4"
                       : *options.input == "-"
                           ? "standard input"
                           : quoted(std::filesystem::path(*options.input).filename().string());
    Progress progress(!options.quiet, name);
    double duration = demuxer.duration_seconds();
    Packet packet;
    uint64_t last_timestamp = 0;
    bool keys_marked = false;  // the container marks key packets at all
    const bool h263 = headers_tell_intra(demuxer.description().codec_id);
    while (demuxer.read_packet(packet)) {
        uint64_t index = tally.packets++;
        last_timestamp = packet.timestamp;
        keys_marked = keys_marked || packet.keyframe;
        bool decoded = mirror.decodes(session, packet);
        if (decoded) {
            ++tally.packets_decoded;
        } else {
            ++tally.packets_before_start;
        }
        delivered.reset();
        session.decode(packet);
        if (verifier && decoded) verifier->check(packet, delivered ? &*delivered : nullptr, index);
        if (verifier && !decoded) verifier->check_refused(delivered ? &*delivered : nullptr, index);
        double fraction = duration > 0 ? demuxer.position_seconds() / duration : -1.0;
        progress.update(session.pictures_delivered(), fraction);
        if (enough(options, session)) {
            tally.stopped_by_count = true;
            break;
        }
        if (tally.seek_pending && session.pictures_delivered() > 0) {
            tally.seek_pending = false;
            tally.seek_after_pictures = session.pictures_delivered();
            // The plug-in's gate lets any packet of some codecs pass (MPEG-1 and 2, the
            // intra-only ones, H.263 and others); the container's key flags, where it has
            // them, and H.263's picture headers say where their decoding can really start.
            tally.seek_seconds = demuxer.seek(*options.seek, [&](const Packet& start) {
                if (h263 &&
                    read_h263_coding(start.data.data(), start.data.size()) != H263Coding::intra) {
                    return false;
                }
                return (start.keyframe || !keys_marked) && session.is_start_point(start);
            });
            session.reset();
            if (verifier) verifier->reset();
            mirror.reset();
        }
    }
    if (!tally.stopped_by_count)
        drain(options, session, verifier, delivered, last_timestamp, tally);
    progress.finish();
    tally.seconds = progress.elapsed_seconds();
    return tally;
}

}  // namespace zorbit::host
