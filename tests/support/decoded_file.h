// SPDX-License-Identifier: BSD-2-Clause
// A file decoded as libavformat's users decode it, independently of the host's own pieces.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/library/av_owners.h"

namespace zorbit::testing {

// The file's video stream as libavformat gives it to its users.
struct OpenedFile {
    host::FormatContextPtr format;
    const AVStream* stream = nullptr;  // null when the file does not open or has no video
};

OpenedFile open_file(const std::string& path);

// The path of every clip in the fixtures' streams/, sorted.
std::vector<std::string> every_fixture_stream();

// Every packet of the stream through a decoder set up from the stream's codec parameters (tag
// and all) with one thread, then drained: `edit` may change each packet before it is sent,
// `picture` sees every picture. False when no decoder could be set up.
bool decode_every_picture(OpenedFile& file, const std::function<void(AVPacket&)>& edit,
                          const std::function<void(const AVFrame&)>& picture);

}  // namespace zorbit::testing
