// SPDX-License-Identifier: BSD-2-Clause
// The whole selection at a glance: description -> decoder, and what probe answers for it.
#include "plugin/codec_selection.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "codecs/codec_rules.h"
#include "tests/support/loaded_plugin.h"
#include "zorbit/codec_plugin.h"

namespace {

// One row of the table: the three arguments that select_codec and probe both take, and the decoder
// they should lead to. AV_CODEC_ID_NONE in expected means that no rule may match.
struct SelectionCase {
    const char* container_kind;
    const char* fourcc;
    // Decides the outcome just for some names. In an MP4 file, mp4v gives MPEG-4 with 0x20, MPEG-2
    // with 0x6A and nothing with 0x1F, while avc1 gives H.264 with 0, 7 and -1 alike.
    int32_t object_type;
    AVCodecID expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SelectionCase; without it a failing row would be shown as raw bytes. An object type of -1 prints
// as 0xffffffff, because hex output treats the value as unsigned.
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
    {"AVI FILE", "divx", 0, AV_CODEC_ID_MPEG4},  // DivX files' "DIVX", in any case
    {"AVI FILE", "divx ", 0, AV_CODEC_ID_NONE},
    {"AVI FILE", "hfy", 0, AV_CODEC_ID_NONE},
    {"AVI FILE", "", 0, AV_CODEC_ID_NONE},
    {"AVI FILE", "hvc1", 0, AV_CODEC_ID_NONE},
    {"AVI FILE", "vp08", 0, AV_CODEC_ID_NONE},
    // Names of files that other tools make
    {"MP4 FILE", "avc3", 0, AV_CODEC_ID_H264},
    {"MP4 FILE", "avc2", 0, AV_CODEC_ID_H264},
    {"MP4 FILE", "AVC4", 0, AV_CODEC_ID_H264},
    {"MP4 FILE", "dva1", 0, AV_CODEC_ID_H264},
    {"MP4 FILE", "dvav", 0, AV_CODEC_ID_H264},
    {"MP4 FILE", "dvh1", 0, AV_CODEC_ID_HEVC},
    {"MP4 FILE", "DVHE", 0, AV_CODEC_ID_HEVC},
    {"MP4 FILE", "dav1", 0, AV_CODEC_ID_AV1},
    {"MP4 FILE", "jpeg", 0, AV_CODEC_ID_MJPEG},
    {"MP4 FILE", "mjpa", 0, AV_CODEC_ID_MJPEG},
    {"MP4 FILE", "mjpb", 0, AV_CODEC_ID_MJPEGB},
    {"MP4 FILE", "apch", 0, AV_CODEC_ID_PRORES},
    {"MP4 FILE", "apcn", 0, AV_CODEC_ID_PRORES},
    {"MP4 FILE", "apcs", 0, AV_CODEC_ID_PRORES},
    {"MP4 FILE", "apco", 0, AV_CODEC_ID_PRORES},
    {"MP4 FILE", "ap4h", 0, AV_CODEC_ID_PRORES},
    {"MP4 FILE", "AP4X", 0, AV_CODEC_ID_PRORES},
    {"MP4 FILE", "AVdn", 0, AV_CODEC_ID_DNXHD},
    {"MP4 FILE", "avdh", 0, AV_CODEC_ID_DNXHD},
    {"MP4 FILE", "dvc ", 0, AV_CODEC_ID_DVVIDEO},
    {"MP4 FILE", "dvcp", 0, AV_CODEC_ID_DVVIDEO},
    {"MP4 FILE", "dvpp", 0, AV_CODEC_ID_DVVIDEO},
    {"MP4 FILE", "dv5n", 0, AV_CODEC_ID_DVVIDEO},
    {"MP4 FILE", "dv5p", 0, AV_CODEC_ID_DVVIDEO},
    {"MP4 FILE", "dvh2", 0, AV_CODEC_ID_DVVIDEO},
    {"MP4 FILE", "dvh3", 0, AV_CODEC_ID_DVVIDEO},
    {"MP4 FILE", "dvh4", 0, AV_CODEC_ID_DVVIDEO},
    {"MP4 FILE", "dvh5", 0, AV_CODEC_ID_DVVIDEO},
    {"MP4 FILE", "dvh6", 0, AV_CODEC_ID_DVVIDEO},
    {"MP4 FILE", "dvhq", 0, AV_CODEC_ID_DVVIDEO},
    {"MP4 FILE", "dvhp", 0, AV_CODEC_ID_DVVIDEO},
    {"MP4 FILE", "AVdv", 0, AV_CODEC_ID_DVVIDEO},
    {"MP4 FILE", "AVd1", 0, AV_CODEC_ID_DVVIDEO},
    {"MP4 FILE", "dvis", 0, AV_CODEC_ID_DVVIDEO},
    {"MP4 FILE", "pdvc", 0, AV_CODEC_ID_DVVIDEO},
    {"MP4 FILE", "dvlp", 0, AV_CODEC_ID_DVVIDEO},
    {"MP4 FILE", "dvl ", 0, AV_CODEC_ID_DVVIDEO},
    {"MP4 FILE", "dvc", 0, AV_CODEC_ID_NONE},
    {"MP4 FILE", "dvsd", 0, AV_CODEC_ID_NONE},
    {"MP4 FILE", "wmv3", 0, AV_CODEC_ID_NONE},
    {"MP4 FILE", "avc5", 0, AV_CODEC_ID_NONE},
    {"AVI FILE", "dvsd", 0, AV_CODEC_ID_DVVIDEO},
    {"AVI FILE", "WMV1", 0, AV_CODEC_ID_WMV1},
    {"AVI FILE", "wmv2", 0, AV_CODEC_ID_WMV2},
    {"AVI FILE", "WMV3", 0, AV_CODEC_ID_WMV3},
    {"AVI FILE", "WVC1", 0, AV_CODEC_ID_VC1},
    {"AVI FILE", "jpeg", 0, AV_CODEC_ID_MJPEG},  // libavformat's RIFF table has it
    {"AVI FILE", "mjpb", 0, AV_CODEC_ID_NONE},
    {"AVI FILE", "apch", 0, AV_CODEC_ID_NONE},
    {"AVI FILE", "avc3", 0, AV_CODEC_ID_NONE},
    {"AVI FILE", "dvc ", 0, AV_CODEC_ID_DVVIDEO},  // so has the RIFF table
    {"AVI FILE", "dvc", 0, AV_CODEC_ID_NONE},
    {"MPEG FILE", "wvc1", 0, AV_CODEC_ID_MPEG2VIDEO},
    {"MPEG FILE", "dvsd", 0, AV_CODEC_ID_MPEG2VIDEO},
    // Any other container kind
    {"MKV FILE", "avc1", 0, AV_CODEC_ID_NONE},
    {"MP4 FILE ", "avc1", 0, AV_CODEC_ID_NONE},
    {"MP4", "avc1", 0, AV_CODEC_ID_NONE},
    {"", "mp1v", 0, AV_CODEC_ID_NONE},
};

// Turns the null that stands for "no rule" into AV_CODEC_ID_NONE, so that rows which expect
// nothing go through the same comparison as the others and a null is never dereferenced.
AVCodecID codec_of(const zorbit::CodecRules* rules) {
    return rules == nullptr ? AV_CODEC_ID_NONE : rules->codec_id;
}

// Holds no state: it only ties the table's row type to the two tests below, each of which runs
// once per row.
class Selection : public testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, ChoosesTheDecoder) {
    const SelectionCase& c = GetParam();
    // Compares codec ids, not rows, so a different row with the same codec would pass here.
    // EveryNameSelectsItsRow is the test that tells such rows apart.
    EXPECT_EQ(codec_of(zorbit::select_codec(c.container_kind, c.fourcc, c.object_type)),
              c.expected);
}

