// SPDX-License-Identifier: BSD-2-Clause
// The reference decoder's frame-level loop: what it reports of libavcodec's errors.
#include "host/library/reference_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/input/demuxer.h"

namespace zorbit::host {
namespace {

struct Clip {
    StreamDescription description;
    std::vector<Packet> packets;
};

Clip read_clip(const char* name) {
    av_log_set_level(AV_LOG_QUIET);  // the damage below is meant
    Demuxer demuxer(std::string(ZORBIT_FIXTURE_DIR) + "/streams/" + name);
    return {demuxer.description(), read_all_packets(demuxer)};
}

// Packet 2 cut in half: libavcodec conceals the damage unless errors are fatal, and decodes on.
TEST(ReferenceDecoder, ReportsDamageOnlyWhenErrorsAreFatal) {
    struct Case {
        const char* clip;
        bool errors_are_fatal;
        bool reported;
    };
    // clang-format off
    const Case cases[] = {
        {.clip = "mpeg1.mpg",     .errors_are_fatal = false, .reported = false},
        {.clip = "mpeg1.mpg",     .errors_are_fatal = true,  .reported = true},
        {.clip = "h264_main.mkv", .errors_are_fatal = false, .reported = false},
        {.clip = "h264_main.mkv", .errors_are_fatal = true,  .reported = true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.clip) + (c.errors_are_fatal ? ", fatal" : ""));
        Clip clip = read_clip(c.clip);
        ASSERT_GT(clip.packets.size(), 4u);
        clip.packets[2].data.resize(clip.packets[2].data.size() / 2);
        ReferenceDecoder decoder(clip.description, {.errors_are_fatal = c.errors_are_fatal});
        bool reported = false;
        int pictures_after_damage = 0;
        for (size_t i = 0; i < clip.packets.size(); ++i) {
            reported |= !decoder.decode_frames(clip.packets[i], [&](const AVFrame&) {
                if (i > 2) ++pictures_after_damage;
            });
        }
        reported |= !decoder.drain_frames([&](const AVFrame&) { ++pictures_after_damage; });
        EXPECT_EQ(reported, c.reported);
        EXPECT_GT(pictures_after_damage, 0);
    }
}

// Inter frames without their key frame are refused, each reported, until the next key frame.
TEST(ReferenceDecoder, ReportsEveryRefusedPacketAndDecodesFromTheNextKeyFrame) {
    const Clip clip = read_clip("vp8.webm");
    size_t next_key = 1;
    while (next_key < clip.packets.size() && !clip.packets[next_key].keyframe) ++next_key;
    ASSERT_LT(next_key, clip.packets.size());
    ASSERT_GT(next_key, 1u);
    ReferenceDecoder decoder(clip.description);
    for (size_t i = 1; i < clip.packets.size(); ++i) {
        int pictures = 0;
        const bool ok = decoder.decode_frames(clip.packets[i], [&](const AVFrame&) { ++pictures; });
        EXPECT_EQ(ok, i >= next_key) << "packet " << i;
        EXPECT_EQ(pictures, i >= next_key ? 1 : 0) << "packet " << i;
    }
    EXPECT_TRUE(decoder.drain_frames([](const AVFrame&) {}));
}

}  // namespace
}  // namespace zorbit::host
