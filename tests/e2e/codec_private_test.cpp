// H.264 and MPEG-4 Visual set up from the codec-private bytes in each form a host may hand over, or
// from none.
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

void PrintTo(const CodecPrivateCase& c, std::ostream* out) {
    *out << c.name;
}

class CodecPrivateForms : public ::testing::TestWithParam<CodecPrivateCase> {};

TEST_P(CodecPrivateForms, DeliverLibavcodecsPicturesForTheSameBytes) {
    const CodecPrivateCase& c = GetParam();
    const Clip& clip = e2e::clip(c.file);
    StreamDescription description = clip.description;
    ASSERT_FALSE(description.codec_private.empty());
    switch (c.codec_private) {
        case CodecPrivate::None:
            description.codec_private.clear();
            break;
        case CodecPrivate::LengthPrefixed:
            description.codec_private = length_prefixed(description.codec_private);
            break;
    }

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

}  // namespace
}  // namespace zorbit::e2e
