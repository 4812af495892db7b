// SPDX-License-Identifier: BSD-2-Clause
// Stream descriptions, Annex B conversion, timestamps, seeking and errors of the Demuxer.
#include "host/input/demuxer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "host/library/host_error.h"

namespace zorbit::host {
namespace {

// ZORBIT_FIXTURE_DIR here and HOST_FIXTURE_DIR in own() are not defined in the code; the build
// must pass both as string literals.
std::string stream(const std::string& name) {
    return std::string(ZORBIT_FIXTURE_DIR) + "/streams/" + name;
}
std::string own(const std::string& name) {
    return std::string(HOST_FIXTURE_DIR) + "/" + name;
}

// Binary mode keeps the bytes as they are on disk, which the byte-for-byte comparisons below need.
// A file that cannot be opened gives an empty vector and no error.
std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes both Annex B forms, 00 00 01 and 00 00 00 01. The size check comes first so that bytes[3]
// can be read; a lone three-byte code with nothing behind it is refused.
bool starts_with_start_code(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 &&
           (bytes[2] == 1 || (bytes[2] == 0 && bytes[3] == 1));
}

// One row of the table below: a fixture and the description the Demuxer must give for it.
struct Case {
    const char* file;
    const char* kind;
    const char* fourcc;
    // Tells apart streams that share kind and fourcc: mpeg4_bframes_gop8.mp4 and mpeg2.mp4 are
    // both "MP4 FILE" and "mp4v", and differ only in 0x20 against 0x61. Rows without such a value
    // expect 0.
    int32_t object_type;
    int width;
    int height;
    // Only the presence of codec-private bytes is compared, in both directions: a row with false
    // fails as soon as any bytes turn up.
    bool has_codec_private;
};

TEST(Demuxer, DescribesEveryFixtureSoThatThePluginSelectsItsDecoder) {
    // The kind is not simply the container's own name: the Matroska clip and the raw .h264 stream
    // are expected as "MP4 FILE", the FLV clip and svq1.mov as "AVI FILE". A new row needs the
    // kind that goes with its codec, not its file extension.
    const Case cases[] = {
        {"h264_main_bframes.mp4", "MP4 FILE", "avc1", 0, 128, 96, true},
        {"h264_main.mkv", "MP4 FILE", "avc1", 0, 128, 96, true},
        {"h264_annexb_inband.h264", "MP4 FILE", "avc1", 0, 128, 96, false},
        {"h264_baseline_h264tag.avi", "AVI FILE", "vssh", 0, 128, 96, false},
        {"mpeg4_bframes_gop8.mp4", "MP4 FILE", "mp4v", 0x20, 128, 96, true},
        {"mpeg4_bframes_xvid.avi", "AVI FILE", "mp4v", 0, 128, 96, true},
        {"mpeg4_inband.m4v", "MP4 FILE", "mp4v", 0x20, 128, 96, true},
        {"mpeg2.mp4", "MP4 FILE", "mp4v", 0x61, 128, 96, true},
        {"mpeg1.mpg", "MPEG FILE", "mp1v", 0, 128, 96, true},
        {"mpeg2.ts", "MPEG FILE", "mp2v", 0, 128, 96, true},
        {"h263_s263.3gp", "MP4 FILE", "s263", 0, 128, 96, false},
        {"h263_h263tag.mov", "MP4 FILE", "h263", 0, 128, 96, false},
        {"flv1.flv", "AVI FILE", "flv1", 0, 128, 96, false},
        {"msmpeg4v2_mp42.avi", "AVI FILE", "ms2v", 0, 128, 96, false},
        {"msmpeg4v3_div3.avi", "AVI FILE", "ms3v", 0, 128, 96, false},
        {"svq1.mov", "AVI FILE", "svq1", 0, 128, 96, false},
        {"huffyuv_yuv422p.avi", "AVI FILE", "hfyu", 0, 64, 48, true},
        {"ffv1_yuv420p.avi", "AVI FILE", "ffv1", 0, 64, 48, false},
        {"cinepak.avi", "AVI FILE", "cvid", 0, 64, 48, false},
        {"mjpeg_yuvj420p.avi", "AVI FILE", "mjpg", 0, 64, 48, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Demuxer demuxer(stream(c.file));
        const StreamDescription& d = demuxer.description();
        EXPECT_EQ(d.container_kind, c.kind);
        EXPECT_EQ(d.fourcc, c.fourcc);
        EXPECT_EQ(d.object_type, c.object_type);
        // Fatal, because the next two lines dereference the optional. A failure here ends the
        // whole test, so the rows after it are not checked.
        ASSERT_TRUE(d.frame_size.has_value());
        EXPECT_EQ(d.frame_size->width, c.width);
        EXPECT_EQ(d.frame_size->height, c.height);
        EXPECT_EQ(!d.codec_private.empty(), c.has_codec_private);
        EXPECT_NEAR(d.frames_per_second, 25.0, 0.01);
    }
}

TEST(Demuxer, AvccBecomesAnnexBParameterSetsAndPackets) {
    for (const char* file : {"h264_main_bframes.mp4", "h264_main.mkv"}) {
        SCOPED_TRACE(file);
        Demuxer demuxer(stream(file));
        const std::vector<uint8_t>& parameter_sets = demuxer.description().codec_private;
        ASSERT_TRUE(starts_with_start_code(parameter_sets));
        // Index 4 is the NAL header only behind a four-byte start code, so this line also pins
        // that form. The low five bits are the NAL unit type: a header of 0x67, for example, gives
        // 7.
        EXPECT_EQ(parameter_sets[4] & 0x1F, 7) << "an SPS first";
        std::vector<Packet> packets = read_all_packets(demuxer);
        ASSERT_FALSE(packets.empty());
        for (const Packet& packet : packets) EXPECT_TRUE(starts_with_start_code(packet.data));
        EXPECT_TRUE(packets[0].keyframe);
    }
}

TEST(Demuxer, AnnexBParameterSetsOfTheContainerAreCodecPrivate) {
    // The AVI holds SPS and PPS in its extradata and none in its packets.
    Demuxer demuxer(own("h264_extradata_only.avi"));
    const std::vector<uint8_t>& parameter_sets = demuxer.description().codec_private;
    ASSERT_TRUE(starts_with_start_code(parameter_sets));
    // The size belongs to this one fixture; making the AVI again with other encoder settings can
    // change it.
    EXPECT_EQ(parameter_sets.size(), 36u);
    // What libavformat finds in the packets of a raw stream stays in the packets.
    EXPECT_TRUE(Demuxer(stream("h264_annexb_inband.h264")).description().codec_private.empty());
}

TEST(Demuxer, DescribesThePicturesAsTheFfmpegCommandSeesThem) {
    Demuxer interlaced(own("mpeg2_interlaced_16x9.mpg"));
    const StreamDescription& d = interlaced.description();
    EXPECT_EQ(d.field_order, AV_FIELD_TT);
    EXPECT_EQ(d.chroma_location, AVCHROMA_LOC_LEFT);
    // The picture is 64/48 = 4/3 wide, so a 16:9 display needs pixels of (16/9) / (4/3) = 4/3.
    // Multiplying crosswise avoids division and accepts an unreduced fraction such as 8/6.
    EXPECT_EQ(d.sample_aspect_ratio.num * 3, d.sample_aspect_ratio.den * 4);  // 16:9 of 64x48
    EXPECT_EQ(d.frame_rate.num, 25 * d.frame_rate.den);
}

TEST(Demuxer, SeekingARawStreamReadsAgainFromTheStartToTheLastStartPointBefore) {
    // Hides the Case of the enclosing namespace inside this test.
    struct Case {
        const char* file;
        double seconds;
        bool every_packet_starts;  // else the keyframes do
        size_t first;              // the packet the seek lands on
    };
    // The landing packet is the last start point in decode order whose time is not after the
    // target. At 0.2 s with every packet a start, that is packet 4 at .12, although packet 3 at
    // .16 is nearer; in the raw H.264 stream it is 0.2 * 25 = packet 5.
    const Case cases[] = {
        // No timestamps: the n-th packet is at n/25 s; the only keyframe is the first.
        {"h264_annexb_inband.h264", 0.2, false, 0},
        {"h264_annexb_inband.h264", 0.2, true, 5},
        // Timestamps in decode order 0, .08, .04, .16, .12, .24 (key), ...
        {"mpeg4_inband.m4v", 0.3, false, 5},
        {"mpeg4_inband.m4v", 0.2, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.seconds));
        Demuxer demuxer(stream(c.file));
        // Reading to the end gives the list to compare with, and leaves the demuxer where only a
        // real rewind can bring packets back.
        std::vector<Packet> all = read_all_packets(demuxer);
        auto starts = [&](const Packet& packet) {
            return c.every_packet_starts || packet.keyframe;
        };
        // The return value is the time asked for, not that of the landing packet: the first row
        // lands on packet 0 and still returns 0.2.
        EXPECT_DOUBLE_EQ(demuxer.seek(c.seconds, starts), c.seconds);
        std::vector<Packet> rest = read_all_packets(demuxer);
        // The count fixes the landing index even if two packets had equal bytes. Being fatal, it
        // also guards rest[0] and rest.back() below.
        ASSERT_EQ(rest.size(), all.size() - c.first);
        EXPECT_EQ(rest[0].data, all[c.first].data);
        EXPECT_EQ(rest.back().data, all.back().data);
    }
}

TEST(Demuxer, SeekBeyondTheEndIsClampedToTheDuration) {
    Demuxer demuxer(stream("h264_gop8_bframes.mp4"));
    // In libavformat's microseconds 1e18 s would be 1e24, far beyond the 9.2e18 an int64_t holds,
    // so clamping after such a conversion would be too late.
    EXPECT_DOUBLE_EQ(demuxer.seek(1e18), demuxer.duration_seconds());
}

TEST(Demuxer, OpensLocalFilesOnlyNeverOtherProtocols) {
    std::string file = stream("ffv1_yuv420p.avi");
    // The concat and subfile URLs lead to a fixture that exists, so they would open if the
    // protocol were let through.
    for (const std::string& url :
         {"concat:" + file + "|" + file, "subfile,,start,0,end,0,:" + file,
          std::string("data:video/avi;base64,AAAA"), std::string("http://localhost:1/x.avi")}) {
        SCOPED_TRACE(url);
        try {
            Demuxer demuxer(url);
            ADD_FAILURE() << url << " opened";
        } catch (const HostError& error) {
            // The text matters as much as the exception: the http URL would probably fail to
            // connect anyway, and only this message shows that it was refused for its protocol.
            EXPECT_NE(std::string(error.what()).find("not a local file"), std::string::npos)
                << error.what();
        }
    }
    // The same fixture opens with a plain file: prefix, so the refusals above come from the
    // protocol and not from the file.
    EXPECT_NO_THROW(Demuxer("file:" + file));
}

TEST(Demuxer, RawAnnexBPassesThroughUnchanged) {
    Demuxer demuxer(stream("h264_annexb_inband.h264"));
    std::vector<uint8_t> joined;
    for (const Packet& packet : read_all_packets(demuxer)) {
        joined.insert(joined.end(), packet.data.begin(), packet.data.end());
    }
    // Equality with the whole file shows that no byte is dropped between packets, no start code
    // rewritten and no parameter set added.
    EXPECT_EQ(joined, file_bytes(stream("h264_annexb_inband.h264")));
}

// Hosts never see an empty packet inside a stream, which would drain the decoder: libavformat
// passes over the zero-size chunk that the AVI muxer writes where a picture is left out.
TEST(Demuxer, ZeroSizeAviChunksBecomeNoPacket) {
    const std::vector<uint8_t> bytes = file_bytes(own("mjpeg_empty_chunk.avi"));
    // An AVI chunk header: the id "00dc", then a 32-bit size of zero.
    const uint8_t empty_chunk[] = {'0', '0', 'd', 'c', 0, 0, 0, 0};
    const uint8_t* movi =
        std::search(bytes.data(), bytes.data() + bytes.size(), "movi", "movi" + 4);
    // Proves the fixture still has its gap; without one, the packet count below would show
    // nothing. Searching from "movi" on leaves the file headers out, and if "movi" is missing the
    // search range is empty and this fails too.
    ASSERT_NE(std::search(movi, bytes.data() + bytes.size(), std::begin(empty_chunk),
                          std::end(empty_chunk)),
              bytes.data() + bytes.size())
        << "the fixture holds a zero-size chunk";
    Demuxer demuxer(own("mjpeg_empty_chunk.avi"));
    const std::vector<Packet> packets = read_all_packets(demuxer);
    EXPECT_EQ(packets.size(), 4u);  // the pictures around the gap, no more
    for (const Packet& packet : packets) EXPECT_FALSE(packet.data.empty());
}

TEST(Demuxer, TimestampsArePtsInTheStreamTimeBase) {
    Demuxer demuxer(stream("h264_main_bframes.mp4"));
    std::vector<Packet> packets = read_all_packets(demuxer);
    ASSERT_EQ(packets.size(), 20u);
    // B-frames: presentation order differs from file order, and one tick is 1/25 s.
    AVRational tb = demuxer.description().time_base;
    std::vector<uint64_t> sorted;
    for (const Packet& p : packets) sorted.push_back(p.timestamp);
    // Decode timestamps would rise from packet to packet, so an unsorted list shows that these are
    // presentation times.
    EXPECT_FALSE(std::is_sorted(sorted.begin(), sorted.end()));
    std::sort(sorted.begin(), sorted.end());
    // After sorting, the first two entries are neighbouring pictures. Their distance is scaled by
    // the time base, so the check holds for any tick length: 512 ticks of 1/12800 s, say, are 0.04
    // s.
    EXPECT_NEAR((sorted[1] - sorted[0]) * av_q2d(tb), 0.04, 1e-9);
}

TEST(Demuxer, WithoutTimestampsPacketsAreNumbered) {
    Demuxer demuxer(stream("mjpeg_size_change_160x120_to_320x240.mjpeg"));
    std::vector<Packet> packets = read_all_packets(demuxer);
    ASSERT_EQ(packets.size(), 6u);
    for (size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(packets[i].timestamp, i);
}

TEST(Demuxer, AFileImageInMemoryReadsLikeTheFile) {
    std::vector<uint8_t> bytes = file_bytes(stream("mpeg4_bframes_gop8.mp4"));
    // Only a pointer and a size are passed, so bytes is declared first and outlives from_memory.
    Demuxer from_memory(bytes.data(), bytes.size(), "clip");
    Demuxer from_file(stream("mpeg4_bframes_gop8.mp4"));
    EXPECT_EQ(from_memory.description().codec_private, from_file.description().codec_private);
    std::vector<Packet> a = read_all_packets(from_memory);
    std::vector<Packet> b = read_all_packets(from_file);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].data, b[i].data);
        EXPECT_EQ(a[i].timestamp, b[i].timestamp);
    }
}

