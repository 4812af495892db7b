// The per-packet comparison behind --verify.
#include "host/verifier.h"

namespace zorbit::host {

void Verifier::check(const Packet& packet, const Picture* delivered, uint64_t packet_index) {
    // The plug-in delivers at the size it announced; the reference is told that size.
    if (delivered != nullptr) reference_.set_output_size(delivered->width, delivered->height);
    std::vector<Picture> expected = reference_.decode(packet);
    if (delivered == nullptr) return;
    compare(expected.empty() ? nullptr : &expected.back(), delivered, packet_index);
}

// Each call takes at most one picture from the reference, so both drains advance in step; the
// timestamp is given to the picture taken.
void Verifier::check_drained(const Picture* delivered, uint64_t timestamp, uint64_t packet_index) {
    const std::optional<Picture> expected = reference_.drain_one(timestamp);
    if (delivered == nullptr && !expected) return;
    compare(expected ? &*expected : nullptr, delivered, packet_index);
}

void Verifier::compare(const Picture* expected, const Picture* delivered, uint64_t packet_index) {
    ++compared_;
    std::string difference;
    if (delivered == nullptr) {
        difference = "libavcodec's drain gave a picture the plug-in kept";
    } else if (expected == nullptr) {
        difference = "libavcodec gave no picture for it";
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
    if (first_difference_.empty()) {
        first_difference_ = "picture " + std::to_string(compared_ - 1) + " (packet " +
                            std::to_string(packet_index) + "): " + difference;
    }
}

}  // namespace zorbit::host
