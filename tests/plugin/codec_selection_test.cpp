// The whole selection at a glance: description -> decoder, and what probe answers for it.
#include "plugin/codec_selection.h"

#include <gtest/gtest.h>

#include <tuple>

#include "codecs/codec_rules.h"
#include "tests/support/loaded_plugin.h"
#include "zorbit/codec_plugin.h"

namespace {

struct SelectionCase {
    const char* container_kind;
    const char* fourcc;
    int32_t object_type;
    AVCodecID expected;
};

void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << '"' << c.container_kind << "\" \"" << c.fourcc << "\" 0x" << std::hex << c.object_type;
}

const SelectionCase kSelection[] = {
    // MP4 files
    {"MP4 FILE", "avc1", 0, AV_CODEC_ID_H264},
    {"mp4 file", "AVC1", 7, AV_CODEC_ID_H264},
    {"Mp4 FiLe", "aVc1", -1, AV_CODEC_ID_H264},
    {"MP4 FILE", "mp4v", 0x20, AV_CODEC_ID_MPEG4},
    {"MP4 FILE", "mp4v", 0xFE, AV_CODEC_ID_MPEG4},
    {"MP4 FILE", "mp4v", 0x60, AV_CODEC_ID_MPEG2VIDEO},
    {"MP4 FILE", "mp4v", 0x63, AV_CODEC_ID_MPEG2VIDEO},
    {"MP4 FILE", "mp4v", 0x65, AV_CODEC_ID_MPEG2VIDEO},
    {"MP4 FILE", "MP4V", 0x6A, AV_CODEC_ID_MPEG2VIDEO},
    {"MP4 FILE", "mp4v", 0x1F, AV_CODEC_ID_NONE},
    {"MP4 FILE", "mp4v", 0x21, AV_CODEC_ID_NONE},
    {"MP4 FILE", "mp4v", 0x5F, AV_CODEC_ID_NONE},
    {"MP4 FILE", "mp4v", 0x66, AV_CODEC_ID_NONE},
    {"MP4 FILE", "mp4v", 0x69, AV_CODEC_ID_NONE},
    {"MP4 FILE", "mp4v", 0x6B, AV_CODEC_ID_NONE},
    {"MP4 FILE", "mp4v", 0xFD, AV_CODEC_ID_NONE},
    {"MP4 FILE", "mp4v", 0xFF, AV_CODEC_ID_NONE},
    {"MP4 FILE", "mp4v", -1, AV_CODEC_ID_NONE},
    {"MP4 FILE", "h263", 0, AV_CODEC_ID_H263},
    {"MP4 FILE", "S263", 0, AV_CODEC_ID_H263},
    {"MP4 FILE", "vssh", 0, AV_CODEC_ID_NONE},
    {"MP4 FILE", "mp1v", 0, AV_CODEC_ID_NONE},
    {"MP4 FILE", "mjpg", 0, AV_CODEC_ID_NONE},
    {"MP4 FILE", "avc", 0, AV_CODEC_ID_NONE},
    {"MP4 FILE", "avc1 ", 0, AV_CODEC_ID_NONE},
    {"MP4 FILE", "", 0, AV_CODEC_ID_NONE},
    {"MP4 FILE", "hvc1", 0, AV_CODEC_ID_HEVC},
    {"MP4 FILE", "HEV1", 0, AV_CODEC_ID_HEVC},
    {"MP4 FILE", "av01", 0x20, AV_CODEC_ID_AV1},
    {"MP4 FILE", "vp09", 0, AV_CODEC_ID_VP9},
    {"mp4 file", "VP08", 0, AV_CODEC_ID_VP8},
    {"MP4 FILE", "hvc", 0, AV_CODEC_ID_NONE},
    {"MP4 FILE", "hevc", 0, AV_CODEC_ID_NONE},
    {"MP4 FILE", "av1", 0, AV_CODEC_ID_NONE},
    {"MP4 FILE", "vp9", 0, AV_CODEC_ID_NONE},
    // MPEG files: MPEG-2 unless it says MPEG-1
    {"MPEG FILE", "mp1v", 0, AV_CODEC_ID_MPEG1VIDEO},
    {"MPEG FILE", "MP1V", 0, AV_CODEC_ID_MPEG1VIDEO},
    {"MPEG FILE", "mp2v", 0, AV_CODEC_ID_MPEG2VIDEO},
    {"MPEG FILE", "mp4v", 0x20, AV_CODEC_ID_MPEG2VIDEO},
    {"MPEG FILE", "avc1", 0, AV_CODEC_ID_MPEG2VIDEO},
    {"MPEG FILE", "zzzz", 0, AV_CODEC_ID_MPEG2VIDEO},
    {"MPEG FILE", "", 0, AV_CODEC_ID_MPEG2VIDEO},
    {"MPEG FILE", "mp1v ", 0, AV_CODEC_ID_MPEG2VIDEO},
    {"MPEG FILE", "hvc1", 0, AV_CODEC_ID_MPEG2VIDEO},
    // AVI files: the FourCC table, in order
    {"AVI FILE", "vssh", 0, AV_CODEC_ID_H264},
    {"avi file", "MJPG", 0, AV_CODEC_ID_MJPEG},
    {"AVI FILE", "mp4v", 0x6A, AV_CODEC_ID_MPEG4},
    {"AVI FILE", "h263", 0, AV_CODEC_ID_H263},
    {"AVI FILE", "s263", 0, AV_CODEC_ID_H263},
    {"AVI FILE", "ms3v", 0, AV_CODEC_ID_MSMPEG4V3},
    {"AVI FILE", "ms2v", 0, AV_CODEC_ID_MSMPEG4V2},
    {"AVI FILE", "ms1v", 0, AV_CODEC_ID_MSMPEG4V1},
    {"AVI FILE", "mp1v", 0, AV_CODEC_ID_MPEG1VIDEO},
    {"AVI FILE", "mp2v", 0, AV_CODEC_ID_MPEG2VIDEO},
    {"AVI FILE", "h261", 0, AV_CODEC_ID_H261},
    {"AVI FILE", "ffv1", 0, AV_CODEC_ID_FFV1},
    {"AVI FILE", "flv1", 0, AV_CODEC_ID_FLV1},
    {"AVI FILE", "inde", 0, AV_CODEC_ID_INDEO3},
    {"AVI FILE", "CVID", 0, AV_CODEC_ID_CINEPAK},
    {"AVI FILE", "svq1", 0, AV_CODEC_ID_SVQ1},
    {"AVI FILE", "svq3", 0, AV_CODEC_ID_SVQ3},
    {"AVI FILE", "hfyu", 0, AV_CODEC_ID_HUFFYUV},
    {"AVI FILE", "avc1", 0, AV_CODEC_ID_NONE},
    {"AVI FILE", "divx", 0, AV_CODEC_ID_NONE},
    {"AVI FILE", "hfy", 0, AV_CODEC_ID_NONE},
    {"AVI FILE", "", 0, AV_CODEC_ID_NONE},
    {"AVI FILE", "hvc1", 0, AV_CODEC_ID_NONE},
    {"AVI FILE", "vp08", 0, AV_CODEC_ID_NONE},
    // Any other container kind
    {"MKV FILE", "avc1", 0, AV_CODEC_ID_NONE},
    {"MP4 FILE ", "avc1", 0, AV_CODEC_ID_NONE},
    {"MP4", "avc1", 0, AV_CODEC_ID_NONE},
    {"", "mp1v", 0, AV_CODEC_ID_NONE},
};

