// SPDX-License-Identifier: BSD-2-Clause
// H.264, MPEG-4 Visual and HEVC set up from the codec-private bytes in each form a host may hand
// over, or from none.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/clips.h"
#include "tests/e2e/deliveries.h"

namespace zorbit::e2e {
namespace {

enum class CodecPrivate {
    None,            // the headers come in band only
    LengthPrefixed,  // the parameter sets with 4-byte lengths instead of start codes
    HvccVersion0,    // hvcC with configurationVersion 0, as early muxers wrote it
};

struct CodecPrivateCase {
    const char* name;
    const char* file;
    CodecPrivate codec_private;
};

const CodecPrivateCase kCases[] = {
    // The host's Annex B conversion repeats SPS and PPS in front of every IDR packet.
    {"H264None", "h264_gop8_bframes.mp4", CodecPrivate::None},
    // Not recognised as parameter sets: the instance opens at the first packet with an SPS.
    {"H264LengthPrefixed", "h264_gop8_bframes.mp4", CodecPrivate::LengthPrefixed},
    // The VOL header comes in band.
    {"Mpeg4None", "mpeg4_inband.m4v", CodecPrivate::None},
    // Still hvcC, so the packets are still length-prefixed.
    {"HevcHvccVersion0", "hevc_main_bframes_hvc1.mp4", CodecPrivate::HvccVersion0},
};

// Replaces each 3- or 4-byte start code of an Annex B byte stream by a 4-byte length.
std::vector<uint8_t> length_prefixed(const std::vector<uint8_t>& annexb) {
    std::vector<size_t> starts;  // first payload byte of each NAL unit
    std::vector<size_t> ends;
    for (size_t i = 0; i + 3 <= annexb.size(); ++i) {
        if (annexb[i] == 0 && annexb[i + 1] == 0 && annexb[i + 2] == 1) {
            if (!starts.empty()) ends.push_back(i > 0 && annexb[i - 1] == 0 ? i - 1 : i);
            starts.push_back(i + 3);
            i += 2;
        }
    }
    ends.push_back(annexb.size());
    std::vector<uint8_t> out;
    for (size_t n = 0; n < starts.size(); ++n) {
        uint32_t size = uint32_t(ends[n] - starts[n]);
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(size >> shift));
        out.insert(out.end(), annexb.begin() + starts[n], annexb.begin() + ends[n]);
    }
    return out;
}

std::vector<uint8_t> in_form(const std::vector<uint8_t>& codec_private, CodecPrivate form) {
    switch (form) {
        case CodecPrivate::None:
            return {};
        case CodecPrivate::LengthPrefixed:
            return length_prefixed(codec_private);
        case CodecPrivate::HvccVersion0: {
            std::vector<uint8_t> out = codec_private;
            out[0] = 0;  // configurationVersion
            return out;
        }
    }
    return codec_private;
}

void PrintTo(const CodecPrivateCase& c, std::ostream* out) {
    *out << c.name;
}

class CodecPrivateForms : public ::testing::TestWithParam<CodecPrivateCase> {};

TEST_P(CodecPrivateForms, DeliverLibavcodecsPicturesForTheSameBytes) {
    const CodecPrivateCase& c = GetParam();
    const Clip& clip = e2e::clip(c.file);
    StreamDescription description = clip.description;
    ASSERT_FALSE(description.codec_private.empty());
    description.codec_private = in_form(description.codec_private, c.codec_private);
    receive_only_what_create_takes(description);  // libavcodec gets the same bytes too

    PluginSession session(loaded_plugin(), description, {}, kKeepDeliveries);
    decode_all(session, clip.packets);
    EXPECT_EQ(session.violations(), std::vector<std::string>());

    ExpectedDeliveries expecting(description, start_points_of(session));
    expecting.packets(clip.packets);
    const Deliveries& expected = expecting.deliveries();
    ASSERT_GE(expected.size(), clip.packets.size() / 2);
    expect_same_deliveries(session.deliveries(), expected);
}

INSTANTIATE_TEST_SUITE_P(Clips, CodecPrivateForms, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CodecPrivateCase>& info) {
                             return std::string(info.param.name);
                         });

// libavcodec takes codec-private bytes for hvcC whenever they are longer than three bytes and
// do not open with an Annex B start code, configurationVersion 0 included: the record gives
// the same pictures as the one with version 1.
TEST(HvccVersion0, LibavcodecDecodesEveryPictureAsWithVersion1) {
    const Clip& clip = e2e::clip("hevc_main_bframes_hvc1.mp4");
    ASSERT_EQ(clip.description.codec_private.at(0), 1);
    StreamDescription description = clip.description;
    description.codec_private = in_form(description.codec_private, CodecPrivate::HvccVersion0);
    receive_only_what_create_takes(description);
    const PicturesPerPacket version_0 = reference_decode(description, clip.packets);
    const PicturesPerPacket version_1 = reference_decode(clip.description, clip.packets);
    ASSERT_EQ(version_0.size(), version_1.size());
    size_t pictures = 0;
    for (size_t i = 0; i < version_0.size(); ++i) {
        ASSERT_EQ(version_0[i].size(), version_1[i].size()) << "packet " << i;
        for (size_t k = 0; k < version_0[i].size(); ++k, ++pictures)
            EXPECT_EQ(version_0[i][k].md5(), version_1[i][k].md5()) << "packet " << i;
    }
    EXPECT_GE(pictures, 20u);  // of 24; the rest wait for a drain
}

}  // namespace
}  // namespace zorbit::e2e
