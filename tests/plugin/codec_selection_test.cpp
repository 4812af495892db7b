// The whole selection at a glance: description -> decoder, and what probe answers for it.
#include "plugin/codec_selection.h"

#include <gtest/gtest.h>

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
    // MPEG files: MPEG-2 unless it says MPEG-1
    {"MPEG FILE", "mp1v", 0, AV_CODEC_ID_MPEG1VIDEO},
    {"MPEG FILE", "MP1V", 0, AV_CODEC_ID_MPEG1VIDEO},
    {"MPEG FILE", "mp2v", 0, AV_CODEC_ID_MPEG2VIDEO},
    {"MPEG FILE", "mp4v", 0x20, AV_CODEC_ID_MPEG2VIDEO},
    {"MPEG FILE", "avc1", 0, AV_CODEC_ID_MPEG2VIDEO},
    {"MPEG FILE", "zzzz", 0, AV_CODEC_ID_MPEG2VIDEO},
    {"MPEG FILE", "", 0, AV_CODEC_ID_MPEG2VIDEO},
    {"MPEG FILE", "mp1v ", 0, AV_CODEC_ID_MPEG2VIDEO},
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

}  // namespace
