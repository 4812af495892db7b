// SPDX-License-Identifier: BSD-2-Clause
// Every fixture clip drained at its end with empty packets: nothing the decoder holds is lost.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tests/e2e/clips.h"
#include "tests/e2e/deliveries.h"

namespace zorbit::e2e {
namespace {

// More than any decoder holds: a drain still delivering after this many never ends.
constexpr size_t kMostEmptyPackets = 32;

class DrainAtTheEnd : public ::testing::TestWithParam<std::string> {};

TEST_P(DrainAtTheEnd, DeliversWhatLibavcodecsDrainGivesThenNothing) {
    const Clip& clip = e2e::clip(GetParam());
    PluginSession session(loaded_plugin(), clip.description, {}, kKeepDeliveries);
    decode_all(session, clip.packets);
    // Empty packets go on from the clip's packet positions and timestamps.
    const size_t first_empty = clip.packets.size();
    size_t empty = first_empty;
    for (; empty < first_empty + kMostEmptyPackets; ++empty) {
        Packet packet;
        packet.timestamp = packet_timestamp(empty);
        if (session.decode(packet, empty) == 0) break;
    }
    ASSERT_LT(empty, first_empty + kMostEmptyPackets) << "the drain never ended";
    // Nothing is left: a further empty packet delivers nothing either.
    Packet after;
    after.timestamp = packet_timestamp(empty + 1);
    EXPECT_EQ(session.decode(after, empty + 1), 0);
    EXPECT_EQ(session.violations(), std::vector<std::string>());

    // libavcodec's own decode, then its own drain, one picture per empty packet.
    ExpectedDeliveries expected(clip.description, start_points_of(session));
    expected.packets(clip.packets);
    for (size_t position = first_empty;; ++position)
        if (!expected.empty_packet(packet_timestamp(position), position)) break;
    expect_same_deliveries(session.deliveries(), expected.deliveries());
}

std::string case_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Clips, DrainAtTheEnd, ::testing::ValuesIn(clip_names()), case_name);

}  // namespace
}  // namespace zorbit::e2e
