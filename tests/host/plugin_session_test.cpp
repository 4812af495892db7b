// PluginSession's callbacks, against a scripted plug-in that takes every delivery path.
#include "host/plugin_session.h"

#include <gtest/gtest.h>

#include "host/host_error.h"
#include "host/plugin_library.h"

namespace zorbit::host {
namespace {

// The scripted plug-in's sample values (see fake_plugins/scripted_plugin.cpp).
Picture expected_picture(int width, int height, uint64_t timestamp) {
    Picture p;
    p.width = width;
    p.height = height;
    p.timestamp = timestamp;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) p.planes.push_back(uint8_t(r * 31 + c + timestamp));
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
    d.frame_size = FrameSize_t{height, width};
    return d;
}

Packet packet(char command, uint64_t timestamp) {
    return {{uint8_t(command)}, timestamp, true};
}

class PluginSessionTest : public ::testing::Test {
  protected:
    PluginLibrary library_{SCRIPTED_PLUGIN_LIBRARY};
};

TEST_F(PluginSessionTest, PicturesByReferenceAndConvertedArriveAsTightPictures) {
    struct Case {
        char command;
        int width;
        int height;
    };
    // Even and odd sizes: by reference with wide strides, converted with width / 2 chroma.
    for (Case c : {Case{'R', 8, 6}, Case{'R', 7, 5}, Case{'C', 8, 6}}) {
        SCOPED_TRACE(std::string(1, c.command) + std::to_string(c.width));
        std::vector<Picture> got;
        PluginSession session(library_.plugin(), description("test", c.width, c.height),
                              [&](const Picture& p) { got.push_back(p); });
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
                          [&](const Picture& p) { got.push_back(p); });
    session.decode(packet('C', 1));  // AddressSanitizer watches the plug-in's writes
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].planes.size(), 7u * 5 + 2 * 4 * 3);
}

TEST_F(PluginSessionTest, APictureBeforeTheFormatIsAViolationAndNotDelivered) {
    int delivered = 0;
    PluginSession session(library_.plugin(), description("test", 4, 4),
                          [&](const Picture&) { ++delivered; });
    EXPECT_EQ(session.decode(packet('X', 1)), 0);
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(session.protocol_violations(), 1);
}

TEST_F(PluginSessionTest, RefusalsAtProbeAndCreateAreHostErrors) {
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
                          [](const Picture&) { throw HostError("disk full"); });
    EXPECT_THROW(session.decode(packet('R', 0)), HostError);
    EXPECT_NO_THROW(session.decode(packet('-', 1)));
}

}  // namespace
}  // namespace zorbit::host
