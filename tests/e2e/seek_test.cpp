// SPDX-License-Identifier: BSD-2-Clause
// A seek as a player makes it: reset in the middle of a clip with B-frames, then packets from a
// non-key packet on.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/clips.h"
#include "tests/e2e/deliveries.h"

namespace zorbit::e2e {
namespace {

struct SeekCase {
    const char* name;
    const char* file;
    // Whether the plug-in holds packets back after a reset until a start point (H.264,
    // MPEG-4 Visual, HEVC, AV1, VP9, VP8); the other codecs decode from the very next packet.
    bool gated;
    // Decoding stops after key packet `stop_key` plus `stop_offset` packets, and resumes at
    // key packet `resume_key` plus `resume_offset`, which must not be a key packet.
    size_t stop_key, stop_offset, resume_key, resume_offset;
};

const SeekCase kSeeks[] = {
    {"H264Forward", "h264_gop8_bframes.mp4", true, 1, 3, 1, 5},
    {"H264Backward", "h264_gop8_bframes.mp4", true, 2, 3, 1, 2},
    {"Mpeg4Forward", "mpeg4_bframes_gop8.mp4", true, 1, 3, 1, 5},
    {"Mpeg4Backward", "mpeg4_bframes_gop8.mp4", true, 2, 3, 1, 2},
    {"Mpeg2Forward", "mpeg2_bframes_gop8.mpg", false, 1, 3, 1, 5},
    {"Mpeg2Backward", "mpeg2_bframes_gop8.mpg", false, 2, 3, 1, 2},
    {"HevcForward", "hevc_main_bframes_hvc1.mp4", true, 0, 3, 0, 5},
    {"HevcAnnexBForward", "hevc_main_bframes.hevc", true, 0, 3, 0, 5},
    {"Av1Forward", "av1_8bit.mp4", true, 0, 3, 0, 5},
    {"Vp9Forward", "vp9_profile0_superframes.webm", true, 0, 3, 0, 5},
    {"Vp8Forward", "vp8.webm", true, 0, 3, 0, 5},
};

std::vector<Packet> slice(const std::vector<Packet>& packets, size_t begin, size_t end) {
    return {packets.begin() + begin, packets.begin() + end};
}

void PrintTo(const SeekCase& c, std::ostream* out) {
    *out << c.name;
}

class Seek : public ::testing::TestWithParam<SeekCase> {};

TEST_P(Seek, RecoversAtTheNextStartPointWithNothingFromBeforeTheReset) {
    const SeekCase& c = GetParam();
    const Clip& clip = e2e::clip(c.file);
    const std::vector<size_t> keys = key_packets(clip);
    ASSERT_GT(keys.size(), std::max(c.stop_key, c.resume_key) + 1);
    const size_t stop = keys[c.stop_key] + c.stop_offset;
    const size_t resume = keys[c.resume_key] + c.resume_offset;
    ASSERT_FALSE(clip.packets[resume].keyframe);
    ASSERT_LT(resume, keys[c.resume_key + 1]);

    PluginSession session(loaded_plugin(), clip.description, {}, kKeepDeliveries);
    decode_all(session, slice(clip.packets, 0, stop));
    const size_t delivered_before = session.deliveries().size();
    session.reset();

    size_t start = resume;
    if (c.gated) {
        while (start < clip.packets.size() && !session.is_start_point(clip.packets[start])) ++start;
        EXPECT_EQ(start, keys[c.resume_key + 1]) << "the next start point is the next key frame";
    }
    for (size_t i = resume; i < clip.packets.size(); ++i) {
        int pictures = session.decode(clip.packets[i], i);
        if (i < start) {
            EXPECT_EQ(pictures, 0) << "packet " << i << " before the start point";
        }
    }

    // libavcodec with the same history, flushed at the reset; the start gate gives it only
    // the packets from the start point on.
    ExpectedDeliveries expected(clip.description, start_points_of(session));
    expected.packets(clip.packets, 0, stop);
    expected.reset();
    expected.packets(clip.packets, resume, clip.packets.size());
    ASSERT_TRUE(session.format().has_value());
    expect_same_deliveries(session.deliveries(), expected.deliveries());

    if (c.gated) {
        // At a start point a flushed decoder and a fresh one agree: nothing before it counts.
        Oracle oracle(clip.description);
        for (size_t i = 0; i < stop; ++i) oracle.decode(clip.packets[i]);
        oracle.flush();
        PicturesPerPacket fresh =
            reference_decode(clip.description, slice(clip.packets, start, clip.packets.size()));
        for (size_t i = 0; i < fresh.size(); ++i) {
            const std::vector<Picture> after = oracle.decode(clip.packets[start + i]);
            ASSERT_EQ(fresh[i].size(), after.size()) << "packet " << start + i;
            for (size_t k = 0; k < fresh[i].size(); ++k)
                EXPECT_EQ(fresh[i][k].md5(), after[k].md5()) << "packet " << start + i;
        }
    }

    ASSERT_GT(session.deliveries().size(), delivered_before) << "nothing decoded after the seek";
    for (size_t i = delivered_before; i < session.deliveries().size(); ++i) {
        EXPECT_GE(session.deliveries()[i].picture.timestamp, packet_timestamp(start))
            << "picture " << i << " carries a timestamp from before the start point";
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, Seek, ::testing::ValuesIn(kSeeks),
                         [](const ::testing::TestParamInfo<SeekCase>& info) {
                             return std::string(info.param.name);
                         });

size_t count(const PicturesPerPacket& pictures) {
    size_t total = 0;
    for (const std::vector<Picture>& packet : pictures) total += packet.size();
    return total;
}

// MP4 and Matroska keep AV1's sequence header in av1C, and a key frame's temporal unit need
// not repeat it. The flush at a reset makes the decoder forget the header, so the plug-in
// gives it av1C's copy again: after the seek come the pictures of a decoder that starts at
// that key frame knowing the header.
TEST(Av1SeekToAKeyFrameWithoutSequenceHeader, GivesThePicturesOfADecoderStartedThere) {
    const Clip& clip = e2e::clip("av1_8bit.mp4");
    const std::vector<size_t> keys = key_packets(clip);
    ASSERT_EQ(keys.size(), 2u);
    // libaom opens every key temporal unit with the sequence header OBU (type 1, a size
    // field, a size below 128). Only the first keeps it here.
    std::vector<Packet> packets = clip.packets;
    std::vector<uint8_t>& key = packets[keys[1]].data;
    ASSERT_GE(key.size(), 2u);
    ASSERT_EQ(key[0], 0x0A);
    ASSERT_LT(key[1], 0x80);
    key.erase(key.begin(), key.begin() + 2 + key[1]);
    const size_t stop = keys[0] + 3;
    const size_t resume = keys[0] + 5;
    const size_t start = keys[1];
    const size_t end = packets.size();

    PluginSession session(loaded_plugin(), clip.description, {}, kKeepDeliveries);
    decode_all(session, slice(packets, 0, stop));
    session.reset();
    for (size_t i = resume; i < end; ++i) {
        const bool passes = session.is_start_point(packets[i]);
        EXPECT_EQ(passes, i == start) << "packet " << i;
        session.decode(packets[i], i);
    }

    // libavcodec does not take the sequence header from av1C, fresh or flushed.
    Oracle flushed(clip.description);
    for (size_t i = 0; i < stop; ++i) flushed.decode(packets[i]);
    flushed.flush();
    PicturesPerPacket after_flush;
    for (size_t i = start; i < end; ++i) after_flush.push_back(flushed.decode(packets[i]));
    EXPECT_EQ(count(after_flush), 0u);
    EXPECT_EQ(count(reference_decode(clip.description, slice(packets, start, end))), 0u);

    // The oracle: a fresh libavcodec given av1C and the key temporal unit with its header.
    const PicturesPerPacket fresh =
        reference_decode(clip.description, slice(clip.packets, start, end));
    ASSERT_GT(count(fresh), 0u);
    ExpectedDeliveries before_seek(clip.description, start_points_of(session));
    before_seek.packets(packets, 0, stop);
    ExpectedDeliveries started_there(clip.description, start_points_of(session));
    started_there.packets(clip.packets, start, end);
    Deliveries expected = before_seek.deliveries();
    expected.insert(expected.end(), started_there.deliveries().begin(),
                    started_there.deliveries().end());
    expect_same_deliveries(session.deliveries(), expected);
}

}  // namespace
}  // namespace zorbit::e2e
