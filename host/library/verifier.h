// SPDX-License-Identifier: BSD-2-Clause
// Compares the plug-in's pictures with libavcodec's own decode of the same packets.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/input/demuxer.h"
#include "host/library/picture.h"
#include "host/library/reference_decoder.h"

namespace zorbit::host {

// Lines up the whole sequence of pictures libavcodec gives for the packets the plug-in decodes
// with the sequence the plug-in delivers: the plug-in delivers at most one picture per packet,
// in libavcodec's order (a packet's extra pictures come with the following packets, and a
// picture may come before libavcodec gives it), at the size of the first. Every picture on either
// side counts: one the other side lacks is a difference, as is one whose samples differ.
class Verifier {
  public:
    explicit Verifier(const StreamDescription& description) : reference_(description) {}

    // For every packet the plug-in handed to its decoder (those from its start point on),
    // with the picture it delivered for that packet or null. `packet_index` counts the
    // file's packets and only appears in messages.
    void check(const Packet& packet, const Picture* delivered, uint64_t packet_index);

    // For a packet the plug-in's start gate refused: a picture delivered for it is one that
    // libavcodec, never given the packet, lacks.
    void check_refused(const Picture* delivered, uint64_t packet_index);

    // For every empty packet that drains the plug-in at the end, with the picture it
    // delivered or null: the pictures still queued from the packets come first, then
    // libavcodec's drain, one picture per empty packet too.
    void check_drained(const Picture* delivered, uint64_t timestamp, uint64_t packet_index);

    // After a seek: the plug-in's reset drops what its decoder holds, so the reference's must too.
    void reset();

    // Pictures of the lined-up sequence: from both sides, or from one.
    uint64_t compared() const { return compared_; }
    uint64_t identical() const { return identical_; }
    // libavcodec gave them, the plug-in did not deliver them.
    uint64_t missing_from_plugin() const { return missing_from_plugin_.count; }
    // The plug-in delivered them, libavcodec gave none.
    uint64_t missing_from_libavcodec() const { return missing_from_libavcodec_.count; }
    bool all_identical() const { return compared_ == identical_; }
    // Says where the first difference was; empty when there was none.
    const std::string& first_difference() const { return first_difference_; }
    // The positions of the missing pictures, "picture 4 (packet 6), ...", the first few of
    // each side; empty when none is missing.
    std::string missing_summary() const;

  private:
    struct Missing {
        uint64_t count = 0;
        std::string positions;  // the first kPositionsListed
    };
    void compare(const Picture* expected, const Picture* delivered, uint64_t packet_index);
    void note_missing(Missing& side, const std::string& position);
    // Compares the first queued picture, if any, with the one delivered; a picture delivered
    // before libavcodec gives any waits for its next.
    void compare_next(const Picture* delivered, uint64_t packet_index);
    // The pictures that came early against libavcodec's queued ones, in order: an equal one
    // matches, another is one libavcodec lacks.
    void match_early();
    // The pictures still early once libavcodec can give no more: lacking on its side.
    void give_up_early();

    ReferenceDecoder reference_;
    std::deque<Picture> queued_;  // libavcodec's pictures the plug-in has yet to deliver
    struct Early {
        Picture picture;
        uint64_t packet_index;
    };
    std::deque<Early> early_;  // the plug-in's pictures libavcodec has yet to give
    static constexpr size_t kMostEarly = 16;
    bool sized_ = false;
    uint64_t compared_ = 0;
    uint64_t identical_ = 0;
    Missing missing_from_plugin_;
    Missing missing_from_libavcodec_;
    std::string first_difference_;
};

}  // namespace zorbit::host
