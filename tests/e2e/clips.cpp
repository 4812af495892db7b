// SPDX-License-Identifier: BSD-2-Clause
// Loading and caching the fixture clips, and reference-decoding them.
#include "tests/e2e/clips.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace zorbit::e2e {

// Packet 0 gets 1000 and packet 3 gets 1120. The gap of 40 leaves room for extra packets stamped
// one later, such as the duplicates in the corruption tests, without meeting the next packet's
// value.
uint64_t packet_timestamp(size_t index) {
    return 1000 + 40 * uint64_t(index);
}

const std::vector<std::string>& clip_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> found;
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(ZORBIT_FIXTURE_DIR) + "/streams")) {
            if (entry.is_regular_file()) found.push_back(entry.path().filename().string());
        }
        // Directory iteration comes in no specified order; sorting keeps the order of the test
        // parameters stable between runs and machines.
        std::sort(found.begin(), found.end());
        return found;
    }();
    return names;
}

std::vector<Picture> Oracle::decode(const Packet& packet) {
    std::vector<Picture> pictures = decoder_.decode(packet);
    // The size is fixed only after a packet has yielded pictures, so that first batch comes back
    // unscaled. Later size changes in the stream don't move it.
    if (!sized_ && !pictures.empty()) {
        decoder_.set_output_size(pictures.front().width, pictures.front().height);
        sized_ = true;
    }
    return pictures;
}

PicturesPerPacket reference_decode(const StreamDescription& description,
                                   const std::vector<Packet>& packets) {
    Oracle decoder(description);
    PicturesPerPacket pictures;
    pictures.reserve(packets.size());
    // A packet without pictures still adds an empty list, so entry i belongs to packets[i].
    // Nothing is drained here: pictures the decoder still holds after the last packet are absent.
    for (const Packet& packet : packets) pictures.push_back(decoder.decode(packet));
    return pictures;
}

const Clip& clip(std::string_view name) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Clip>> clips;
    std::lock_guard<std::mutex> lock(mutex);
    // Damaged and seeked streams make libavcodec complain by design; the tests say what matters.
    av_log_set_level(AV_LOG_QUIET);
    std::unique_ptr<Clip>& slot = clips[std::string(name)];
    if (!slot) {
        auto loaded = std::make_unique<Clip>();
        loaded->name = name;
        host::Demuxer demuxer(std::string(ZORBIT_FIXTURE_DIR) + "/streams/" + loaded->name);
        demuxer.name_for(host::decodes_of(loaded_plugin()));
        loaded->description = demuxer.description();
        loaded->packets = host::read_all_packets(demuxer);
        for (size_t i = 0; i < loaded->packets.size(); ++i) {
            loaded->packets[i].timestamp = packet_timestamp(i);
        }
        slot = std::move(loaded);
    }
    return *slot;
}

std::vector<size_t> key_packets(const Clip& clip) {
    std::vector<size_t> keys;
    for (size_t i = 0; i < clip.packets.size(); ++i) {
        if (clip.packets[i].keyframe) keys.push_back(i);
    }
    return keys;
}

}  // namespace zorbit::e2e
