// SPDX-License-Identifier: BSD-2-Clause
// Every clip damaged in the middle (flipped bits, truncated, dropped, repeated and garbage
// packets), then intact again.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/clips.h"
#include "tests/e2e/deliveries.h"

namespace zorbit::e2e {
namespace {

enum class Damage { FlipBits, Truncate, Drop, Duplicate, Garbage };

struct DamageCase {
    const char* name;
    Damage damage;
    uint32_t seed;
};

const DamageCase kDamages[] = {
    {"FlippedBitsSeed1", Damage::FlipBits, 1},
    {"FlippedBitsSeed2", Damage::FlipBits, 2},
    {"FlippedBitsSeed3", Damage::FlipBits, 3},
    {"Truncated", Damage::Truncate, 0},
    {"Dropped", Damage::Drop, 0},
    {"Duplicated", Damage::Duplicate, 0},
    {"GarbageBetween", Damage::Garbage, 4},
};

// The first packet stays intact, so every codec is open and past its start gate; the damage
// covers the packets up to the middle and the rest is the clip as it was.
struct DamagedRun {
    std::vector<Packet> packets;
    size_t intact_from;     // position where the good packets come back
    size_t recovered_from;  // from here on the pictures are libavcodec's, bit for bit
};

DamagedRun damage(const Clip& clip, const DamageCase& c) {
    std::mt19937 random(c.seed);
    const size_t end = std::max<size_t>(2, clip.packets.size() / 2);
    DamagedRun run;
    run.packets.push_back(clip.packets[0]);
    for (size_t i = 1; i < end; ++i) {
        Packet packet = clip.packets[i];
        switch (c.damage) {
            case Damage::FlipBits:
                // About one bit in 512, at least one per packet.
                for (size_t n = 0; n < 1 + packet.data.size() / 64; ++n) {
                    packet.data[random() % packet.data.size()] ^= uint8_t(1u << (random() % 8));
                }
                run.packets.push_back(packet);
                break;
            case Damage::Truncate:
                packet.data.resize((packet.data.size() + 1) / 2);
                run.packets.push_back(packet);
                break;
            case Damage::Drop:
                if (i % 2 == 0) run.packets.push_back(packet);
                break;
            case Damage::Duplicate:
                run.packets.push_back(packet);
                packet.timestamp += 1;
                run.packets.push_back(packet);
                break;
            case Damage::Garbage: {
                run.packets.push_back(packet);
                Packet garbage;
                garbage.timestamp = packet.timestamp + 1;
                garbage.data.resize(16 + random() % 1500);
                for (uint8_t& byte : garbage.data) byte = uint8_t(random());
                // Every other one opens with a start code, to get past the parsers' first look.
                if (i % 2 == 0) garbage.data[0] = 0, garbage.data[1] = 0, garbage.data[2] = 1;
                run.packets.push_back(garbage);
                break;
            }
        }
    }
    run.intact_from = run.packets.size();
    // Pictures from the second key packet on no longer depend on damaged ones: the first
    // may still come with held pictures or open-GOP B-frames that refer back into the damage.
    run.recovered_from = SIZE_MAX;
    for (size_t i = end, keys = 0; i < clip.packets.size(); ++i) {
        if (clip.packets[i].keyframe && ++keys == 2) {
            run.recovered_from = run.intact_from + (i - end);
            break;
        }
    }
    run.packets.insert(run.packets.end(), clip.packets.begin() + end, clip.packets.end());
    return run;
}

struct Param {
    std::string clip;
    DamageCase damage;
};

void PrintTo(const Param& p, std::ostream* out) {
    *out << p.clip << ", " << p.damage.name;
}

class CorruptedStream : public ::testing::TestWithParam<Param> {};

TEST_P(CorruptedStream, DecodesOnWithLibavcodecsPicturesOnceGoodPacketsComeBack) {
    const Clip& clip = e2e::clip(GetParam().clip);
    // A DV frame is 120 KB, so its clips hold one: nothing lies between its start and end.
    if (clip.packets.size() < 2) GTEST_SKIP() << "a clip of one packet has no middle to damage";
    const DamagedRun run = damage(clip, GetParam().damage);

    PluginSession session(loaded_plugin(), clip.description, {}, kKeepDeliveries);
    for (size_t i = 0; i < run.packets.size(); ++i) {
        session.decode(run.packets[i], i);
        EXPECT_EQ(session.last_decode_result(), run.packets[i].data.size());
    }
    EXPECT_EQ(session.violations(), std::vector<std::string>());

    // libavcodec fed the same damaged packets gives a picture for the same packets, so the
    // timestamps follow the rule through the damage. Pixels agree once the damage is out of
    // reach: before that, what a decoder leaves of a broken picture depends on its buffers.
    ExpectedDeliveries expecting(clip.description, start_points_of(session));
    expecting.packets(run.packets);
    const Deliveries& expected = expecting.deliveries();
    // Some damage leaves a decoder with no picture at all (FFmpeg 9's HEVC decoder on a
    // truncated Main 10 clip): then the plug-in must deliver none either.
    if (expected.empty()) {
        EXPECT_TRUE(session.deliveries().empty());
        return;
    }
    ASSERT_EQ(session.format_announcements(), 1);
    ASSERT_FALSE(session.deliveries().empty());
    // Some decoders give nothing more after damage, whatever follows (libdav1d, once it
    // has failed on a damaged AV1 frame): only where libavcodec's own decode goes on must
    // the plug-in's.
    if (!expected.empty() && expected.back().packet >= run.intact_from) {
        EXPECT_GE(session.deliveries().back().packet, run.intact_from)
            << "no picture once the good packets came back";
    }
    expect_same_deliveries(session.deliveries(), expected, run.recovered_from);
}

std::vector<Param> all_params() {
    std::vector<Param> params;
    for (const std::string& name : clip_names()) {
        for (const DamageCase& damage : kDamages) params.push_back({name, damage});
    }
    return params;
}

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
    std::string name = info.param.clip + "_" + info.param.damage.name;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Clips, CorruptedStream, ::testing::ValuesIn(all_params()), param_name);

}  // namespace
}  // namespace zorbit::e2e
