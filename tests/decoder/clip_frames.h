// SPDX-License-Identifier: BSD-2-Clause
// Every picture of a fixture clip as libavcodec itself decodes it, for the conversion tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/input/demuxer.h"
#include "host/library/av_owners.h"
#include "host/library/reference_decoder.h"

namespace zorbit::testing {

inline std::vector<host::FramePtr> decode_clip(const std::string& clip) {
    host::Demuxer demuxer(std::string(ZORBIT_FIXTURE_DIR) + "/streams/" + clip);
    host::ReferenceDecoder decoder(demuxer.description());
    std::vector<host::FramePtr> frames;
    const auto keep = [&frames](const AVFrame& frame) {
        frames.emplace_back(av_frame_clone(&frame));
        EXPECT_NE(frames.back(), nullptr);
    };
    host::Packet packet;
    while (demuxer.read_packet(packet)) decoder.decode_frames(packet, keep);
    decoder.drain_frames(keep);
    return frames;
}

}  // namespace zorbit::testing
