// SPDX-License-Identifier: BSD-2-Clause
// When the heap or the library cannot allocate: create gives null or a working instance, nothing
// leaks, nothing throws out.
//
// Every allocation of a create (and of a run of decodes) is made to fail in turn,
// once alone and once with every later one failing too.
#include <gtest/gtest.h>

#include <optional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include "host/library/host_callbacks.h"
#include "host/library/host_error.h"
#include "host/library/plugin_session.h"
#include "tests/robustness/failing_allocator.h"
#include "tests/support/loaded_plugin.h"

namespace zorbit::testing {
namespace {

namespace allocation = zorbit::testing::allocation;

constexpr size_t kPackets = 4;  // decoded with failures armed
constexpr size_t kRecoveryPackets = 2;

struct Case {
    const char* name;
    const char* fixture;
    // The fixture's packet at which decoding goes on after the reset.
    size_t resume_at = kPackets;
    // Failures inside decode are tried from this libavcodec major version on. FFmpeg 5.1's
    // HEVC decoder (59) crashes inside avcodec_send_packet when certain single allocations of
    // its own fail, which no caller can prevent; 7.1's (61) survives every one.
    unsigned decode_failures_from_libavcodec = 0;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// One per set-up path of create, and the conversion paths of decode.
const Case kCases[] = {
    {"h264_sized_from_sps_and_primed", "h264_main_bframes.mp4"},
    {"h264_opened_late_from_a_packet", "h264_annexb_inband.h264"},
    {"mpeg4_sized_from_vol_and_primed", "mpeg4_bframes_gop8.mp4"},
    {"mpeg2_generic_by_reference", "mpeg2.mp4"},
    {"mjpeg_converted", "mjpeg_yuvj420p.avi"},
    {"msmpeg4v3_host_size", "msmpeg4v3_div3.avi"},
    {"huffyuv_extradata_converted", "huffyuv_yuv422p.avi"},
    {"svq1_converted", "svq1.mov"},
    // Resumed at the second key frame: the gate lets it through, and AV1 gets av1C's
    // sequence header again there.
    {"hevc_hvcc_gated", "hevc_main_bframes_hvc1.mp4", 12, 60},
    {"av1_av1c_gated_header_fed_again", "av1_8bit.mp4", 12},
};

// The cheap host: its only allocations are the planes it makes once per format, and it
// survives their failure, so every numbered allocation can fail in turn.
class QuietHost : public host::CallbackHost {
  public:
    QuietHost() : host::CallbackHost(Options{.mode = Mode::Counting}) {}
};

class AllocationFailure : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        av_log_set_level(AV_LOG_QUIET);
        stream_ = load_fixture(GetParam().fixture);
        const size_t resume_at = GetParam().resume_at;
        ASSERT_GE(resume_at, kPackets);
        ASSERT_GE(stream_.packets.size(), resume_at + kRecoveryPackets);
        stream_.packets.erase(stream_.packets.begin() + kPackets,
                              stream_.packets.begin() + resume_at);
        stream_.packets.resize(kPackets + kRecoveryPackets);
        // A first run does the library's one-time set-up, which stays allocated.
        QuietHost host;
        DecoderInstance_t* instance = create(host);
        ASSERT_NE(instance, nullptr);
        decode(host, instance, 0, stream_.packets.size());
        EXPECT_GT(host.pictures_delivered(), 0u);
        plugin().destroy(instance);
    }

    static const CodecPlugin_t& plugin() { return loaded_plugin(); }

    static bool library_survives_decode_failures() {
        return AV_VERSION_MAJOR(avcodec_version()) >= GetParam().decode_failures_from_libavcodec;
    }

    DecoderInstance_t* create(QuietHost& host) {
        return create_for(stream_.description, host.callbacks(), host.handle());
    }

    // Asks the gate and decodes packets [from, to); every decode returns its length.
    void decode(QuietHost& host, DecoderInstance_t* instance, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const host::Packet& packet = stream_.packets[i];
            const uint32_t length = uint32_t(packet.data.size());
            const int32_t start = plugin().is_start_point(instance, packet.data.data(), length, 0);
            EXPECT_TRUE(start == 0 || start == 1);
            const uint64_t timestamp = i;
            EXPECT_EQ(host.decode(plugin(), instance, &timestamp, packet.data.data(), length),
                      length);
        }
    }

    FixtureStream stream_;
};

