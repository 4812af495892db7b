// SPDX-License-Identifier: BSD-2-Clause
// unescape_nal_payload into a destination of exactly the source's size, checked by what must
// hold of its output and by a round trip through the escaping a writer does.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "exact_copy.h"
#include "h264/annexb.h"

using zorbit::fuzz::ExactCopy;
using zorbit::fuzz::require;

namespace {

constexpr uint8_t kEmulationPrevention = 0x03;

// The bytes other than 03, in order: taking out escapes leaves them as they were.
std::vector<uint8_t> without_03(const uint8_t* bytes, uint32_t length) {
    std::vector<uint8_t> kept;
    for (uint32_t i = 0; i < length; ++i)
        if (bytes[i] != kEmulationPrevention) kept.push_back(bytes[i]);
    return kept;
}

// The 03 bytes behind two zero bytes with at least one byte after them: the most that may go.
uint32_t escape_candidates(const uint8_t* bytes, uint32_t length) {
    uint32_t count = 0;
    for (uint32_t i = 2; i + 1 < length; ++i)
        count += bytes[i] == kEmulationPrevention && bytes[i - 1] == 0 && bytes[i - 2] == 0;
    return count;
}

// What an encoder writes: a 03 after every two zero bytes that a byte of 00 to 03 follows.
std::vector<uint8_t> escape(const uint8_t* payload, uint32_t length) {
    std::vector<uint8_t> escaped;
    int zeros = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (zeros == 2 && payload[i] <= kEmulationPrevention) {
            escaped.push_back(kEmulationPrevention);
            zeros = 0;
        }
        escaped.push_back(payload[i]);
        zeros = payload[i] == 0 ? zeros + 1 : 0;
    }
    return escaped;
}

uint32_t unescape(const ExactCopy& source, std::unique_ptr<uint8_t[]>& output) {
    output.reset(source.size() == 0 ? nullptr : new uint8_t[source.size()]);
    return zorbit::h264::unescape_nal_payload(source.data(), source.size(), output.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // Any bytes: nothing but escapes leaves them.
    const ExactCopy input(data, size);
    std::unique_ptr<uint8_t[]> out;
    const uint32_t written = unescape(input, out);
    require(written <= input.size());
    require(input.size() - written <= escape_candidates(input.data(), input.size()));
    require(without_03(out.get(), written) == without_03(input.data(), input.size()));

    // The input as a payload, escaped as a writer escapes it, comes back whole.
    const std::vector<uint8_t> escaped = escape(input.data(), input.size());
    const ExactCopy escaped_copy(escaped.data(), escaped.size());
    std::unique_ptr<uint8_t[]> payload;
    const uint32_t payload_length = unescape(escaped_copy, payload);
    require(payload_length == input.size());
    require(payload_length == 0 || std::memcmp(payload.get(), input.data(), payload_length) == 0);
    return 0;
}
