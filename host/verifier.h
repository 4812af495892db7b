// Compares the plug-in's pictures with libavcodec's own decode of the same packets.
#pragma once

#include <cstdint>
#include <string>

#include "host/demuxer.h"
#include "host/picture.h"
#include "host/reference_decoder.h"

namespace zorbit::host {

// The plug-in delivers at most one picture per packet, the last the decoder gave for it;
// so each delivered picture is compared with the last reference picture of its packet.
class Verifier {
  public:
    explicit Verifier(const StreamDescription& description) : reference_(description) {}

    // For every packet the plug-in handed to its decoder (those from its start point on),
    // with the picture it delivered for that packet or null. `packet_index` counts the
    // file's packets and only appears in messages.
    void check(const Packet& packet, const Picture* delivered, uint64_t packet_index);

    // For every empty packet that drains the plug-in at the end, with the picture it
    // delivered or null: libavcodec's drain gives one picture per empty packet too.
    void check_drained(const Picture* delivered, uint64_t timestamp, uint64_t packet_index);

    // After a seek: the plug-in's reset drops what its decoder holds, so the reference's must too.
    void reset() { reference_.flush(); }

    uint64_t compared() const { return compared_; }
    uint64_t identical() const { return identical_; }
    bool all_identical() const { return compared_ == identical_; }
    // Says where the first difference was; empty when there was none.
    const std::string& first_difference() const { return first_difference_; }

  private:
    void compare(const Picture* expected, const Picture* delivered, uint64_t packet_index);

    ReferenceDecoder reference_;
    uint64_t compared_ = 0;
    uint64_t identical_ = 0;
    std::string first_difference_;
};

}  // namespace zorbit::host
