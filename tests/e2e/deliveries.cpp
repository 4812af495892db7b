// Expected deliveries from the oracle, and the picture-by-picture comparison.
#include "tests/e2e/deliveries.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zorbit::e2e {
namespace {

// Enough mismatches to see a pattern without drowning the log.
constexpr int kMismatchesShown = 5;

}  // namespace

void append_expected(const std::vector<Packet>& fed, const PicturesPerPacket& oracle,
                     TimestampRule& rule, size_t first_position, Deliveries& expected) {
    for (size_t i = 0; i < fed.size(); ++i) {
        if (oracle[i].empty()) {
            rule.no_picture(fed[i].timestamp);
            continue;
        }
        Delivery delivery{first_position + i, oracle[i].back()};
        delivery.picture.timestamp = rule.picture(fed[i].timestamp);
        expected.push_back(std::move(delivery));
    }
}

void decode_all(PluginSession& session, const std::vector<Packet>& packets, size_t first_position) {
    for (size_t i = 0; i < packets.size(); ++i) session.decode(packets[i], first_position + i);
}

void expect_same_deliveries(const Deliveries& actual, const Deliveries& expected,
                            size_t compare_pixels_from) {
    EXPECT_EQ(actual.size(), expected.size()) << "pictures delivered";
    int shown = 0;
    for (size_t i = 0; i < std::min(actual.size(), expected.size()) && shown < kMismatchesShown;
         ++i) {
        const Delivery& got = actual[i];
        const Delivery& want = expected[i];
        bool same_pixels = want.packet < compare_pixels_from || got.picture == want.picture;
        if (!same_pixels || got.packet != want.packet ||
            got.picture.timestamp != want.picture.timestamp) {
            ++shown;
            ADD_FAILURE() << "picture " << i << ": came with packet " << got.packet << " (expected "
                          << want.packet << "), timestamp " << got.picture.timestamp
                          << " (expected " << want.picture.timestamp << "), " << got.picture.width
                          << "x" << got.picture.height
                          << (same_pixels ? "" : ", pixels differ from libavcodec's");
        }
    }
}

}  // namespace zorbit::e2e
