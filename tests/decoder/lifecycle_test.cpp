// SPDX-License-Identifier: BSD-2-Clause
// Instances in every state: created opened or not, reset, destroyed; nothing leaks (LeakSanitizer).
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/loaded_plugin.h"
#include "tests/support/recording_host.h"

namespace zorbit::testing {
namespace {

// H.264 parameter sets as an MP4 file stores them: length-prefixed, no start code.
const std::vector<uint8_t> kAvccRecord = {
    0x01, 0x4D, 0x40, 0x1E, 0xFF, 0xE1,              // version, profile, compat, level, sizes
    0x00, 0x08, 0x67, 0x4D, 0x40, 0x1E, 0xED, 0x01,  // one SPS of 8 bytes
    0x68, 0x48, 0x01, 0x00, 0x04, 0x68, 0xEE, 0x3C, 0x80};
// Pointing a row at this empty vector is not the same as a null pointer: the test then overwrites
// the stream's own codec private data with nothing.
const std::vector<uint8_t> kNoCodecPrivate;

struct StateCase {
    const char* name;
    const char* fixture;
    const std::vector<uint8_t>* codec_private;  // null: the stream's own
    // Zero would still reset, on an instance that has been fed nothing, since the test only checks
    // for a value of at least 0.
    int packets_before_reset;                   // -1: no reset
    // Without a reset this is simply the number of packets fed in total.
    int packets_after_reset;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name instead of
// its raw bytes.
void PrintTo(const StateCase& c, std::ostream* os) {
    *os << c.name;
}

const StateCase kStates[] = {
    {"h264_unopened", "h264_main_bframes.mp4", &kAvccRecord, -1, 0},
    {"h264_unopened_fed_packets_without_sps", "h264_main_bframes.mp4", &kAvccRecord, -1, 5},
    {"h264_opened_never_decoded", "h264_main_bframes.mp4", nullptr, -1, 0},
    {"h264_decoding", "h264_main_bframes.mp4", nullptr, -1, 6},
    {"h264_reset_while_holding_pictures", "h264_main_bframes.mp4", nullptr, 6, 0},
    {"h264_reset_then_waiting_at_the_gate", "h264_main_bframes.mp4", nullptr, 6, 3},
    {"mpeg4_without_vol_unopened", "mpeg4_inband.m4v", &kAvccRecord, -1, 0},
    {"mpeg4_opened_late", "mpeg4_inband.m4v", &kNoCodecPrivate, -1, 4},
    {"mpeg4_primed_from_vol", "mpeg4_bframes_gop8.mp4", nullptr, 4, 4},
    {"mjpeg_converting", "mjpeg_yuvj420p.avi", nullptr, 2, 2},
    {"huffyuv_with_extradata", "huffyuv_yuv422p.avi", nullptr, 3, 3},
};

class InstanceStates : public ::testing::TestWithParam<StateCase> {};

// Leaks are not asserted here: LeakSanitizer reports them when the process ends, so the body only
// has to reach each state and destroy the instance there.
TEST_P(InstanceStates, DestroyEndsEveryStateWithoutLeaks) {
    const StateCase& c = GetParam();
    FixtureStream stream = load_fixture(c.fixture);
    if (c.codec_private != nullptr) stream.description.codec_private = *c.codec_private;
    RecordingHost host;
    DecoderInstance_t* instance = create_for(stream.description, host.callbacks(), host.handle());
    ASSERT_NE(instance, nullptr);
    // Shared by both feeds, so the second goes on where the first stopped.
    size_t next = 0;
    // Stops quietly at the end of the stream, so a count larger than the clip is no failure.
    const auto feed = [&](int count) {
        for (int i = 0; i < count && next < stream.packets.size(); ++i)
            decode(host, instance, stream.packets[next++]);
    };
    // With 6 before and 3 after, packets 0 to 5 are decoded, the reset follows, packet 6 is
    // skipped and packets 7 to 9 are decoded.
    if (c.packets_before_reset >= 0) {
        feed(c.packets_before_reset);
        loaded_plugin().reset(instance);
        ++next;  // resume on the packet after, as after a seek
    }
    feed(c.packets_after_reset);
    loaded_plugin().destroy(instance);
    // Read after destroy, so that anything the host records during destruction counts too.
    EXPECT_EQ(host.violations(), no_violations());
}

INSTANTIATE_TEST_SUITE_P(States, InstanceStates, ::testing::ValuesIn(kStates),
                         [](const auto& info) { return std::string(info.param.name); });

// Has no expectation: it passes if the call returns.
TEST(Lifecycle, DestroyAcceptsNull) {
    loaded_plugin().destroy(nullptr);
}

TEST(Lifecycle, UnopenedH264OpensOnThePacketThatBringsAnSps) {
    FixtureStream stream = load_fixture("h264_annexb_inband.h264");
    RecordingHost host;
    // The changed description also goes to last_picture_md5s below, so the expected pictures come
    // from the same starting record.
    stream.description.codec_private = kAvccRecord;
    DecoderInstance_t* instance = create_for(stream.description, host.callbacks(), host.handle());
    ASSERT_NE(instance, nullptr);
    for (const host::Packet& packet : stream.packets) decode(host, instance, packet);
    loaded_plugin().destroy(instance);
    // The in-band stream starts with SPS, PPS and an IDR in its first packet.
    EXPECT_EQ(host.md5s(), last_picture_md5s(stream.description, stream.packets));
}

TEST(Lifecycle, ResetOnAFreshInstanceChangesNothingAndTheFormatStaysAnnounced) {
    const FixtureStream stream = load_fixture("mpeg2_bframes_gop8.mpg");
    // One host per instance keeps the two recordings apart for the comparison.
    RecordingHost plain, reset_first;
    DecoderInstance_t* a = create_for(stream.description, plain.callbacks(), plain.handle());
    DecoderInstance_t* b =
        create_for(stream.description, reset_first.callbacks(), reset_first.handle());
    ASSERT_TRUE(a && b);
    loaded_plugin().reset(b);
    for (const host::Packet& packet : stream.packets) {
        decode(plain, a, packet);
        decode(reset_first, b, packet);
    }
    // The second pass replays the whole stream on the same instance, so a format announced again
    // after a reset would raise the count above 1.
    loaded_plugin().reset(b);
    for (const host::Packet& packet : stream.packets) decode(reset_first, b, packet);
    loaded_plugin().destroy(a);
    loaded_plugin().destroy(b);
    ASSERT_FALSE(plain.pictures.empty());
    EXPECT_EQ(reset_first.count(CallKind::SetVideoFormat), 1);
    // Strictly more, because the second pass must deliver pictures as well; it also keeps the
    // index below in range.
    ASSERT_GT(reset_first.pictures.size(), plain.pictures.size());
    for (size_t i = 0; i < plain.pictures.size(); ++i) {
        EXPECT_EQ(reset_first.pictures[i].md5, plain.pictures[i].md5);
        EXPECT_EQ(reset_first.pictures[i].timestamp, plain.pictures[i].timestamp);
    }
}

}  // namespace
}  // namespace zorbit::testing
