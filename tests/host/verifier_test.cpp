// --verify's comparison: every picture on either side has a place in the sequence.
#include "host/verifier.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zorbit::host
