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

using host::Deliveries;
using host::Delivery;
using host::PluginSession;

// Sessions of the tests keep every picture with the position of the packet it came with.
inline const host::SessionOptions kKeepDeliveries{.keep_deliveries = true};

// Appends what the plug-in must deliver for `fed`, packets that all reach the decoder and
// for which libavcodec gave `oracle` (one list per packet): the last picture of a packet,
// stamped by `rule`. Positions count from `first_position`.
void append_expected(const std::vector<Packet>& fed, const PicturesPerPacket& oracle,
                     TimestampRule& rule, size_t first_position, Deliveries& expected);

// Decodes `packets`, numbered from `first_position`.
void decode_all(PluginSession& session, const std::vector<Packet>& packets,
                size_t first_position = 0);

// Non-fatal expectations: the same packets, timestamps and pictures, in order; pixels only for
// pictures expected from position `compare_pixels_from` on.
void expect_same_deliveries(const Deliveries& actual, const Deliveries& expected,
                            size_t compare_pixels_from = 0);

}  // namespace zorbit::e2e
