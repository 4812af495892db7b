// SPDX-License-Identifier: BSD-2-Clause
// The set-up differences between the plug-in and libavcodec's users change no picture: so the
// expected deliveries may come from libavcodec set up as its users set it up.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "host/library/host_error.h"
#include "tests/e2e/clips.h"
#include "tests/e2e/deliveries.h"

namespace zorbit::e2e {
namespace {

// MD5s of every picture a decoder set up from `description` gives for the clip, after the
// primer's, which are dropped. None when libavcodec cannot open the decoder so set up.
std::vector<std::string> picture_md5s(const StreamDescription& description,
                                      const std::vector<uint8_t>& primer,
                                      const std::vector<Packet>& packets) {
    std::optional<host::ReferenceDecoder> opened;
    try {
        opened.emplace(description);
    } catch (const host::HostError&) {
        return {};
    }
    host::ReferenceDecoder& decoder = *opened;
    if (!primer.empty()) decoder.decode(Packet{primer, 0, false});
    std::vector<std::string> md5s;
    for (const Packet& packet : packets)
        for (const Picture& picture : decoder.decode(packet)) md5s.push_back(picture.md5());
    for (const Picture& picture : decoder.drain()) md5s.push_back(picture.md5());
    return md5s;
}

class SetUpDifferences : public ::testing::TestWithParam<std::string> {};

TEST_P(SetUpDifferences, LeaveLibavcodecsPicturesAsTheyAre) {
    const Clip& clip = e2e::clip(GetParam());
    const std::vector<std::string> as_users_set_it_up =
        picture_md5s(clip.description, {}, clip.packets);
    ASSERT_FALSE(as_users_set_it_up.empty());
    for (const PurposefulDifference& row : purposeful_differences()) {
        if (row.set_up_as_the_plugin == nullptr ||
            !applies(row.difference, clip.description.codec_id))
            continue;
        if (row.difference == Difference::OnlyWhatCreateReceives &&
            shows_an_interface_limit(clip.name, clip.description))
            continue;  // InterfaceLimits checks that it differs
        SCOPED_TRACE(row.name);
        StreamDescription description = clip.description;
        std::vector<uint8_t> primer;
        row.set_up_as_the_plugin(description, primer);
        EXPECT_EQ(picture_md5s(description, primer, clip.packets), as_users_set_it_up);
    }
}

std::string case_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Clips, SetUpDifferences, ::testing::ValuesIn(clip_names()), case_name);

// Each limit named is real: set up from only what create receives, libavcodec gives other
// pictures for its clip than set up from the file, or cannot open its decoder at all.
TEST(InterfaceLimits, EachChangesThePicturesOfItsClip) {
    for (const InterfaceLimit& limit : interface_limits()) {
        SCOPED_TRACE(std::string(limit.what) + ", " + limit.clip);
        host::Demuxer demuxer(std::string(ZORBIT_FIXTURE_DIR) + "/" + limit.clip);
        StreamDescription description = demuxer.description();
        const std::vector<Packet> packets = host::read_all_packets(demuxer);
        if (limit.container_kind != nullptr) {
            description.container_kind = limit.container_kind;
            description.fourcc = limit.fourcc;
        }
        const std::vector<std::string> from_the_file = picture_md5s(description, {}, packets);
        ASSERT_FALSE(from_the_file.empty());
        receive_only_what_create_takes(description);
        EXPECT_NE(picture_md5s(description, {}, packets), from_the_file);
    }
}

}  // namespace
}  // namespace zorbit::e2e