TEST(Demuxer, SeekLandsOnAStartPointAndAvccStreamsGetTheirParameterSetsAgain) {
    Demuxer demuxer(stream("h264_gop8_bframes.mp4"));
    std::vector<Packet> all = read_all_packets(demuxer);
    demuxer.seek(0.5);  // the IDR every 8 pictures: 0.32 s is the one before
    Packet packet;
    ASSERT_TRUE(demuxer.read_packet(packet));
    EXPECT_TRUE(packet.keyframe);
    // The first packet is a key frame too, so this rules out a seek that merely went back to the
    // start.
    EXPECT_NE(packet.timestamp, all[0].timestamp);
    const std::vector<uint8_t>& sps = demuxer.description().codec_private;
    // Looks for the first eight bytes of the parameter sets anywhere in the packet, since other
    // NAL units may stand in front of them.
    EXPECT_NE(std::search(packet.data.begin(), packet.data.end(), sps.begin(), sps.begin() + 8),
              packet.data.end())
        << "the filter puts SPS/PPS in front of the first IDR after a seek";
}

TEST(Demuxer, ErrorsAreOneLineAndNameTheFile) {
    const std::pair<std::string, const char*> cases[] = {
        {own("missing.mp4"), "cannot open"},
        {own("audio_only.wav"), "no video stream"},
        {own("make_fixtures.sh"), "cannot open"},
    };
    for (const auto& [path, message] : cases) {
        // Only HostError is caught; an exception of another type leaves the test body and fails
        // the test. ADD_FAILURE covers a constructor that does not throw, and lets the remaining
        // cases run.
        try {
            Demuxer demuxer(path);
            ADD_FAILURE() << path << " opened";
        } catch (const HostError& error) {
            std::string text = error.what();
            EXPECT_NE(text.find(message), std::string::npos) << text;
            EXPECT_NE(text.find(path), std::string::npos) << text;
            EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace zorbit::host
