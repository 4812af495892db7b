// SPDX-License-Identifier: BSD-2-Clause
// The decode loop of zorbit-decode: every packet to the plug-in, the seek, and the drain.
#pragma once

#include <cstdint>
#include <optional>

#include "host/command_line.h"
#include "host/input/demuxer.h"
#include "host/library/picture.h"
#include "host/library/plugin_session.h"
#include "host/library/verifier.h"

namespace zorbit::host {

// What the decode loop counted, for the report.
struct Tally {
    uint64_t packets = 0;
    uint64_t packets_before_start = 0;  // dropped by the plug-in before its start gate opened
    uint64_t packets_decoded = 0;
    bool seek_pending = false;
    uint64_t seek_after_pictures = 0;
    double seek_seconds = 0.0;  // where the seek went, clamped to the duration
    bool stopped_by_count = false;
    uint64_t pictures_drained = 0;  // by empty packets after the last one
    bool drain_ended = false;       // an empty packet delivered nothing
    double seconds = 0.0;
};

// Empty packets after the last one bring out the pictures the decoder still holds, one
// each; a decoder holds no more than a few, so this many is never the bound that stops it.
constexpr int kMostDrainPackets = 16;

// Hands every packet to the plug-in, seeks once with --seek, stops early with --frames, and
// drains the plug-in at the end; with a verifier, `delivered` is filled by the picture callback.
Tally decode_all(const DecodeOptions& options, Demuxer& demuxer, PluginSession& session,
                 std::optional<Verifier>& verifier, std::optional<Picture>& delivered);

}  // namespace zorbit::host