TEST(FailingAllocator, ReachesAllocationsInsideTheSharedLibraries) {
    // av_frame_alloc allocates inside libavutil, which binds its own calls
    // locally: only the heap functions themselves can be interposed there.
    allocation::arm();
    AVFrame* frame = av_frame_alloc();
    EXPECT_GT(allocation::count(), 0u);
    EXPECT_GT(allocation::live(), 0u);
    av_frame_free(&frame);
    EXPECT_EQ(allocation::live(), 0u);

    allocation::arm();
    allocation::fail_at(0, true);
    EXPECT_EQ(av_frame_alloc(), nullptr);
    AVCodecContext* context = avcodec_alloc_context3(nullptr);
    EXPECT_EQ(context, nullptr);
    avcodec_free_context(&context);
    EXPECT_TRUE(allocation::failure_fired());
    allocation::finish();
}

TEST_P(AllocationFailure, CreateGivesNullOrAWorkingInstanceAndLeavesNothing) {
    for (const bool keep_failing : {false, true}) {
        for (uint64_t n = 0;; ++n) {
            SCOPED_TRACE(std::string(keep_failing ? "from" : "only") + " allocation " +
                         std::to_string(n));
            // The host's planes go with the host, before memory is counted.
            std::optional<QuietHost> host(std::in_place);
            allocation::arm();
            allocation::fail_at(n, keep_failing);
            DecoderInstance_t* instance = create(*host);
            allocation::disarm();
            const bool fired = allocation::failure_fired();
            if (instance == nullptr) {
                EXPECT_EQ(allocation::live(), 0u) << "a refused create left memory behind";
            } else {
                decode(*host, instance, 0, stream_.packets.size());
                plugin().destroy(instance);
                host.reset();
                EXPECT_EQ(allocation::live(), 0u) << "destroy left memory behind";
            }
            // The first allocation of a create cannot be done without.
            if (n == 0) {
                EXPECT_EQ(instance, nullptr);
            }
            EXPECT_FALSE(allocation::tracking_overflowed());
            allocation::finish();
            if (!fired || ::testing::Test::HasFailure()) break;
        }
    }
}

TEST_P(AllocationFailure, DecodeSurvivesEveryFailurePointAndRecovers) {
    if (!library_survives_decode_failures()) GTEST_SKIP() << "the library's decoder would crash";
    for (const bool keep_failing : {false, true}) {
        for (uint64_t n = 0;; ++n) {
            SCOPED_TRACE(std::string(keep_failing ? "from" : "only") + " decode allocation " +
                         std::to_string(n));
            std::optional<QuietHost> host(std::in_place);
            allocation::arm();
            DecoderInstance_t* instance = create(*host);
            ASSERT_NE(instance, nullptr);
            allocation::fail_at(allocation::count() + n, keep_failing);
            decode(*host, instance, 0, kPackets);
            plugin().reset(instance);
            allocation::disarm();
            const bool fired = allocation::failure_fired();
            decode(*host, instance, kPackets, stream_.packets.size());
            plugin().destroy(instance);
            host.reset();
            EXPECT_EQ(allocation::live(), 0u) << "destroy left memory behind";
            EXPECT_FALSE(allocation::tracking_overflowed());
            allocation::finish();
            if (!fired || ::testing::Test::HasFailure()) break;
        }
    }
}

// A host that copies every picture runs out of memory inside its callbacks too: the picture
// is dropped, decode finishes, and the session reports it as a HostError after decode.
TEST_P(AllocationFailure, MemoryRunningOutInTheHostsCallbacksEndsInOutOfMemory) {
    if (!library_survives_decode_failures()) GTEST_SKIP() << "the library's decoder would crash";
    int out_of_memory = 0;
    for (const bool keep_failing : {false, true}) {
        for (uint64_t n = 0;; ++n) {
            SCOPED_TRACE(std::string(keep_failing ? "from" : "only") + " decode allocation " +
                         std::to_string(n));
            std::optional<host::PluginSession> session(std::in_place, plugin(),
                                                       stream_.description);
            allocation::arm();
            allocation::fail_at(n, keep_failing);
            for (size_t i = 0; i < kPackets; ++i) {
                try {
                    session->decode(stream_.packets[i]);
                } catch (const host::HostError& error) {
                    EXPECT_STREQ(error.what(), "out of memory");
                    ++out_of_memory;
                }
            }
            allocation::disarm();
            const bool fired = allocation::failure_fired();
            session.reset();
            EXPECT_EQ(allocation::live(), 0u) << "the session left memory behind";
            allocation::finish();
            if (!fired || ::testing::Test::HasFailure()) break;
        }
    }
    EXPECT_GT(out_of_memory, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, AllocationFailure, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zorbit::testing
