// What the plug-in must deliver for a run of packets, what it did deliver, and the comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/plugin_session.h"
#include "tests/e2e/clips.h"

namespace zorbit::e2e {

// The one-packet timestamp rule, told about each packet that goes through the decoder.
// While no packet has gone through without a picture, a picture carries its own packet's
// timestamp; from the first such packet on, the one held from the previous packet.
class TimestampRule {
  public:
    // The packet gave a picture: the timestamp that picture must carry.
    uint64_t picture(uint64_t packet_timestamp) {
        uint64_t delivered = delay_ ? held_ : packet_timestamp;
        held_ = packet_timestamp;
        return delivered;
    }
    void no_picture(uint64_t packet_timestamp) {
        held_ = packet_timestamp;
        delay_ = true;
    }
    void reset() { delay_ = false; }

  private:
    bool delay_ = false;
    uint64_t held_ = 0;
};

// One picture the host received, with the position of the packet it came with.
struct Delivery {
    size_t packet;
    Picture picture;
};
using Deliveries = std::vector<Delivery>;

// Appends what the plug-in must deliver for `fed`, packets that all reach the decoder and
// for which libavcodec gave `oracle` (one list per packet): the last picture of a packet,
// stamped by `rule`. Positions count from `first_position`.
void append_expected(const std::vector<Packet>& fed, const PicturesPerPacket& oracle,
                     TimestampRule& rule, size_t first_position, Deliveries& expected);

// A plug-in session that notes the position of the packet each picture came with.
class RecordingSession {
  public:
    explicit RecordingSession(const StreamDescription& description);
    // Returns the number of pictures the packet delivered.
    int decode(const Packet& packet, size_t position);
    void decode_all(const std::vector<Packet>& packets, size_t first_position = 0);

    host::PluginSession& session() { return session_; }
    const Deliveries& deliveries() const { return deliveries_; }

  private:
    size_t position_ = 0;
    Deliveries deliveries_;
    host::PluginSession session_;
};

// Non-fatal expectations: the same packets, timestamps and pictures (by MD5), in order.
void expect_same_deliveries(const Deliveries& actual, const Deliveries& expected);

}  // namespace zorbit::e2e
