// SPDX-License-Identifier: BSD-2-Clause
// The whole-sequence comparison behind --verify.
#include "host/library/verifier.h"

namespace zorbit::host {
namespace {

// Enough positions to see a pattern; the counts say the rest.
constexpr uint64_t kPositionsListed = 8;

std::string position_text(uint64_t picture, uint64_t packet_index) {
    return "picture " + std::to_string(picture) + " (packet " + std::to_string(packet_index) + ")";
}

}  // namespace

void Verifier::check(const Packet& packet, const Picture* delivered, uint64_t packet_index) {
    std::vector<Picture> pictures = reference_.decode(packet);
    if (!sized_ && !pictures.empty()) {
        // The plug-in announces the first picture's size and delivers every picture at it.
        reference_.set_output_size(pictures.front().width, pictures.front().height);
        sized_ = true;
    }
    // The plug-in delivers one picture per packet: a packet's others come with the next ones.
    for (Picture& picture : pictures) queued_.push_back(std::move(picture));
    compare_next(delivered, packet_index);
}

void Verifier::check_refused(const Picture* delivered, uint64_t packet_index) {
    if (delivered != nullptr) compare(nullptr, delivered, packet_index);
}

void Verifier::check_drained(const Picture* delivered, uint64_t timestamp, uint64_t packet_index) {
    if (queued_.empty()) {
        std::optional<Picture> expected = reference_.drain_one(timestamp);
        if (expected) queued_.push_back(std::move(*expected));
    }
    if (queued_.empty() && delivered == nullptr) {  // both sides have ended
        give_up_early();
        return;
    }
    compare_next(delivered, packet_index);
}

void Verifier::reset() {
    give_up_early();  // the reference's flush drops what would have matched them
    reference_.flush();
    queued_.clear();
}

void Verifier::compare_next(const Picture* delivered, uint64_t packet_index) {
    match_early();
    if (queued_.empty()) {
        // libavcodec may give it with a later packet: its delay after damage (a stream whose
        // SPS lost its reorder depth) is its own guess, which the plug-in's decoder may make
        // otherwise.
        if (delivered != nullptr) early_.push_back({*delivered, packet_index});
        // No decoder holds more pictures back than that; past it, a stream libavcodec gives
        // nothing for would keep every picture in memory.
        if (early_.size() > kMostEarly) {
            compare(nullptr, &early_.front().picture, early_.front().packet_index);
            early_.pop_front();
        }
        return;
    }
    compare(&queued_.front(), delivered, packet_index);
    queued_.pop_front();
}

void Verifier::match_early() {
    while (!early_.empty() && !queued_.empty()) {
        const Early& early = early_.front();
        if (early.picture == queued_.front()) {
            compare(&queued_.front(), &early.picture, early.packet_index);
            queued_.pop_front();
        } else {
            compare(nullptr, &early.picture, early.packet_index);
        }
        early_.pop_front();
    }
}

void Verifier::give_up_early() {
    for (const Early& early : early_) compare(nullptr, &early.picture, early.packet_index);
    early_.clear();
}

void Verifier::note_missing(Missing& side, const std::string& position) {
    if (side.count < kPositionsListed) side.positions += (side.count == 0 ? "" : ", ") + position;
    ++side.count;
}

std::string Verifier::missing_summary() const {
    std::string summary;
    const auto add = [&](const Missing& side, const char* what) {
        if (side.count == 0) return;
        if (!summary.empty()) summary += "; ";
        summary += std::to_string(side.count) + " " + what + ": " + side.positions;
        if (side.count > kPositionsListed) summary += ", ...";
    };
    add(missing_from_plugin_, "missing from the plug-in");
    add(missing_from_libavcodec_, "missing from libavcodec");
    return summary;
}

void Verifier::compare(const Picture* expected, const Picture* delivered, uint64_t packet_index) {
    const std::string position = position_text(compared_++, packet_index);
    std::string difference;
    if (delivered == nullptr) {
        difference = "libavcodec gave a picture the plug-in did not deliver";
        note_missing(missing_from_plugin_, position);
    } else if (expected == nullptr) {
        difference = "the plug-in delivered a picture libavcodec did not give";
        note_missing(missing_from_libavcodec_, position);
    } else if (!(*expected == *delivered)) {
        const Picture& e = *expected;
        difference = e.width != delivered->width || e.height != delivered->height
                         ? "size " + std::to_string(delivered->width) + "x" +
                               std::to_string(delivered->height) + ", libavcodec " +
                               std::to_string(e.width) + "x" + std::to_string(e.height)
                         : "md5 " + delivered->md5() + ", libavcodec " + e.md5();
    } else {
        ++identical_;
        return;
    }
    if (first_difference_.empty()) first_difference_ = position + ": " + difference;
}

}  // namespace zorbit::host
