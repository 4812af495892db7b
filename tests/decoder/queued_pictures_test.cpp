// SPDX-License-Identifier: BSD-2-Clause
// A packet for which libavcodec gives more than one picture: the plug-in delivers one per
// decode, the others with the following calls, in order, and drops none. A VP9 superframe of
// shown frames makes such a packet on every libavcodec version.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/library/reference_decoder.h"
#include "tests/support/loaded_plugin.h"
#include "tests/support/recording_host.h"

namespace zorbit::testing {
namespace {

constexpr const char* kFixture = "vp9_profile0_superframes.webm";
constexpr size_t kFirstMerged = 2;  // packets 2 on are single shown frames
constexpr uint64_t kEmptyTimestamp = 1000000;

// Whether the packet ends in a superframe index.
bool is_superframe(const host::Packet& packet) {
    return !packet.data.empty() && (packet.data.back() & 0xE0) == 0xC0;
}

// The frames as one superframe: back to back, then the index (marker, four-byte little-endian
// sizes, marker).
std::vector<uint8_t> superframe_of(const std::vector<std::vector<uint8_t>>& frames) {
    std::vector<uint8_t> merged;
    const uint8_t marker = uint8_t(0xC0 | (3 << 3) | (frames.size() - 1));
    std::vector<uint8_t> index{marker};
    for (const std::vector<uint8_t>& frame : frames) {
        merged.insert(merged.end(), frame.begin(), frame.end());
        for (int shift = 0; shift < 32; shift += 8) index.push_back(uint8_t(frame.size() >> shift));
    }
    index.push_back(marker);
    merged.insert(merged.end(), index.begin(), index.end());
    return merged;
}

// packets[first, first + count) as one superframe.
host::Packet superframe(const std::vector<host::Packet>& packets, size_t first, size_t count) {
    host::Packet merged = packets[first];
    std::vector<std::vector<uint8_t>> frames;
    for (size_t i = first; i < first + count; ++i) frames.push_back(packets[i].data);
    merged.data = superframe_of(frames);
    return merged;
}

// The fixture with packets [kFirstMerged, kFirstMerged + merged) made one.
std::vector<host::Packet> with_superframe(const std::vector<host::Packet>& packets, size_t merged) {
    std::vector<host::Packet> result(packets.begin(), packets.begin() + long(kFirstMerged));
    result.push_back(superframe(packets, kFirstMerged, merged));
    result.insert(result.end(), packets.begin() + long(kFirstMerged + merged), packets.end());
    return result;
}

std::vector<std::string> md5s_of(const std::vector<host::Picture>& pictures) {
    std::vector<std::string> md5s;
    for (const host::Picture& picture : pictures) md5s.push_back(picture.md5());
    return md5s;
}

// Every picture libavcodec gives for the packets, in order.
std::vector<std::string> reference_md5s(const FixtureStream& stream,
                                        const std::vector<host::Packet>& packets) {
    host::ReferenceDecoder reference(stream.description);
    std::vector<std::string> md5s;
    for (const host::Packet& packet : packets)
        for (const std::string& md5 : md5s_of(reference.decode(packet))) md5s.push_back(md5);
    return md5s;
}

class QueuedPictures : public ::testing::Test {
  protected:
    void SetUp() override {
        stream_ = load_fixture(kFixture);
        ASSERT_GT(stream_.packets.size(), kFirstMerged + 4);
        for (size_t i = kFirstMerged; i < kFirstMerged + 3; ++i)
            ASSERT_FALSE(is_superframe(stream_.packets[i])) << "packet " << i;
        instance_.reset(create_for(stream_.description, host_.callbacks(), host_.handle()));
        ASSERT_NE(instance_, nullptr);
    }

    // Pictures delivered by the call.
    size_t decode_one(const host::Packet& packet) {
        const size_t before = host_.pictures.size();
        decode(host_, instance_.get(), packet);
        return host_.pictures.size() - before;
    }
    size_t empty_packet() {
        const size_t before = host_.pictures.size();
        host_.decode(loaded_plugin(), instance_.get(), &kEmptyTimestamp, nullptr, 0);
        return host_.pictures.size() - before;
    }

