// SPDX-License-Identifier: BSD-2-Clause
// Picture timing SEI found in HEVC packets, made by hand and read from real clips.
#include "host/input/hevc_timing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/input/demuxer.h"

namespace zorbit::host {
namespace {

using Bytes = std::vector<uint8_t>;

// NAL unit headers (type << 1, then layer 0 and temporal id 1).
const Bytes kSlice = {0x02, 0x01, 0xAF, 0x10};         // TRAIL_R, a slice's first bytes
const Bytes kParameterSet = {0x40, 0x01, 0x0C, 0x80};  // VPS
// Prefix SEI: user data (type 5, 18 bytes, 00 00 03 inside, the 03 taken out when read; its
// bytes hold 01 that must not read as a type), then the trailing bits.
const Bytes kUserDataSei = {0x4E, 0x01, 0x05, 0x12, 0x01, 0x00, 0x00, 0x03, 0x01, 0x01, 0x01, 0x01,
                            0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x80};
// Prefix SEI: a picture timing message (type 1, 2 bytes) after a recovery point (type 6).
const Bytes kTimingSei = {0x4E, 0x01, 0x06, 0x01, 0x80, 0x01, 0x02, 0x10, 0x00, 0x80};
// A suffix SEI (type 40) with the same bytes: not where picture timing goes.
const Bytes kSuffixTimingSei = {0x50, 0x01, 0x01, 0x02, 0x10, 0x00, 0x80};

Bytes annex_b(const std::vector<Bytes>& units) {
    Bytes out;
    for (const Bytes& unit : units) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

Bytes length_prefixed(const std::vector<Bytes>& units, int length_size) {
    Bytes out;
    for (const Bytes& unit : units) {
        for (int i = length_size - 1; i >= 0; --i) out.push_back(uint8_t(unit.size() >> (8 * i)));
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

TEST(HevcTiming, FindsPictureTimingInPrefixSeiInEitherLayout) {
    struct Case {
        const char* name;
        std::vector<Bytes> units;
        bool picture, timing;
    };
    const Case cases[] = {
        {"slice alone", {kSlice}, true, false},
        {"parameter sets alone", {kParameterSet}, false, false},
        {"user data SEI", {kParameterSet, kUserDataSei, kSlice}, true, false},
        {"timing SEI after another message", {kUserDataSei, kTimingSei, kSlice}, true, true},
        {"timing in a suffix SEI", {kSlice, kSuffixTimingSei}, true, false},
        {"timing SEI, no slice", {kTimingSei}, false, true},
    };
    for (const Case& c : cases) {
        for (int length_size : {0, 1, 2, 4}) {
            SCOPED_TRACE(std::string(c.name) + ", length size " + std::to_string(length_size));
            Bytes packet =
                length_size == 0 ? annex_b(c.units) : length_prefixed(c.units, length_size);
            HevcPacketTiming timing = read_hevc_timing(packet.data(), packet.size(), length_size);
            EXPECT_EQ(timing.has_picture, c.picture);
            EXPECT_EQ(timing.has_picture_timing, c.timing);
        }
    }
    // A length past the end stops the reading before the unit it would cover.
    Bytes cut = length_prefixed({kTimingSei}, 4);
    cut[3] += 1;
    EXPECT_FALSE(read_hevc_timing(cut.data(), cut.size(), 4).has_picture_timing);
    // An SEI cut in the middle of a message finds nothing, and reads nothing past its end.
    Bytes short_sei = annex_b({{0x4E, 0x01, 0x05, 0x40, 0x01}});
    EXPECT_FALSE(read_hevc_timing(short_sei.data(), short_sei.size(), 0).has_picture_timing);
}

TEST(HevcTiming, LengthSizeFromHvccOrNoneForStartCodes) {
    Bytes hvcc(23, 0);
    hvcc[0] = 1;  // configurationVersion
    hvcc[21] = 0xFC | 1;
    EXPECT_EQ(hevc_length_size(hvcc), 2);
    hvcc[21] = 0xFC | 3;
    EXPECT_EQ(hevc_length_size(hvcc), 4);
    EXPECT_EQ(hevc_length_size(annex_b({kParameterSet})), 0);
    EXPECT_EQ(hevc_length_size({}), 0);
    EXPECT_EQ(hevc_length_size(Bytes(hvcc.begin(), hvcc.begin() + 10)), -1);
}

// The first packet with a picture, read as the Y4M header's watch reads it: field-coded x265
// sends picture timing SEI with its pictures, progressive x265 none, in MP4 and raw.
TEST(HevcTiming, RealClipsSayWhetherTheirPicturesCarryTiming) {
    struct Case {
        std::string path;
        bool timing;
    };
    const Case cases[] = {
        {std::string(HOST_FIXTURE_DIR) + "/hevc_fields_tff.mp4", true},
        {std::string(ZORBIT_FIXTURE_DIR) + "/streams/hevc_main_bframes_hvc1.mp4", false},
        {std::string(HOST_FIXTURE_DIR) + "/hevc_open_gop.hevc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Demuxer demuxer(c.path);
        const int length_size = hevc_length_size(demuxer.description().codec_private);
        ASSERT_GE(length_size, 0);
        Packet packet;
        HevcPacketTiming timing;
        while (!timing.has_picture && demuxer.read_packet(packet))
            timing = read_hevc_timing(packet.data.data(), packet.data.size(), length_size);
        EXPECT_TRUE(timing.has_picture);
        EXPECT_EQ(timing.has_picture_timing, c.timing);
    }
}

}  // namespace
}  // namespace zorbit::host
