// SPDX-License-Identifier: BSD-2-Clause
// What the plug-in must deliver for a run of packets, what it did deliver, and the comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/library/plugin_session.h"
#include "host/library/reference_decoder.h"
#include "tests/e2e/clips.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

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

// Every way in which the plug-in's deliveries differ on purpose from the pictures libavcodec
// gives a user who sets its decoder up from the file, as libavformat's users do
// (host::ReferenceDecoder: the stream's codec parameters, every packet sent). Each is named
// once, in purposeful_differences(); what the comparisons expect is libavcodec's own decode
// with these applied, and nothing else.
enum class Difference {
    // Set-up: libavcodec gives the same pictures either way, which SetUpDifferences checks,
    // but for the clips that interface_limits() names.
    OnlyWhatCreateReceives,
    CodecPrivateFedOnce,
    SizeFromStreamHeaders,
    NoCodecPrivate,
    NoHostSize,
    // Delivery: ExpectedDeliveries applies these.
    LateOpen,
    StartGate,
    OnePicturePerPacket,
    OneSize,
    TimestampOneLate,
    DrainOnePerEmptyPacket,
    ResetFlushes,
    RestartAfterDrain,
};

struct PurposefulDifference {
    Difference difference;
    const char* name;
    std::vector<AVCodecID> codecs;  // empty: every codec
    const char* plugin_does;
    const char* expected;  // what that makes of libavcodec's pictures
    // Set-up differences only: the description and a first packet that set a libavcodec
    // decoder up the plug-in's way (the primer's pictures are dropped). Null for the others.
    void (*set_up_as_the_plugin)(host::StreamDescription& description,
                                 std::vector<uint8_t>& primer);
};

const std::vector<PurposefulDifference>& purposeful_differences();

// What the plug-in cannot be told through create, shown by a clip whose pictures it changes:
// libavcodec set up from only what create receives gives other pictures than when set up from
// the file (or none), which InterfaceLimits checks.
struct InterfaceLimit {
    const char* what;
    const char* clip;  // under the fixture folder
    // The description the clip shows it in; null: the reference host's own.
    const char* container_kind;
    const char* fourcc;
};

const std::vector<InterfaceLimit>& interface_limits();

// Whether a clip of streams/, as described, shows an interface limit: its pictures are
// expected to differ under OnlyWhatCreateReceives.
bool shows_an_interface_limit(const std::string& clip, const host::StreamDescription& description);

// The description as create receives it: a reference decoder set up from it has only the
// codec-private bytes, the host's size and the tag of the file's own FourCC when that is the
// one described, none of the rest of what libavformat read.
void receive_only_what_create_takes(host::StreamDescription& description);

// Whether the difference applies to streams of the codec.
bool applies(Difference difference, AVCodecID codec_id);

using host::Deliveries;
using host::Delivery;
using host::PluginSession;

// Sessions of the tests keep every picture with the position of the packet it came with.
inline const host::SessionOptions kKeepDeliveries{.keep_deliveries = true};

// The loaded plug-in's start gate, as a host sees it: the only place the plug-in says which
// packets it lets through.
using StartPoints = std::function<bool(const Packet&)>;
StartPoints start_points_of(const PluginSession& session);

// What the plug-in must deliver for the packets a host hands it: libavcodec's own decode of
// them, with the delivery differences applied.
class ExpectedDeliveries {
  public:
    ExpectedDeliveries(const StreamDescription& description, StartPoints start_points);

    // The packet at `position` of the run, as handed to the plug-in's decode.
    void packet(const Packet& packet, size_t position);
    // packets[begin, end), each at its index.
    void packets(const std::vector<Packet>& packets, size_t begin, size_t end);
    void packets(const std::vector<Packet>& packets) { this->packets(packets, 0, packets.size()); }
    // An empty packet after the last: true when it must bring out a picture.
    bool empty_packet(uint64_t timestamp, size_t position);
    // The host's seek.
    void reset();

    const Deliveries& deliveries() const { return deliveries_; }

  private:
    void deliver(host::Picture picture, uint64_t timestamp, size_t position);
    bool applies(Difference difference) const;
    void restart();

    AVCodecID codec_id_;
    StartPoints start_points_;
    host::ReferenceDecoder reference_;
    TimestampRule rule_;
    bool opened_;
    bool started_ = false;
    bool sized_ = false;
    bool draining_ = false;
    std::deque<host::Picture> waiting_;  // libavcodec's, not yet delivered (OnePicturePerPacket)
    Deliveries deliveries_;
};

// Decodes `packets`, numbered from `first_position`.
void decode_all(PluginSession& session, const std::vector<Packet>& packets,
                size_t first_position = 0);

// Non-fatal expectations: the same packets, timestamps and pictures, in order; pixels only for
// pictures expected from position `compare_pixels_from` on.
void expect_same_deliveries(const Deliveries& actual, const Deliveries& expected,
                            size_t compare_pixels_from = 0);

}  // namespace zorbit::e2e