class Selection : public testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, ChoosesTheDecoder) {
    const SelectionCase& c = GetParam();
    EXPECT_EQ(zorbit::select_codec(c.container_kind, c.fourcc, c.object_type), c.expected);
}

TEST_P(Selection, ProbeAnswersThroughTheLoadedLibrary) {
    const SelectionCase& c = GetParam();
    // Every decoder the table selects is in Debian's libavcodec.
    const int32_t expected =
        c.expected == AV_CODEC_ID_NONE ? ZORBIT_PROBE_CANNOT_DECODE : ZORBIT_PROBE_CAN_DECODE;
    EXPECT_EQ(zorbit::testing::loaded_plugin().probe(c.container_kind, c.fourcc, c.object_type),
              expected);
}

INSTANTIATE_TEST_SUITE_P(AllRules, Selection, testing::ValuesIn(kSelection));

// Each codec's rules carry the names hosts describe it by: each name must select the codec
// again, or a host following the rules would be refused.
TEST(CodecRules, EveryHostNameSelectsItsCodec) {
    for (const zorbit::CodecRules& rules : zorbit::all_codec_rules()) {
        SCOPED_TRACE(rules.name);
        EXPECT_EQ(zorbit::find_codec_rules(rules.name), &rules);
        EXPECT_EQ(&zorbit::codec_rules(rules.codec_id), &rules);
        const zorbit::HostNames& names = rules.host_names;
        int named_in = 0;
        for (const auto& [kind, fourcc, object_type] :
             {std::tuple{ZORBIT_CONTAINER_MP4, names.mp4, names.mp4_object_type},
              std::tuple{ZORBIT_CONTAINER_AVI, names.avi, 0},
              std::tuple{ZORBIT_CONTAINER_MPEG, names.mpeg, 0}}) {
            if (*fourcc == '\0') continue;
            ++named_in;
            // MPEG-1 in MP4 goes to the MPEG-2 decoder, which reads both.
            const AVCodecID selected = zorbit::select_codec(kind, fourcc, object_type);
            EXPECT_TRUE(selected == rules.codec_id || (rules.codec_id == AV_CODEC_ID_MPEG1VIDEO &&
                                                       selected == AV_CODEC_ID_MPEG2VIDEO))
                << kind << " " << fourcc;
        }
        EXPECT_GT(named_in, 0);
    }
}

}  // namespace
