// SPDX-License-Identifier: BSD-2-Clause
// PluginSession's callbacks, against a scripted plug-in that takes every delivery path.
#include "host/library/plugin_session.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "host/library/host_error.h"
#include "host/library/plugin_library.h"

namespace zorbit::host {
namespace {

// The scripted plug-in's sample values (see fake_plugins/scripted_plugin.cpp).
Picture expected_picture(int width, int height, uint64_t timestamp) {
    Picture p;
    p.width = width;
    p.height = height;
    p.timestamp = timestamp;
    // Luma comes first, row by row with no stride padding. The cast wraps modulo 256 just as the
    // plug-in's does: row 5, column 7 at timestamp 120 is 155 + 7 + 120 = 282, stored as 26.
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) p.planes.push_back(uint8_t(r * 31 + c + timestamp));
    // U goes before V, from bases 100 and 200. Chroma does not depend on the timestamp, so only
    // luma tells two pictures of one size apart.
    for (int plane = 0; plane < 2; ++plane)
        for (int r = 0; r < p.chroma_height(); ++r)
            for (int c = 0; c < p.chroma_width(); ++c)
                p.planes.push_back(uint8_t(100 * (plane + 1) + r * 7 + c));
    return p;
}

StreamDescription description(const char* fourcc, int width, int height) {
    StreamDescription d;
    d.container_kind = "AVI FILE";
    d.fourcc = fourcc;
    // The height goes first in this initializer. The plug-in takes its picture size from this
    // struct, so swapping the two would turn an 8x6 picture into 6x8.
    d.frame_size = FrameSize_t{height, width};
    return d;
}

Packet packet(char command, uint64_t timestamp) {
    // The payload is just the command byte that the plug-in's decode switches on. A byte it does
    // not know, such as '-', delivers nothing and announces nothing.
    return {{uint8_t(command)}, timestamp, true};
}

class PluginSessionTest : public ::testing::Test {
  protected:
    // As a fixture member the library outlives every session a test body declares, so the
    // descriptor each session was given stays valid until that session is gone.
    PluginLibrary library_{SCRIPTED_PLUGIN_LIBRARY};
};

TEST_F(PluginSessionTest, PicturesByReferenceAndConvertedArriveAsTightPictures) {
    struct Case {
        char command;
        int width;
        int height;
    };
    // Even and odd sizes: by reference with wide strides, converted with width / 2 chroma;
    // the host's planes refilled for every picture, and made once (the command's plain path).
    for (auto mode : {CallbackHost::Mode::Checking, CallbackHost::Mode::Plain})
        for (Case c : {Case{'R', 8, 6}, Case{'R', 7, 5}, Case{'C', 8, 6}}) {
            SCOPED_TRACE(std::string(1, c.command) + std::to_string(c.width) +
                         (mode == CallbackHost::Mode::Plain ? " plain" : " checking"));
            std::vector<Picture> got;
            PluginSession session(library_.plugin(), description("test", c.width, c.height),
                                  [&](const PictureView& p) { got.push_back(copy_picture(p)); },
                                  {.mode = mode});
            EXPECT_EQ(session.decode(packet(c.command, 40)), 1);
            EXPECT_EQ(session.decode(packet('-', 80)), 0);
            EXPECT_EQ(session.decode(packet(c.command, 120)), 1);
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(got[0], expected_picture(c.width, c.height, 40));
            EXPECT_EQ(got[1].timestamp, 120u);
            EXPECT_EQ(got[1], expected_picture(c.width, c.height, 120));
            ASSERT_TRUE(session.format().has_value());
            EXPECT_EQ(session.format()->width, c.width);
            EXPECT_EQ(session.format()->height, c.height);
            EXPECT_DOUBLE_EQ(session.format()->sample_aspect_ratio, 16.0 / 11.0);
            EXPECT_EQ(session.format_announcements(), 1);
            EXPECT_EQ(session.pictures_by_reference(), c.command == 'R' ? 2u : 0u);
            EXPECT_EQ(session.pictures_converted(), c.command == 'C' ? 2u : 0u);
            EXPECT_EQ(session.protocol_violations(), 0);
        }
}

TEST_F(PluginSessionTest, ConvertedOddSizesGetPlanesTheWholePictureFitsIn) {
    std::vector<Picture> got;
    PluginSession session(library_.plugin(), description("test", 7, 5),
                          [&](const PictureView& p) { got.push_back(copy_picture(p)); });
    session.decode(packet('C', 1));  // AddressSanitizer watches the plug-in's writes
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].planes.size(), 7u * 5 + 2 * 4 * 3);
}

TEST_F(PluginSessionTest, APictureBeforeTheFormatIsAViolationAndNotDelivered) {
    int delivered = 0;
    PluginSession session(library_.plugin(), description("test", 4, 4),
                          [&](const PictureView&) { ++delivered; });
    EXPECT_EQ(session.decode(packet('X', 1)), 0);
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(session.protocol_violations(), 1);
}

