// A packet for which libavcodec gives more than one picture: the plug-in delivers one per
// decode, the others with the following calls, in order. A VP9 superframe of shown frames
// makes such a packet on every libavcodec version.
#include <gtest/gtest.h>

#include <memory>

#include "host/library/reference_decoder.h"
#include "tests/support/loaded_plugin.h"
#include "tests/support/recording_host.h"

namespace zorbit::testing {
namespace {

struct InstanceCloser {
    void operator()(DecoderInstance_t* instance) const { loaded_plugin().destroy(instance); }
};
using Instance = std::unique_ptr<DecoderInstance_t, InstanceCloser>;

constexpr const char* kFixture = "vp9_profile0_superframes.webm";
constexpr size_t kFirstMerged = 2;  // packets 2 on are single shown frames
constexpr uint64_t kEmptyTimestamp = 1000000;

// Whether the packet ends in a superframe index.
bool is_superframe(const host::Packet& packet) {
    return !packet.data.empty() && (packet.data.back() & 0xE0) == 0xC0;
}

// packets[first, first + count) as one superframe: the frames back to back, then the index
// (marker, four-byte little-endian sizes, marker).
host::Packet superframe(const std::vector<host::Packet>& packets, size_t first, size_t count) {
    host::Packet merged = packets[first];
    merged.data.clear();
    const uint8_t marker = uint8_t(0xC0 | (3 << 3) | (count - 1));
    std::vector<uint8_t> index{marker};
    for (size_t i = first; i < first + count; ++i) {
        const std::vector<uint8_t>& frame = packets[i].data;
        merged.data.insert(merged.data.end(), frame.begin(), frame.end());
        for (int shift = 0; shift < 32; shift += 8) index.push_back(uint8_t(frame.size() >> shift));
    }
    index.push_back(marker);
    merged.data.insert(merged.data.end(), index.begin(), index.end());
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

// None is lost: one picture per call, the extra one with the next call, the last one queued
// brought out by an empty packet, though VP9 has no reorder delay. Every picture carries its
// call's timestamp, since every call gives one.
TEST_F(QueuedPictures, ComeOutOnePerCallInOrderAndTheLastWithAnEmptyPacket) {
    const std::vector<host::Packet> packets = with_superframe(stream_.packets, 2);
    std::vector<uint64_t> timestamps;
    for (const host::Packet& packet : packets) {
        EXPECT_EQ(decode_one(packet), 1u) << "packet at " << packet.timestamp;
        timestamps.push_back(packet.timestamp);
    }
    EXPECT_EQ(empty_packet(), 1u);
    timestamps.push_back(kEmptyTimestamp);
    EXPECT_EQ(empty_packet(), 0u);
    EXPECT_EQ(host_.md5s(), reference_md5s(stream_, stream_.packets));
    EXPECT_EQ(host_.timestamps(), timestamps);
    EXPECT_EQ(host_.violations(), no_violations());
}

// Three at once are more than the decoder can keep while taking the next packet: one picture
// is dropped to make room, but no packet, so every later picture is still libavcodec's.
TEST_F(QueuedPictures, AnOverflowDropsAPictureButNeverAPacket) {
    const std::vector<host::Packet> packets = with_superframe(stream_.packets, 3);
    for (const host::Packet& packet : packets) decode_one(packet);
    while (empty_packet() == 1) {
    }
    std::vector<std::string> expected = reference_md5s(stream_, stream_.packets);
    const std::vector<std::string> delivered = host_.md5s();
    ASSERT_EQ(delivered.size() + 1, expected.size());
    // Among the superframe's three and the next packet's one, one is missing; the others and
    // all after them agree.
    const size_t after = kFirstMerged + 4;
    EXPECT_EQ(std::vector<std::string>(delivered.begin() + long(after) - 1, delivered.end()),
              std::vector<std::string>(expected.begin() + long(after), expected.end()));
    const auto first = delivered.begin() + long(kFirstMerged) + 1;
    EXPECT_EQ(
        std::vector<std::string>(delivered.begin(), first),
        std::vector<std::string>(expected.begin(), expected.begin() + (first - delivered.begin())));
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

}  // namespace
}  // namespace zorbit::testing
