// Every packet through the plug-in, with a mirror of its start gate that says which it decoded.
#include "host/decode_loop.h"

#include "host/progress.h"

extern "C" {
#include <libavutil/rational.h>
}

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

// Drains the plug-in into the tally; with --verify, libavcodec's own drain gives the
// pictures to compare.
void drain(PluginSession& session, std::optional<Verifier>& verifier,
           std::optional<Picture>& delivered, uint64_t last_timestamp, Tally& tally) {
    for (int i = 0; i < kMostDrainPackets; ++i) {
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
    Progress progress(!options.quiet);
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
        if (verifier && !decoded) verifier->check_refused(delivered ? &*delivered : nullptr, index);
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
            tally.seek_seconds = demuxer.seek(
                *options.seek, [&](const Packet& start) { return session.is_start_point(start); });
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

}  // namespace zorbit::host