    FixtureStream stream_;
    RecordingHost host_;
    Instance instance_;
};

// libavcodec itself gives both pictures of the superframe for one packet.
TEST_F(QueuedPictures, LibavcodecGivesTwoPicturesForASuperframeOfTwoShownFrames) {
    host::ReferenceDecoder reference(stream_.description);
    const std::vector<host::Packet> packets = with_superframe(stream_.packets, 2);
    for (size_t i = 0; i < kFirstMerged; ++i) EXPECT_EQ(reference.decode(packets[i]).size(), 1u);
    EXPECT_EQ(reference.decode(packets[kFirstMerged]).size(), 2u);
}

// Delivers the packets, then empty packets until one delivers nothing; returns, for each
// picture delivered, the timestamp of the call that delivered it.
template <typename Decode, typename Empty>
std::vector<uint64_t> decode_and_drain(const std::vector<host::Packet>& packets, Decode decode_one,
                                       Empty empty_packet) {
    std::vector<uint64_t> call_timestamps;
    for (const host::Packet& packet : packets) {
        EXPECT_EQ(decode_one(packet), 1u) << "packet at " << packet.timestamp;
        call_timestamps.push_back(packet.timestamp);
    }
    while (empty_packet() == 1) call_timestamps.push_back(kEmptyTimestamp);
    return call_timestamps;
}

class QueuedPicturesOfOnePacket : public QueuedPictures,
                                  public ::testing::WithParamInterface<size_t> {};

// None is lost, however many one packet gives (a superframe holds up to 8): one picture per
// call, the extra ones with the next calls, those still waiting at the end brought out by
// empty packets, though VP9 has no reorder delay. Every picture carries its call's timestamp,
// since every call gives one.
TEST_P(QueuedPicturesOfOnePacket, ComeOutOnePerCallInOrderAndTheLastWithEmptyPackets) {
    const std::vector<host::Packet> packets = with_superframe(stream_.packets, GetParam());
    const std::vector<uint64_t> timestamps = decode_and_drain(
        packets, [this](const host::Packet& packet) { return decode_one(packet); },
        [this] { return empty_packet(); });
    EXPECT_EQ(host_.md5s(), reference_md5s(stream_, stream_.packets));
    EXPECT_EQ(host_.timestamps(), timestamps);
    EXPECT_EQ(host_.violations(), no_violations());
}

INSTANTIATE_TEST_SUITE_P(ShownFrames, QueuedPicturesOfOnePacket, ::testing::Values(2, 3, 8));

// A profile 0 frame header that shows reference slot 0 again: frame_marker, profile 0,
// show_existing_frame, frame_to_show_map_idx 0. One byte, one picture.
constexpr uint8_t kShowExistingFrame = 0x88;

// A stream whose packets each give many pictures makes ever more wait: past the queue's bound
// pictures are dropped, but no packet, so every picture delivered is still libavcodec's.
TEST_F(QueuedPictures, PastTheBoundPicturesAreDroppedButNeverAPacket) {
    std::vector<host::Packet> packets = stream_.packets;
    for (size_t i = kFirstMerged; i < kFirstMerged + 3; ++i) {
        std::vector<std::vector<uint8_t>> frames{packets[i].data};
        frames.resize(8, {kShowExistingFrame});  // a superframe's most
        packets[i].data = superframe_of(frames);
    }
    for (const host::Packet& packet : packets) decode_one(packet);
    while (empty_packet() == 1) {
    }
    const std::vector<std::string> expected = reference_md5s(stream_, packets);
    const std::vector<std::string> delivered = host_.md5s();
    ASSERT_LT(delivered.size(), expected.size());
    // In libavcodec's order, with gaps where the queue was full.
    size_t matched = 0;
    for (const std::string& md5 : delivered) {
        while (matched < expected.size() && expected[matched] != md5) ++matched;
        ASSERT_LT(matched, expected.size()) << "a picture out of order or not libavcodec's";
        ++matched;
    }
    EXPECT_EQ(host_.violations(), no_violations());
}

// A reset drops the queued picture with everything else the decoder holds.
TEST_F(QueuedPictures, ResetDropsTheQueuedPicture) {
    const std::vector<host::Packet> packets = with_superframe(stream_.packets, 2);
    for (size_t i = 0; i <= kFirstMerged; ++i) EXPECT_EQ(decode_one(packets[i]), 1u);
    loaded_plugin().reset(instance_.get());
    size_t start = kFirstMerged + 1;
    while (start < packets.size() && !packets[start].keyframe) ++start;
    ASSERT_LT(start, packets.size()) << "no keyframe after the superframe";
    const std::vector<host::Packet> resumed(packets.begin() + long(start), packets.end());
    for (const host::Packet& packet : resumed) decode_one(packet);

    host::ReferenceDecoder reference(stream_.description);
    std::vector<std::string> expected;
    for (size_t i = 0; i <= kFirstMerged; ++i)
        expected.push_back(reference.decode(packets[i]).front().md5());
    for (const std::string& md5 : reference_md5s(stream_, resumed)) expected.push_back(md5);
    EXPECT_EQ(host_.md5s(), expected);
    EXPECT_EQ(empty_packet(), 0u);
}

// Packets of two temporal units, the last packet one of them. libdav1d gives the second unit's
// picture only with the next packet's data, or once told that the stream has ended.
constexpr const char* kAv1Fixture = "av1_two_temporal_units.ivf";

TEST(QueuedAv1Pictures, Libdav1dGivesTheLastPictureOnlyAtTheEndOfTheStream) {
    const FixtureStream stream = load_fixture(kAv1Fixture);
    host::ReferenceDecoder reference(stream.description);
    size_t given = 0;
    for (const host::Packet& packet : stream.packets) given += reference.decode(packet).size();
    EXPECT_EQ(given + 1, stream.packets.size() + 3) << "three packets of two, one held";
    EXPECT_EQ(reference.drain().size(), 1u);
}

// An empty packet after every packet, as an AVI's dropped frames are: each brings out what
// libdav1d still holds of the packets, and nothing else changes, since the stream goes on.
// The drain at the end brings out the last picture.
TEST(QueuedAv1Pictures, EmptyPacketsBringOutWhatTheDecoderHoldsWithoutEndingTheStream) {
    const FixtureStream stream = load_fixture(kAv1Fixture);
    RecordingHost host;
    Instance instance(create_for(stream.description, host.callbacks(), host.handle()));
    ASSERT_NE(instance, nullptr);
    const uint64_t empty_timestamp = 999;
    std::vector<uint64_t> call_timestamps;
    auto delivered_by = [&](uint64_t timestamp, size_t before) {
        EXPECT_LE(host.pictures.size(), before + 1);
        if (host.pictures.size() > before) call_timestamps.push_back(timestamp);
    };
    for (const host::Packet& packet : stream.packets) {
        size_t before = host.pictures.size();
        decode(host, instance.get(), packet);
        delivered_by(packet.timestamp, before);
        before = host.pictures.size();
        host.decode(loaded_plugin(), instance.get(), &empty_timestamp, nullptr, 0);
        delivered_by(empty_timestamp, before);
    }
    const size_t before = host.pictures.size();
    host.decode(loaded_plugin(), instance.get(), &empty_timestamp, nullptr, 0);
    EXPECT_EQ(host.pictures.size(), before) << "nothing is left";

    host::ReferenceDecoder reference(stream.description);
    std::vector<std::string> expected;
    for (const host::Packet& packet : stream.packets)
        for (const host::Picture& picture : reference.decode(packet))
            expected.push_back(picture.md5());
    for (const host::Picture& picture : reference.drain()) expected.push_back(picture.md5());
    EXPECT_EQ(host.md5s(), expected);
    // Every packet gives a picture, so the timestamp delay never comes on.
    EXPECT_EQ(host.timestamps(), call_timestamps);
    EXPECT_EQ(host.violations(), no_violations());
}

// libavcodec 7.1 (61) on gives up to four pictures for one packet of an HEVC stream whose SPS
// allows four reordered pictures, and refuses the next packet while more than one waits;
// 5.1 gives at most one.
TEST(QueuedHevcPictures, LibavcodecGivesSeveralForOnePacketFrom71On) {
    const FixtureStream stream = load_fixture("hevc_reorder4.hevc");
    host::ReferenceDecoder reference(stream.description);
    size_t most = 0;
    for (const host::Packet& packet : stream.packets)
        most = std::max(most, reference.decode(packet).size());
    if (LIBAVCODEC_VERSION_MAJOR >= 61)
        EXPECT_EQ(most, 4u);
    else
        EXPECT_EQ(most, 1u);
}

}  // namespace
}  // namespace zorbit::testing
