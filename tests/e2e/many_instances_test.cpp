// SPDX-License-Identifier: BSD-2-Clause
// Many decoder instances: several threads at once, and thousands created and destroyed in a row.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/clips.h"
#include "tests/e2e/deliveries.h"

namespace zorbit::e2e {
namespace {

// One clip per thread, by reference and converted, with and without the MPEG-4 Visual and
// H.264 stream rules.
const char* const kThreadClips[] = {
    "h264_high.mp4", "mpeg4_bframes_xvid.avi",  "mpeg2.ts", "mjpeg_yuvj422p.avi",
    "svq1.mov",      "h264_annexb_inband.h264",
};

Deliveries decode_clip(const Clip& clip) {
    PluginSession session(loaded_plugin(), clip.description, {}, kKeepDeliveries);
    decode_all(session, clip.packets);
    EXPECT_EQ(session.violations(), std::vector<std::string>());
    return session.deliveries();
}

TEST(ManyInstances, ThreadsDecodingAtOnceGetTheirSingleThreadedPictures) {
    std::vector<const Clip*> clips;
    std::vector<Deliveries> alone;
    for (const char* name : kThreadClips) {
        clips.push_back(&clip(name));
        alone.push_back(decode_clip(*clips.back()));
    }
    // Each thread decodes its clip a few times over, so the decodes overlap for certain.
    constexpr int kRounds = 3;
    std::vector<std::vector<Deliveries>> together(clips.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < clips.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                together[t].push_back(decode_clip(*clips[t]));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (size_t t = 0; t < clips.size(); ++t) {
        SCOPED_TRACE(kThreadClips[t]);
        ASSERT_FALSE(alone[t].empty());
        for (const Deliveries& run : together[t]) expect_same_deliveries(run, alone[t]);
    }
}

// LeakSanitizer, in the sanitizer build, reports whatever a cycle leaves behind.
TEST(ManyInstances, CreateDecodeDestroyCyclesLeaveNothingBehind) {
    // A by-reference, a converted, a primed H.264 and a late-opened MPEG-4 Visual instance.
    const char* const kCycleClips[] = {"h263.avi", "mjpeg_yuvj420p.avi", "h264_main_bframes.mp4",
                                       "mpeg4_inband.m4v"};
    constexpr int kCycles = 2000;
    uint64_t pictures = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const Clip& c = clip(kCycleClips[cycle % 4]);
        PluginSession session(loaded_plugin(), c.description);
        session.decode(c.packets[0]);
        session.decode(c.packets[1]);
        pictures += session.pictures_delivered();
    }
    EXPECT_GT(pictures, 0u);
}

}  // namespace
}  // namespace zorbit::e2e
