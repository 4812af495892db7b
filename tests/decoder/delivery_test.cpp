// SPDX-License-Identifier: BSD-2-Clause
// How pictures reach the host: the announcement, by reference or converted, drops, sizes.
#include <gtest/gtest.h>

#include "tests/support/loaded_plugin.h"
#include "tests/support/recording_host.h"

namespace zorbit::testing {
namespace {

Instance create(const FixtureStream& stream, RecordingHost& host) {
    Instance instance(create_for(stream.description, host.callbacks(), host.handle()));
    // EXPECT, since the ASSERT macros return without a value and cannot stand in a function that
    // returns one.
    EXPECT_NE(instance, nullptr);
    return instance;
}

std::vector<std::string> reference_md5s(const FixtureStream& stream) {
    return last_picture_md5s(stream.description, stream.packets);
}

struct FormatCase {
    const char* fixture;
    // The expected route: true for OutputPlanes, false for OutputWritten into planes the host
    // supplies.
    bool by_reference;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.fixture;
}

class AnnouncedFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(AnnouncedFormat, ComesFirstAndOnceAndEveryPictureFollowsIt) {
    const FixtureStream stream = load_fixture(GetParam().fixture);
    RecordingHost host;
    Instance instance = create(stream, host);
    for (const host::Packet& packet : stream.packets) {
        ASSERT_EQ(decode(host, instance.get(), packet), packet.data.size());
    }
    // Fatal, because front() and calls()[0] below need at least one recorded call.
    ASSERT_FALSE(host.calls().empty());
    EXPECT_EQ(host.calls().front().kind, CallKind::SetVideoFormat);
    EXPECT_EQ(host.count(CallKind::SetVideoFormat), 1);
    EXPECT_EQ(host.calls().front().always_one, 1);
    EXPECT_EQ(host.md5s(), reference_md5s(stream));
    for (const DeliveredPicture& picture : host.pictures)
        EXPECT_EQ(picture.by_reference, GetParam().by_reference);
    const CallKind delivery =
        GetParam().by_reference ? CallKind::OutputPlanes : CallKind::OutputWritten;
    // Equal counts mean that no picture took the other route.
    EXPECT_EQ(host.count(delivery), int(host.pictures.size()));
    if (GetParam().by_reference) {
        // Pictures handed over by reference must not ask the host for planes at all.
        EXPECT_EQ(host.count(CallKind::GetOutputPlanes), 0);
        for (const host::CallbackCall& call : host.calls()) {
            if (call.kind == CallKind::OutputPlanes) {
                // calls()[0] is the announcement. A stride may be wider than the picture because
                // of padding, but a smaller one would make rows overlap.
                EXPECT_GE(call.luma_stride, host.calls()[0].width);
            }
        }
    }
    EXPECT_EQ(host.violations(), no_violations());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AnnouncedFormat,
                         ::testing::Values(FormatCase{"mpeg2_bframes_gop8.mpg", true},
                                           FormatCase{"mjpeg_yuvj420p.avi", false},
                                           FormatCase{"mjpeg_yuvj422p.avi", false},
                                           FormatCase{"huffyuv_rgb24.avi", false}));

TEST(Delivery, NoPlanesDropsThePictureButNotTheAnnouncement) {
    const FixtureStream stream = load_fixture("mjpeg_yuvj420p.avi");
    // One packet is dropped and at least two follow, enough to show timestamps slipping by one.
    ASSERT_GE(stream.packets.size(), 3u);
    RecordingHost host;
    Instance instance = create(stream, host);
    // The refusal covers only the first packet. The format must still be announced then, and not
    // again once planes are available.
    host.set_planes_answer(false);
    decode(host, instance.get(), stream.packets[0]);
    EXPECT_EQ(host.count(CallKind::SetVideoFormat), 1);
    EXPECT_EQ(host.count(CallKind::OutputWritten), 0);
    host.set_planes_answer(true);
    for (size_t i = 1; i < stream.packets.size(); ++i)
        decode(host, instance.get(), stream.packets[i]);
    EXPECT_EQ(host.count(CallKind::SetVideoFormat), 1);
    // Every MJPEG packet is a picture: no delay, each carries its own timestamp.
    std::vector<uint64_t> expected;
    // Starts at 1 because the dropped picture takes its timestamp with it. With packets stamped
    // t0, t1, t2 the host must see t1, t2; a t0 left waiting would give t0, t1.
    for (size_t i = 1; i < stream.packets.size(); ++i)
        expected.push_back(stream.packets[i].timestamp);
    EXPECT_EQ(host.timestamps(), expected);
}

// A decoder without a reorder delay holds no picture: an empty packet must
// neither reach it (that would mean end of stream) nor shift the timestamps.
TEST(Delivery, PacketsAreReadInPlaceAndEmptyOnesChangeNothingWithoutDelay) {
    const FixtureStream stream = load_fixture("h264_baseline_h264tag.avi");
    RecordingHost plain_host;
    Instance plain = create(stream, plain_host);
    // The same stream without empty packets, as the baseline for the timestamps below.
    for (const host::Packet& packet : stream.packets) decode(plain_host, plain.get(), packet);

    RecordingHost host;
    Instance instance = create(stream, host);
    // Shared by all the empty packets, so that one taken up by mistake would show among the
    // delivered timestamps.
    const uint64_t empty_timestamp = 999;
    for (const host::Packet& packet : stream.packets) {
        // Exactly sized heap copies: nothing may be read behind them.
        const std::vector<uint8_t> bytes(packet.data);
        host.decode(loaded_plugin(), instance.get(), &packet.timestamp, bytes.data(),
                    uint32_t(bytes.size()));
        // The result is the packet's length, hence 0 for an empty one.
        EXPECT_EQ(host.decode(loaded_plugin(), instance.get(), &empty_timestamp, nullptr, 0), 0u);
    }
    EXPECT_EQ(host.md5s(), reference_md5s(stream));
    EXPECT_EQ(host.timestamps(), plain_host.timestamps());
    // One picture per packet confirms that this stream really has no delay, which the test relies
    // on.
    EXPECT_EQ(host.pictures.size(), stream.packets.size());
}

// The size of the pictures before the change, which is the size the host is told.
struct SizeChangeCase {
    const char* fixture;
    int first_width, first_height;
};

void PrintTo(const SizeChangeCase& c, std::ostream* os) {
    *os << c.fixture;
}

class SizeChange : public ::testing::TestWithParam<SizeChangeCase> {};

// The host was told one size: pictures of another size are scaled to it in the
// host's planes, never handed over or written at their own size.
TEST_P(SizeChange, EveryPictureIsDeliveredAtTheAnnouncedSize) {
    const FixtureStream stream = load_fixture(GetParam().fixture);
    RecordingHost host;
    Instance instance = create(stream, host);
    for (const host::Packet& packet : stream.packets) decode(host, instance.get(), packet);
    // Fatal, because calls()[0] is read next. A single announcement also means that the change
    // from 160x120 to 320x240 was not announced.
    ASSERT_EQ(host.count(CallKind::SetVideoFormat), 1);
    EXPECT_EQ(host.calls()[0].width, GetParam().first_width);
    EXPECT_EQ(host.calls()[0].height, GetParam().first_height);
    EXPECT_EQ(host.violations(), no_violations());
    // Scaled pictures have to be written into the host's planes, so at least one must have gone
    // that way.
    EXPECT_GT(host.count(CallKind::OutputWritten), 0);
    // Only the number is compared: scaled pixels cannot match MD5s taken at the picture's own
    // size.
    EXPECT_EQ(host.pictures.size(), reference_md5s(stream).size());
}

// Both streams grow from 160x120 to 320x240, one per codec, so the later pictures have to be
// scaled down.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, SizeChange,
    ::testing::Values(SizeChangeCase{"mpeg2_size_change_160x120_to_320x240.m2v", 160, 120},
                      SizeChangeCase{"mjpeg_size_change_160x120_to_320x240.mjpeg", 160, 120}));

}  // namespace
}  // namespace zorbit::testing
