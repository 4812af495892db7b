// SPDX-License-Identifier: BSD-2-Clause
// What RecordingHost keeps of each picture.
#include "tests/support/recording_host.h"

namespace zorbit::testing {

RecordingHost::RecordingHost()
    : host::CallbackHost(Options{.mode = Mode::Checking, .log_calls = true}) {
    set_picture_sink([this](const host::PictureView& picture, bool by_reference) {
        pictures.push_back({picture.timestamp, by_reference, host::md5_of(picture)});
    });
}

std::vector<uint64_t> RecordingHost::timestamps() const {
    std::vector<uint64_t> result;
    for (const DeliveredPicture& picture : pictures) result.push_back(picture.timestamp);
    return result;
}

// Entry i belongs to the same picture as entry i of timestamps().
std::vector<std::string> RecordingHost::md5s() const {
    std::vector<std::string> result;
    for (const DeliveredPicture& picture : pictures) result.push_back(picture.md5);
    return result;
}

}  // namespace zorbit::testing