TEST_F(PluginSessionTest, RefusalsAtProbeAndCreateAreHostErrors) {
    // "none" is turned down by probe, while "null" passes probe and then gets a null instance from
    // create. Both have to surface from the constructor.
    EXPECT_THROW(PluginSession(library_.plugin(), description("none", 4, 4)), HostError);
    EXPECT_THROW(PluginSession(library_.plugin(), description("null", 4, 4)), HostError);
}

TEST_F(PluginSessionTest, StartPointsAreAskedOfThePlugin) {
    PluginSession session(library_.plugin(), description("test", 4, 4));
    EXPECT_TRUE(session.is_start_point(packet('R', 0)));
    EXPECT_FALSE(session.is_start_point(packet('n', 0)));
}

TEST_F(PluginSessionTest, AnExceptionFromTheCallbackComesOutOfDecode) {
    PluginSession session(library_.plugin(), description("test", 4, 4),
                          [](const PictureView&) { throw HostError("disk full"); });
    EXPECT_THROW(session.decode(packet('R', 0)), HostError);
    EXPECT_NO_THROW(session.decode(packet('-', 1)));
}

// Memory running out in a callback must not unwind through the plug-in's frames: the picture
// is dropped, decode finishes, and the session says what happened.
TEST_F(PluginSessionTest, MemoryRunningOutInACallbackIsReportedAfterDecode) {
    int calls = 0;
    PluginSession session(library_.plugin(), description("test", 4, 4), [&](const PictureView&) {
        if (++calls == 1) throw std::bad_alloc();
    });
    try {
        session.decode(packet('C', 0));
        ADD_FAILURE() << "no error";
    } catch (const HostError& error) {
        EXPECT_STREQ(error.what(), "out of memory");
    }
    EXPECT_EQ(session.decode(packet('C', 1)), 1);
    EXPECT_EQ(calls, 2);
}

TEST_F(PluginSessionTest, EveryBrokenPromiseOfThePluginIsNamed) {
    struct Case {
        char command;
        const char* violation;
    };
    const Case cases[] = {
        {'O', "the plug-in wrote past the V plane of the documented size"},
        {'2', "a second picture from one decode call"},
        {'T', "timestamp 47 belongs to no packet given so far"},
        {'W', "output_written without planes handed out"},
        {'H', "a callback came with another handle than the one given to create"},
        {'F', "set_video_format a second time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.command));
        // Odd sizes, so that the last chroma row is one sample wider than the stride.
        PluginSession session(library_.plugin(), description("test", 7, 5));
        // A correct picture first gives a baseline without violations. It also uses up the one
        // permitted announcement, so that 'F' is the second.
        session.decode(packet('R', 20));
        EXPECT_EQ(session.violations(), std::vector<std::string>());
        session.decode(packet(c.command, 40));
        // Comparing the whole list demands exactly one entry per broken promise. For 'O' at 7x5
        // the V plane holds 3 * 2 + 4 = 10 samples and the plug-in writes index 10; for 'T' the
        // timestamp is 40 + 7 = 47.
        EXPECT_EQ(session.violations(), std::vector<std::string>{c.violation});
    }
}

TEST(ConvertedPlanes, ChromaPlanesEndWithTheLastRow) {
    struct Case {
        int width, height;
        int chroma_stride;
        size_t luma_size, chroma_size;
    };
    // clang-format off
    const Case cases[] = {
        {.width = 8, .height = 6, .chroma_stride = 4, .luma_size = 48, .chroma_size = 12},
        {.width = 7, .height = 5, .chroma_stride = 3, .luma_size = 35, .chroma_size = 10},  // 3 rows at stride 3, the last 4 wide
        {.width = 2, .height = 1, .chroma_stride = 1, .luma_size = 2,  .chroma_size = 1},
        {.width = 1, .height = 5, .chroma_stride = 0, .luma_size = 5,  .chroma_size = 1},   // every row on one sample
        {.width = 0, .height = 5, .chroma_stride = 0, .luma_size = 0,  .chroma_size = 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The chroma size is the stride times all rows but the last, plus the rounded-up width of
        // the last: 4 * 2 + 4 = 12 for 8x6, and 0 * 2 + 1 = 1 for 1x5.
        const ConvertedPlanes planes = converted_planes(c.width, c.height);
        EXPECT_EQ(planes.luma_stride, c.width > 0 ? c.width : 0) << c.width << "x" << c.height;
        EXPECT_EQ(planes.chroma_stride, c.chroma_stride) << c.width << "x" << c.height;
        EXPECT_EQ(planes.luma_size, c.luma_size) << c.width << "x" << c.height;
        EXPECT_EQ(planes.chroma_size, c.chroma_size) << c.width << "x" << c.height;
    }
}

}  // namespace
}  // namespace zorbit::host
