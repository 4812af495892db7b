// SPDX-License-Identifier: BSD-2-Clause
// Every FourCC that the installed libavformat's MOV and RIFF tables give a codec the plug-in
// decodes selects that codec under its container kind, but for the few listed here.
#include <gtest/gtest.h>

#include <cctype>
#include <iostream>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "codecs/codec_rules.h"
#include "plugin/codec_selection.h"
#include "tests/support/loaded_plugin.h"
#include "tests/support/recording_host.h"
#include "zorbit/codec_plugin.h"

namespace {

// libavformat's AVCodecTag, which its header leaves opaque; the layout is pinned below through
// av_codec_get_id.
struct TableEntry {
    AVCodecID id;
    unsigned int tag;
};

struct Table {
    const char* container_kind;
    const TableEntry* entries;
};

std::vector<Table> tables() {
    return {
        {ZORBIT_CONTAINER_MP4, reinterpret_cast<const TableEntry*>(avformat_get_mov_video_tags())},
        {ZORBIT_CONTAINER_AVI,
         reinterpret_cast<const TableEntry*>(avformat_get_riff_video_tags())}};
}

// The tag as the FourCC's text; empty when a byte is not printable.
std::string printable(unsigned int tag) {
    std::string text;
    for (int shift = 0; shift < 32; shift += 8) {
        const char c = char((tag >> shift) & 0xFF);
        if (!std::isprint(static_cast<unsigned char>(c))) return "";
        text += c;
    }
    return text;
}

// The tags that keep another answer, each with why.
struct Exception {
    const char* container_kind;
    const char* fourcc;
    AVCodecID selects;  // AV_CODEC_ID_NONE: nothing
    const char* why;
};

const Exception kExceptions[] = {
    {ZORBIT_CONTAINER_AVI, "avc1", AV_CODEC_ID_NONE, "avc1 selects H.264 in MP4 files only"},
    {ZORBIT_CONTAINER_MP4, "vssh", AV_CODEC_ID_NONE, "vssh selects H.264 in AVI files only"},
    {ZORBIT_CONTAINER_MP4, "mp1v", AV_CODEC_ID_NONE,
     "mp1v names MPEG-1 in AVI and MPEG files only"},
    {ZORBIT_CONTAINER_MP4, "mjpg", AV_CODEC_ID_NONE, "mjpg names MJPEG in AVI files only"},
    {ZORBIT_CONTAINER_MP4, "dvh1", AV_CODEC_ID_HEVC,
     "MP4 files use dvh1 for Dolby Vision HEVC, which QuickTime's table gives DV"},
    {ZORBIT_CONTAINER_AVI, "S263", AV_CODEC_ID_H263,
     "s263 is the host's name for H.263 in AVI files; the RIFF table gives Sorenson's FLV1"},
    // Raw video whose layout libavcodec reads from the sample depth, which the stream
    // description does not carry.
    {ZORBIT_CONTAINER_MP4, "raw ", AV_CODEC_ID_NONE, "the layout is in the sample depth"},
    {ZORBIT_CONTAINER_MP4, "NO16", AV_CODEC_ID_NONE, "the layout is in the sample depth"},
    {ZORBIT_CONTAINER_MP4, "WRAW", AV_CODEC_ID_NONE, "the layout is in the sample depth"},
    {ZORBIT_CONTAINER_AVI, "WRAW", AV_CODEC_ID_NONE, "the layout is in the sample depth"},
};

const Exception* exception_for(const char* container_kind, const std::string& fourcc) {
    for (const Exception& exception : kExceptions)
        if (exception.container_kind == std::string(container_kind) &&
            zorbit::equals_ignoring_ascii_case(fourcc.c_str(), exception.fourcc))
            return &exception;
    return nullptr;
}

// What a demuxer passes besides the FourCC: MP4's "mp4v" says by its object type which codec.
int32_t object_type_for(const std::string& fourcc, AVCodecID id) {
    if (!zorbit::equals_ignoring_ascii_case(fourcc.c_str(), "mp4v")) return 0;
    return id == AV_CODEC_ID_MPEG4 ? 0x20 : 0x61;
}

// Decoders that refuse to open without the codec-private bytes their files carry.
bool opens_with_codec_private_only(AVCodecID id) {
    return id == AV_CODEC_ID_HUFFYUV || id == AV_CODEC_ID_FFVHUFF || id == AV_CODEC_ID_UTVIDEO ||
           id == AV_CODEC_ID_WMV3 || id == AV_CODEC_ID_VC1;
}

std::set<AVCodecID> codecs_in_the_rules() {
    std::set<AVCodecID> codecs;
    for (const zorbit::CodecRules& rules : zorbit::all_codec_rules()) codecs.insert(rules.codec_id);
    return codecs;
}

TEST(FormatTags, TheTablesReadAsLibavformatReadsThem) {
    av_log_set_level(AV_LOG_QUIET);  // refusals and damage are the point, not news
    for (const Table& table : tables()) {
        const AVCodecTag* const lookup[] = {reinterpret_cast<const AVCodecTag*>(table.entries),
                                            nullptr};
        std::set<unsigned int> seen;
        int entries = 0;
        for (const TableEntry* entry = table.entries; entry->id != AV_CODEC_ID_NONE; ++entry) {
            ++entries;
            // The first entry of a tag is the one libavformat answers with.
            if (seen.insert(entry->tag).second) {
                EXPECT_EQ(av_codec_get_id(lookup, entry->tag), entry->id) << printable(entry->tag);
            }
        }
        EXPECT_GT(entries, 100) << table.container_kind;
    }
}

// Probe answers 10 and create makes an instance, for every printable tag of every codec in the
// rules that the installed libavcodec decodes.
TEST(FormatTags, EachSelectsItsCodec) {
    av_log_set_level(AV_LOG_QUIET);  // refusals and damage are the point, not news
    const std::set<AVCodecID> codecs = codecs_in_the_rules();
    const CodecPlugin_t& plugin = zorbit::testing::loaded_plugin();
    const FrameSize_t size{48, 64};
    int selected = 0;
    int excepted = 0;
    for (const Table& table : tables()) {
        for (const TableEntry* entry = table.entries; entry->id != AV_CODEC_ID_NONE; ++entry) {
            const std::string fourcc = printable(entry->tag);
            if (fourcc.empty() || codecs.count(entry->id) == 0 ||
                avcodec_find_decoder(entry->id) == nullptr)
                continue;
            SCOPED_TRACE(std::string(table.container_kind) + " \"" + fourcc + "\" " +
                         avcodec_get_name(entry->id));
            const int32_t object_type = object_type_for(fourcc, entry->id);
            const zorbit::CodecRules* rules =
                zorbit::select_codec(table.container_kind, fourcc.c_str(), object_type);
            if (const Exception* exception = exception_for(table.container_kind, fourcc)) {
                EXPECT_EQ(rules == nullptr ? AV_CODEC_ID_NONE : rules->codec_id, exception->selects)
                    << exception->why;
                ++excepted;
                continue;
            }
            if (rules == nullptr) {
                ADD_FAILURE() << "selects nothing";
                continue;
            }
            EXPECT_EQ(rules->codec_id, entry->id);
            EXPECT_EQ(plugin.probe(table.container_kind, fourcc.c_str(), object_type),
                      ZORBIT_PROBE_CAN_DECODE);
            zorbit::testing::RecordingHost host;
            DecoderInstance_t* instance =
                plugin.create(table.container_kind, fourcc.c_str(), object_type, 0, &size, nullptr,
                              0, host.callbacks(), host.handle());
            EXPECT_TRUE(instance != nullptr || opens_with_codec_private_only(entry->id));
            plugin.destroy(instance);
            ++selected;
        }
    }
    std::cout << selected << " tags select their codec; " << excepted << " are exceptions\n";
    EXPECT_GT(selected, 300);
}

}  // namespace