// 10 exactly where the installed library has the decoder: VC-1 or DV may be left out of a
// build of it.
TEST_P(Selection, ProbeAnswersThroughTheLoadedLibrary) {
    const SelectionCase& c = GetParam();
    // Worked out at run time from the libavcodec this test uses. With a build that lacks VC-1, the
    // AVI row WVC1 must still select AV_CODEC_ID_VC1 in the test above, yet probe must answer that
    // it cannot decode.
    const bool decodable =
        c.expected != AV_CODEC_ID_NONE && avcodec_find_decoder(c.expected) != nullptr;
    EXPECT_EQ(zorbit::testing::loaded_plugin().probe(c.container_kind, c.fourcc, c.object_type),
              decodable ? ZORBIT_PROBE_CAN_DECODE : ZORBIT_PROBE_CANNOT_DECODE);
}

// Without this line neither TEST_P would have a row to run on.
INSTANTIATE_TEST_SUITE_P(AllRules, Selection, testing::ValuesIn(kSelection));

// Every name in every row selects that row again, with each end of each object type range:
// a name that an earlier row shadows would never reach its own.
TEST(CodecRules, EveryNameSelectsItsRow) {
    // Taken by reference because the checks below compare addresses: a copy would never equal the
    // pointer that select_codec returns.
    for (const zorbit::CodecRules& rules : zorbit::all_codec_rules()) {
        SCOPED_TRACE(rules.name);
        std::vector<int32_t> object_types;
        // Both ends count as part of the range. A range from 0x60 to 0x65 adds those two values;
        // one whose ends are equal adds its value twice, which merely repeats a check.
        for (const zorbit::ObjectTypeRange& range : rules.mp4_object_types)
            object_types.insert(object_types.end(), {range.first, range.last});
        // A row without ranges still needs one value, or the inner loop would not run and its MP4
        // names would be counted without being checked.
        if (object_types.empty()) object_types.push_back(0);
        int names = 0;
        for (const char* fourcc : rules.mp4) {
            for (int32_t object_type : object_types) {
                EXPECT_EQ(zorbit::select_codec(ZORBIT_CONTAINER_MP4, fourcc, object_type), &rules)
                    << fourcc << " 0x" << std::hex << object_type;
            }
            // Counted once per name, outside the object type loop.
            ++names;
        }
        // Pointers to the lists avoid copying them, and both lists must have the same type for the
        // braces to form one sequence to loop over.
        for (const auto& [kind, fourccs] : {std::pair{ZORBIT_CONTAINER_AVI, &rules.avi},
                                            std::pair{ZORBIT_CONTAINER_MPEG, &rules.mpeg}}) {
            for (const char* fourcc : *fourccs) {
                EXPECT_EQ(zorbit::select_codec(kind, fourcc, 0), &rules) << kind << " " << fourcc;
                ++names;
            }
        }
        // A row with no names in any container would pass the loops above without a single check,
        // so it has to fail here.
        EXPECT_GT(names, 0);
        // Asks only that the row's own name can be looked up, not which row comes back.
        EXPECT_NE(zorbit::find_codec_rules(rules.name), nullptr);
    }
}

}  // namespace
