// SPDX-License-Identifier: BSD-2-Clause
// --verify's comparison: every picture on either side has a place in the sequence.
#include "host/library/verifier.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace zorbit::host {
namespace {

enum class Fault { None, DropsOne, AddsOne, ChangesASample, DeliversForARefusedPacket };

struct Case {
    const char* name;
    Fault fault;
    uint64_t identical;
    uint64_t compared;
    uint64_t missing_from_plugin;
    uint64_t missing_from_libavcodec;
    const char* summary;
};

// The plug-in stood in for by libavcodec itself, the last picture of each packet, with one
// fault. The clip holds its first picture back for one packet (B-frames), so packet 0 gives
// none; packet 5 gives picture 4.
TEST(Verifier, CountsEveryPictureMissingOnEitherSideAtItsPosition) {
    av_log_set_level(AV_LOG_QUIET);
    Demuxer demuxer(std::string(ZORBIT_FIXTURE_DIR) + "/streams/mpeg2_bframes_gop8.mpg");
    const std::vector<Packet> packets = read_all_packets(demuxer);
    ASSERT_GT(packets.size(), 8u);
    // clang-format off
    const Case cases[] = {
        {"none", Fault::None, 25, 25, 0, 0, ""},
        {"drops one", Fault::DropsOne, 24, 25, 1, 0,
         "1 missing from the plug-in: picture 4 (packet 5)"},
        {"adds one", Fault::AddsOne, 25, 26, 0, 1,
         "1 missing from libavcodec: picture 0 (packet 0)"},
        {"changes a sample", Fault::ChangesASample, 24, 25, 0, 0, ""},
        {"refused packet", Fault::DeliversForARefusedPacket, 25, 26, 0, 1,
         "1 missing from libavcodec: picture 0 (packet 0)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReferenceDecoder plugin(demuxer.description());
        Verifier verifier(demuxer.description());
        // A packet ahead of the clip that the start gate refused, yet with a picture.
        const Picture stray;
        if (c.fault == Fault::DeliversForARefusedPacket) verifier.check_refused(&stray, 0);
        for (size_t i = 0; i < packets.size(); ++i) {
            std::vector<Picture> pictures = plugin.decode(packets[i]);
            std::optional<Picture> delivered;
            if (!pictures.empty()) delivered = pictures.back();
            if (i == 0 && c.fault == Fault::AddsOne) delivered = Picture{};
            if (i == 5 && c.fault == Fault::DropsOne) delivered.reset();
            if (i == 5 && c.fault == Fault::ChangesASample) delivered->planes[7] ^= 1;
            verifier.check(packets[i], delivered ? &*delivered : nullptr, i);
        }
        for (uint64_t i = 0;; ++i) {
            std::optional<Picture> drained = plugin.drain_one(i);
            verifier.check_drained(drained ? &*drained : nullptr, i, packets.size() + i);
            if (!drained) break;
        }
        EXPECT_EQ(verifier.identical(), c.identical);
        EXPECT_EQ(verifier.compared(), c.compared);
        EXPECT_EQ(verifier.all_identical(), c.fault == Fault::None);
        EXPECT_EQ(verifier.missing_from_plugin(), c.missing_from_plugin);
        EXPECT_EQ(verifier.missing_from_libavcodec(), c.missing_from_libavcodec);
        EXPECT_EQ(verifier.missing_summary(), c.summary);
        EXPECT_EQ(verifier.first_difference().empty(), c.fault == Fault::None)
            << verifier.first_difference();
    }
}

// The plug-in stood in for by libavcodec's whole sequence, one picture a packet from the first
// packet on: each a packet before libavcodec gives it (the clip holds its first picture back),
// as a plug-in's decoder may after damage, whose delay is a guess. Every picture matches.
TEST(Verifier, MatchesAPictureDeliveredBeforeLibavcodecGivesIt) {
    av_log_set_level(AV_LOG_QUIET);
    Demuxer demuxer(std::string(ZORBIT_FIXTURE_DIR) + "/streams/mpeg2_bframes_gop8.mpg");
    const std::vector<Packet> packets = read_all_packets(demuxer);
    ReferenceDecoder plugin(demuxer.description());
    std::deque<Picture> sequence;
    for (const Packet& packet : packets)
        for (Picture& picture : plugin.decode(packet)) sequence.push_back(std::move(picture));
    for (Picture& picture : plugin.drain()) sequence.push_back(std::move(picture));
    ASSERT_EQ(sequence.size(), 25u);
    Verifier verifier(demuxer.description());
    for (size_t i = 0; i < packets.size(); ++i) {
        verifier.check(packets[i], sequence.empty() ? nullptr : &sequence.front(), i);
        if (!sequence.empty()) sequence.pop_front();
    }
    for (uint64_t i = 0;; ++i) {
        const Picture* drained = sequence.empty() ? nullptr : &sequence.front();
        verifier.check_drained(drained, i, packets.size() + i);
        if (drained == nullptr) break;
        sequence.pop_front();
    }
    EXPECT_TRUE(verifier.all_identical()) << verifier.first_difference();
    EXPECT_EQ(verifier.compared(), 25u);
    EXPECT_EQ(verifier.missing_summary(), "");
}

// packets[2] and [3] of the VP9 clip, single shown frames, as one superframe (the frames, then
// the index: marker, four-byte little-endian sizes, marker): libavcodec gives two pictures for it.
std::vector<Packet> with_superframe(std::vector<Packet> packets) {
    const uint8_t marker = 0xC0 | (3 << 3) | 1;
    const std::vector<uint8_t> first = packets[2].data, second = packets[3].data;
    std::vector<uint8_t>& merged = packets[2].data;
    merged.insert(merged.end(), second.begin(), second.end());
    merged.push_back(marker);
    for (const std::vector<uint8_t>* frame : {&first, &second})
        for (int shift = 0; shift < 32; shift += 8)
            merged.push_back(uint8_t(frame->size() >> shift));
    merged.push_back(marker);
    packets.erase(packets.begin() + 3);
    return packets;
}

// The plug-in stood in for by libavcodec, one picture per packet: with the extra picture of the
// superframe delivered with the next packet, the sequences agree; with the last of each packet
// kept, the first of the superframe's is missing.
TEST(Verifier, ExpectsAPacketsExtraPictureWithTheFollowingPacket) {
    av_log_set_level(AV_LOG_QUIET);
    Demuxer demuxer(std::string(ZORBIT_FIXTURE_DIR) + "/streams/vp9_profile0_superframes.webm");
    const std::vector<Packet> packets = with_superframe(read_all_packets(demuxer));
    for (const bool keeps_last : {false, true}) {
        SCOPED_TRACE(keeps_last ? "keeps the last" : "one per packet, in order");
        ReferenceDecoder plugin(demuxer.description());
        Verifier verifier(demuxer.description());
        std::deque<Picture> waiting;
        for (size_t i = 0; i < packets.size(); ++i) {
            std::vector<Picture> pictures = plugin.decode(packets[i]);
            if (keeps_last && pictures.size() > 1) pictures.erase(pictures.begin());
            waiting.insert(waiting.end(), pictures.begin(), pictures.end());
            std::optional<Picture> delivered;
            if (!waiting.empty()) delivered = waiting.front(), waiting.pop_front();
            verifier.check(packets[i], delivered ? &*delivered : nullptr, i);
        }
        for (uint64_t i = 0; !waiting.empty(); ++i) {
            verifier.check_drained(&waiting.front(), i, packets.size() + i);
            waiting.pop_front();
        }
        verifier.check_drained(nullptr, 99, packets.size() + 1);
        EXPECT_EQ(verifier.all_identical(), !keeps_last) << verifier.first_difference();
        EXPECT_EQ(verifier.missing_from_plugin(), keeps_last ? 1u : 0u);
    }
}

}  // namespace
}  // namespace zorbit::host
