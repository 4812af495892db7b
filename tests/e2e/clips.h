// SPDX-License-Identifier: BSD-2-Clause
// The fixture clips as the host reads them, with libavcodec's own decode of each, shared by the
// tests of a binary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/input/demuxer.h"
#include "host/library/picture.h"
#include "host/library/reference_decoder.h"
#include "tests/support/loaded_plugin.h"
#include "zorbit/codec_plugin.h"

namespace zorbit::e2e {

using host::Packet;
using host::Picture;
using host::StreamDescription;
using testing::loaded_plugin;

// Pictures libavcodec yields, one list per packet, in packet order.
using PicturesPerPacket = std::vector<std::vector<Picture>>;

struct Clip {
    std::string name;
    StreamDescription description;
    // Timestamps are rewritten to one distinct value per packet, so a picture stamped with
    // a neighbour's timestamp cannot pass by coincidence (some containers repeat or omit them).
    std::vector<Packet> packets;
};

// The timestamp given to packet `index` of a clip.
uint64_t packet_timestamp(size_t index);

// Every clip in the fixture directory, sorted by name.
const std::vector<std::string>& clip_names();

// Demuxed once per process; safe to call from several threads.
// Takes a view, not a const std::string&: a reference to a temporary name would make GCC 14
// suspect that the returned reference dangles.
const Clip& clip(std::string_view name);

// libavcodec driven as the plug-in drives it: from the first picture on, every picture comes
// at that picture's size, the one the plug-in announces.
class Oracle {
  public:
    explicit Oracle(const StreamDescription& description) : decoder_(description) {}
    std::vector<Picture> decode(const Packet& packet);
    // libavcodec's drain, one picture at a time, as the plug-in gives one per empty packet.
    std::optional<Picture> drain_one(uint64_t timestamp) { return decoder_.drain_one(timestamp); }
    void flush() { decoder_.flush(); }

  private:
    host::ReferenceDecoder decoder_;
    bool sized_ = false;
};

// A fresh Oracle fed `packets` in order.
PicturesPerPacket reference_decode(const StreamDescription& description,
                                   const std::vector<Packet>& packets);

// Indices of the packets the demuxer marks as key frames.
std::vector<size_t> key_packets(const Clip& clip);

}  // namespace zorbit::e2e
