// SPDX-License-Identifier: BSD-2-Clause
// Draining with empty packets: the pictures a decoder holds at the end of a stream, one per
// empty packet, and decoding afresh after a drain.
#include <gtest/gtest.h>

#include "host/library/reference_decoder.h"
#include "tests/support/loaded_plugin.h"
#include "tests/support/recording_host.h"

namespace zorbit::testing {
namespace {

constexpr int kMostEmptyPackets = 32;  // more than any decoder here holds
constexpr uint64_t kFirstEmptyTimestamp = 1000000;

// One empty packet; `null_data` chooses a null or a valid pointer with length 0.
size_t deliveries_of_empty_packet(DecoderInstance_t* instance, RecordingHost& host,
                                  uint64_t timestamp, bool null_data) {
    const size_t before = host.pictures.size();
    const uint8_t byte = 0;
    EXPECT_EQ(host.decode(loaded_plugin(), instance, &timestamp, null_data ? nullptr : &byte, 0),
              0u);
    return host.pictures.size() - before;
}

// Empty packets until one delivers nothing; returns how many delivered a picture.
int drain(DecoderInstance_t* instance, RecordingHost& host, bool null_data) {
    for (int i = 0; i < kMostEmptyPackets; ++i) {
        const size_t delivered =
            deliveries_of_empty_packet(instance, host, kFirstEmptyTimestamp + i, null_data);
        EXPECT_LE(delivered, 1u);
        if (delivered == 0) return i;
    }
    ADD_FAILURE() << "the drain never ended";
    return kMostEmptyPackets;
}

// libavcodec's own: the last picture of each packet, then everything its drain lets out.
std::vector<std::string> reference_md5s(host::ReferenceDecoder& reference,
                                        const std::vector<host::Packet>& packets, bool drain) {
    std::vector<std::string> result;
    for (const host::Packet& packet : packets) {
        const std::vector<host::Picture> pictures = reference.decode(packet);
        if (!pictures.empty()) result.push_back(pictures.back().md5());
    }
    if (drain)
        for (const host::Picture& picture : reference.drain()) result.push_back(picture.md5());
    return result;
}

struct DrainCase {
    const char* fixture;
    bool null_data;
};

void PrintTo(const DrainCase& c, std::ostream* os) {
    *os << c.fixture << (c.null_data ? " (null data)" : " (non-null data)");
}

class DrainAtEnd : public ::testing::TestWithParam<DrainCase> {};

TEST_P(DrainAtEnd, DeliversEveryHeldPictureOncePerEmptyPacketWithTheTimestampRule) {
    const FixtureStream stream = load_fixture(GetParam().fixture);
    RecordingHost host;
    Instance instance(create_for(stream.description, host.callbacks(), host.handle()));
    ASSERT_NE(instance, nullptr);
    for (const host::Packet& packet : stream.packets) decode(host, instance.get(), packet);
    const size_t before_drain = host.pictures.size();
    const int drained = drain(instance.get(), host, GetParam().null_data);

    host::ReferenceDecoder reference(stream.description);
    EXPECT_EQ(host.md5s(), reference_md5s(reference, stream.packets, true));
    ASSERT_GT(drained, 0);
    // These streams start with a packet that gives no picture, so the delay is on: each
    // drained picture carries the timestamp held from the packet before it.
    std::vector<uint64_t> expected{stream.packets.back().timestamp};
    for (int i = 0; i + 1 < drained; ++i) expected.push_back(kFirstEmptyTimestamp + i);
    const std::vector<uint64_t> stamps = host.timestamps();
    EXPECT_EQ(std::vector<uint64_t>(stamps.begin() + long(before_drain), stamps.end()), expected);
    // Nothing is left.
    EXPECT_EQ(deliveries_of_empty_packet(instance.get(), host, 7, GetParam().null_data), 0u);
    EXPECT_EQ(host.violations(), no_violations());
}

INSTANTIATE_TEST_SUITE_P(StreamsWithDelay, DrainAtEnd,
                         ::testing::Values(DrainCase{"h264_main_bframes.mp4", true},
                                           DrainCase{"h264_main_bframes.mp4", false},
                                           DrainCase{"mpeg2_bframes_gop8.mpg", true},
                                           DrainCase{"mpeg4_bframes_gop8.mp4", false},
                                           DrainCase{"mpeg1.mpg", true}));

// What follows a drain in mid-stream, the way out of it: `reset`, or just the next packet.
enum class AfterDrain { NextPacket, Reset };

void PrintTo(AfterDrain after, std::ostream* os) {
    *os << (after == AfterDrain::Reset ? "reset" : "next packet");
}

class DrainInMidStream : public ::testing::TestWithParam<AfterDrain> {};

// Decoding starts afresh at the next start point, as libavcodec flushed there does.
TEST_P(DrainInMidStream, ResumesAtTheNextStartPointAsAfterAFlush) {
    const FixtureStream stream = load_fixture("h264_gop8_bframes.mp4");
    const size_t half = stream.packets.size() / 2;
    const std::vector<host::Packet> first(stream.packets.begin(),
                                          stream.packets.begin() + long(half));
    RecordingHost host;
    Instance instance(create_for(stream.description, host.callbacks(), host.handle()));
    ASSERT_NE(instance, nullptr);
    for (const host::Packet& packet : first) decode(host, instance.get(), packet);
    const size_t before_drain = host.pictures.size();
    EXPECT_EQ(deliveries_of_empty_packet(instance.get(), host, 1, true), 1u);
    EXPECT_EQ(deliveries_of_empty_packet(instance.get(), host, 2, true), 1u);
    if (GetParam() == AfterDrain::Reset) loaded_plugin().reset(instance.get());
    std::vector<host::Packet> rest;
    for (size_t i = half; i < stream.packets.size(); ++i) {
        decode(host, instance.get(), stream.packets[i]);
        rest.push_back(stream.packets[i]);
    }

    host::ReferenceDecoder reference(stream.description);
    std::vector<std::string> expected = reference_md5s(reference, first, true);
    ASSERT_GE(expected.size(), before_drain + 2);
    expected.resize(before_drain + 2);  // two empty packets, two of the held pictures
    size_t start = 0;
    while (start < rest.size() &&
           !loaded_plugin().is_start_point(instance.get(), rest[start].data.data(),
                                           uint32_t(rest[start].data.size()), 0))
        ++start;
    ASSERT_LT(start, rest.size()) << "no start point in the second half";
    ASSERT_GT(start, 0u) << "the test needs packets the gate refuses";
    const std::vector<host::Packet> resumed(rest.begin() + long(start), rest.end());
    for (const std::string& md5 : reference_md5s(reference, resumed, false))
        expected.push_back(md5);
    EXPECT_EQ(host.md5s(), expected);
}

INSTANTIATE_TEST_SUITE_P(WaysOut, DrainInMidStream,
                         ::testing::Values(AfterDrain::NextPacket, AfterDrain::Reset));

// Ending an instance in the middle of a drain releases everything (the sanitizer build
// checks for leaks).
TEST(Drain, DestroyInTheMiddleOfADrainReleasesEverything) {
    const FixtureStream stream = load_fixture("mpeg2_bframes_gop8.mpg");
    RecordingHost host;
    DecoderInstance_t* instance = create_for(stream.description, host.callbacks(), host.handle());
    ASSERT_NE(instance, nullptr);
    for (const host::Packet& packet : stream.packets) decode(host, instance, packet);
    EXPECT_EQ(deliveries_of_empty_packet(instance, host, 1, true), 1u);
    loaded_plugin().destroy(instance);
}

}  // namespace
}  // namespace zorbit::testing
