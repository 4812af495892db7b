// SPDX-License-Identifier: BSD-2-Clause
// One thread per instance: the decoders, libdav1d included, decode on the caller's thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "tests/support/loaded_plugin.h"
#include "tests/support/recording_host.h"

namespace zorbit::testing {
namespace {

size_t threads_of_this_process() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return size_t(std::distance(begin(tasks), end(tasks)));
}

class SingleThreaded : public ::testing::TestWithParam<const char*> {};

// The timestamp rule counts on the one-packet delay of a single-threaded decoder; frame
// threads would add a delay of their own, and libdav1d has a thread count of its own.
TEST_P(SingleThreaded, DecodingStartsNoThread) {
    const FixtureStream stream = load_fixture(GetParam());
    const size_t before = threads_of_this_process();
    RecordingHost host;
    DecoderInstance_t* instance = create_for(stream.description, host.callbacks(), host.handle());
    ASSERT_NE(instance, nullptr);
    for (const host::Packet& packet : stream.packets) decode(host, instance, packet);
    EXPECT_EQ(threads_of_this_process(), before);
    EXPECT_FALSE(host.pictures.empty());
    loaded_plugin().destroy(instance);
}

// The decoder libavcodec finds first for AV1 is libdav1d, which takes its thread count from
// the context's: the test above shows that one thread stays one.
TEST(SingleThreadedAv1, IsDecodedByLibdav1d) {
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_AV1);
    ASSERT_NE(decoder, nullptr);
    EXPECT_STREQ(decoder->name, "libdav1d");
}

INSTANTIATE_TEST_SUITE_P(Clips, SingleThreaded,
                         ::testing::Values("h264_high.mp4", "hevc_main_bframes_hvc1.mp4",
                                           "av1_8bit.mp4", "vp9_profile0_superframes.webm",
                                           "vp8.webm", "mpeg2_bframes_gop8.mpg"));

}  // namespace
}  // namespace zorbit::testing
