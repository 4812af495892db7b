// SPDX-License-Identifier: BSD-2-Clause
// Descriptions the plug-in cannot serve and arguments at their edges: create refuses cleanly,
// nothing else changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/loaded_plugin.h"
#include "tests/support/recording_host.h"

namespace zorbit::testing {
namespace {

const CodecPlugin_t& plugin() {
    return loaded_plugin();
}

// An SPS of a 176x144 stream, as codec-private bytes that would serve H.264.
const std::vector<uint8_t> kSps176x144 = {0x00, 0x00, 0x00, 0x01, 0x67, 0x42,
                                          0xC0, 0x0B, 0xDA, 0x0B, 0x13, 0x90};
const FrameSize_t kQcif{144, 176};
// create makes no callbacks, so a table that does nothing serves where none can follow.
const HostCallbacks_t kIdleCallbacks{
    nullptr,
    [](void*, int32_t, int32_t, int32_t, double) -> int32_t { return 0; },
    [](void*, uint8_t**, uint8_t**, uint8_t**) -> int32_t { return 0; },
    [](void*, uint64_t) -> int32_t { return 0; },
    [](void*, const uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t,
       uint64_t) -> int32_t { return 0; },
};

struct Description {
    const char* container_kind;
    const char* fourcc;
    int32_t object_type;
};

void PrintTo(const Description& d, std::ostream* os) {
    *os << '"' << d.container_kind << "\" \"" << d.fourcc << "\" " << d.object_type;
}

const Description kUnknownDescriptions[] = {
    {"", "avc1", 0},
    {"MKV FILE", "avc1", 0},
    {"MP4 FILE ", "avc1", 0},  // a trailing blank
    {"MP4", "avc1", 0},        // the beginning of a kind
    {"MP4 FILE", "", 0},
    {"MP4 FILE", "avc", 0},
    {"MP4 FILE", "avc1 ", 0},
    {"MP4 FILE", "xvi0", 0},  // no file's FourCC
    {"MP4 FILE", "vssh", 0},  // an AVI FourCC
    {"MP4 FILE", "mp4v", 0x21},
    {"MP4 FILE", "mp4v", -1},
    {"MP4 FILE", "mp4v", INT32_MIN},
    {"AVI FILE", "", 0},
    {"AVI FILE", "avc1", 0},  // an MP4 FourCC
    {"AVI FILE", "XVI0", 0},
    {"AVI FILE", "H26x", 0},
    {"AVI FILE", "mjp", 0},
    {"AVI FILE", "mjpgx", 0},
    {"AVI FILE", "\xff\xfe\x80\x01", 0},  // bytes outside ASCII
    {"\xc4\xb0VI FILE", "mjpg", 0},       // a non-ASCII capital I is no I
};

class UnknownDescription : public ::testing::TestWithParam<Description> {};

TEST_P(UnknownDescription, CreatesNothing) {
    const Description& d = GetParam();
    EXPECT_EQ(plugin().probe(d.container_kind, d.fourcc, d.object_type),
              ZORBIT_PROBE_CANNOT_DECODE);
    EXPECT_EQ(
        plugin().create(d.container_kind, d.fourcc, d.object_type, 0, &kQcif, kSps176x144.data(),
                        uint32_t(kSps176x144.size()), &kIdleCallbacks, nullptr),
        nullptr);
    EXPECT_EQ(plugin().create(d.container_kind, d.fourcc, d.object_type, 0, nullptr, nullptr, 0,
                              &kIdleCallbacks, nullptr),
              nullptr);
}

INSTANTIATE_TEST_SUITE_P(Descriptions, UnknownDescription,
                         ::testing::ValuesIn(kUnknownDescriptions));

struct RefusedOpenCase {
    const char* name;
    const char* fourcc;
    std::vector<uint8_t> codec_private;
};

void PrintTo(const RefusedOpenCase& c, std::ostream* os) {
    *os << c.name;
}

// FFV1 takes codec-private bytes as its configuration record and HuffYUV as its
// Huffman tables; bytes that are neither make the library refuse to open.
const RefusedOpenCase kRefusedOpens[] = {
    {"ffv1_four_bytes", "ffv1", {0x01, 0x02, 0x03, 0x04}},
    {"ffv1_garbage", "ffv1", std::vector<uint8_t>(64, 0xA5)},
    {"huffyuv_garbage", "hfyu", std::vector<uint8_t>(64, 0xA5)},
    {"huffyuv_zero_tables", "hfyu", std::vector<uint8_t>(16, 0x00)},
};

class RefusedOpen : public ::testing::TestWithParam<RefusedOpenCase> {};

TEST_P(RefusedOpen, CreateGivesNull) {
    const RefusedOpenCase& c = GetParam();
    EXPECT_EQ(plugin().create("AVI FILE", c.fourcc, 0, 0, &kQcif, c.codec_private.data(),
                              uint32_t(c.codec_private.size()), &kIdleCallbacks, nullptr),
              nullptr);
}

INSTANTIATE_TEST_SUITE_P(CodecPrivate, RefusedOpen, ::testing::ValuesIn(kRefusedOpens),
                         [](const ::testing::TestParamInfo<RefusedOpenCase>& info) {
                             return std::string(info.param.name);
                         });

// These decoders take the picture size only from the host: without one they refuse to open.
const char* const kStreamsThatNeedTheHostsSize[] = {
    "msmpeg4v2_mp42.avi",
    "msmpeg4v3_div3.avi",
    "ffv1_yuv420p.avi",
    "huffyuv_yuv422p.avi",
};

class NeedsHostSize : public ::testing::TestWithParam<const char*> {};

TEST_P(NeedsHostSize, NullSizeRefusesAndTheStreamsOwnSizeDecodes) {
    const FixtureStream stream = load_fixture(GetParam());
    const host::StreamDescription& d = stream.description;
    ASSERT_TRUE(d.frame_size.has_value());
    RecordingHost host;
    EXPECT_EQ(plugin().create(d.container_kind.c_str(), d.fourcc.c_str(), d.object_type, 0, nullptr,
                              d.codec_private.data(), uint32_t(d.codec_private.size()),
                              host.callbacks(), host.handle()),
              nullptr);

    DecoderInstance_t* instance = create_for(d, host.callbacks(), host.handle());
    ASSERT_NE(instance, nullptr);
    for (size_t i = 0; i < 3 && i < stream.packets.size(); ++i)
        decode(host, instance, stream.packets[i]);
    plugin().destroy(instance);
    EXPECT_GT(host.pictures.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Streams, NeedsHostSize, ::testing::ValuesIn(kStreamsThatNeedTheHostsSize));

TEST(HostHandle, AnyValueComesBackUnchangedInEveryCallback) {
    void* const handles[] = {nullptr, reinterpret_cast<void*>(uintptr_t(1)),
                             reinterpret_cast<void*>(UINTPTR_MAX),
                             reinterpret_cast<void*>(uintptr_t(0x8000000000000001u))};
    // One stream delivered by reference, one converted into the host's planes, so that every
    // callback slot passes the handle back. The host checks each handle it gets.
    int converted = 0;
    for (const char* fixture : {"mpeg2.mp4", "mjpeg_yuvj420p.avi"}) {
        const FixtureStream stream = load_fixture(fixture);
        for (void* handle : handles) {
            SCOPED_TRACE(std::string(fixture) + " handle " +
                         std::to_string(reinterpret_cast<uintptr_t>(handle)));
            RecordingHost host;
            host.set_handle(handle);
            DecoderInstance_t* instance =
                create_for(stream.description, host.callbacks(), host.handle());
            ASSERT_NE(instance, nullptr);
            for (size_t i = 0; i < 4 && i < stream.packets.size(); ++i)
                decode(host, instance, stream.packets[i]);
            plugin().destroy(instance);
            EXPECT_EQ(host.count(CallKind::SetVideoFormat), 1);
            EXPECT_GT(host.pictures.size(), 0u);
            EXPECT_EQ(host.violations(), no_violations());
            converted += host.count(CallKind::OutputWritten);
        }
    }
    EXPECT_GT(converted, 0);
}

// Everything a host can see of a run: gate answers, callbacks and pictures.
struct HostView {
    std::vector<int32_t> start_points;
    size_t calls = 0;
    std::vector<uint64_t> timestamps;
    std::vector<std::string> md5s;
};

HostView run_with_unread_arguments(const FixtureStream& stream, int32_t unread) {
    const host::StreamDescription& d = stream.description;
    RecordingHost host;
    DecoderInstance_t* instance =
        plugin().create(d.container_kind.c_str(), d.fourcc.c_str(), d.object_type, unread,
                        d.frame_size ? &*d.frame_size : nullptr, d.codec_private.data(),
                        uint32_t(d.codec_private.size()), host.callbacks(), host.handle());
    EXPECT_NE(instance, nullptr);
    HostView run;
    if (instance == nullptr) return run;
    for (size_t i = 0; i < stream.packets.size() && i < 12; ++i) {
        const host::Packet& packet = stream.packets[i];
        const uint32_t length = uint32_t(packet.data.size());
        // A seek in the middle, so that the gate has to answer again.
        if (i == 6) plugin().reset(instance);
        run.start_points.push_back(
            plugin().is_start_point(instance, packet.data.data(), length, unread));
        const host::CallbackHost::DecodeScope call(host, packet.timestamp);
        EXPECT_EQ(plugin().decode(instance, &packet.timestamp, unread, packet.data.data(), length),
                  length);
    }
    plugin().destroy(instance);
    run.calls = host.calls().size();
    for (const DeliveredPicture& picture : host.pictures) {
        run.timestamps.push_back(picture.timestamp);
        run.md5s.push_back(picture.md5);
    }
    return run;
}

TEST(UnreadArguments, AnyValueChangesNothing) {
    for (const char* fixture : {"h264_gop8_bframes.mp4", "mpeg4_bframes_gop8.mp4"}) {
        const FixtureStream stream = load_fixture(fixture);
        const HostView expected = run_with_unread_arguments(stream, 0);
        ASSERT_FALSE(expected.md5s.empty()) << fixture;
        for (const int32_t unread : {1, -1, INT32_MIN, INT32_MAX, 0x5A5A5A5A}) {
            SCOPED_TRACE(std::string(fixture) + " unread " + std::to_string(unread));
            const HostView run = run_with_unread_arguments(stream, unread);
            EXPECT_EQ(run.start_points, expected.start_points);
            EXPECT_EQ(run.calls, expected.calls);
            EXPECT_EQ(run.timestamps, expected.timestamps);
            EXPECT_EQ(run.md5s, expected.md5s);
        }
    }
}

// Slots 1 to 4 must all be set: a table with a null among them gets no instance, where it
// would otherwise crash when a stream first takes the path that calls that slot.
TEST(CallbackTable, ANullSlotGetsNoInstance) {
    const auto create = [](const HostCallbacks_t& callbacks) {
        return plugin().create("MP4 FILE", "avc1", 0, 0, nullptr, kSps176x144.data(),
                               uint32_t(kSps176x144.size()), &callbacks, nullptr);
    };
    DecoderInstance_t* complete = create(kIdleCallbacks);
    EXPECT_NE(complete, nullptr);
    plugin().destroy(complete);
    EXPECT_EQ(plugin().create("MP4 FILE", "avc1", 0, 0, nullptr, nullptr, 0, nullptr, nullptr),
              nullptr);
    for (int slot = 1; slot <= 4; ++slot) {
        HostCallbacks_t callbacks = kIdleCallbacks;
        switch (slot) {
            case 1:
                callbacks.set_video_format = nullptr;
                break;
            case 2:
                callbacks.get_output_planes = nullptr;
                break;
            case 3:
                callbacks.output_written = nullptr;
                break;
            case 4:
                callbacks.output_planes = nullptr;
                break;
        }
        EXPECT_EQ(create(callbacks), nullptr) << "slot " << slot;
    }
}

}  // namespace
}  // namespace zorbit::testing
