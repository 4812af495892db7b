// unescape_nal_payload into a destination of exactly the source's size, against a plain walk.
#include <cstdint>
#include <cstring>
#include <memory>

#include "exact_copy.h"
#include "h264/annexb.h"

using zorbit::fuzz::ExactCopy;
using zorbit::fuzz::require;

namespace {

// 00 00 03 collapses to 00 00 only with one more byte behind the 03.
uint32_t unescape_by_hand(const uint8_t* src, uint32_t length, uint8_t* dst) {
    uint32_t written = 0;
    for (uint32_t k = 0; k < length;) {
        if (k + 3 < length && src[k] == 0 && src[k + 1] == 0 && src[k + 2] == 3) {
            dst[written++] = 0;
            dst[written++] = 0;
            k += 3;
        } else {
            dst[written++] = src[k++];
        }
    }
    return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const ExactCopy input(data, size);
    const uint32_t length = input.size();
    std::unique_ptr<uint8_t[]> out(length == 0 ? nullptr : new uint8_t[length]);
    std::unique_ptr<uint8_t[]> expected(length == 0 ? nullptr : new uint8_t[length]);
    const uint32_t written = zorbit::h264::unescape_nal_payload(input.data(), length, out.get());
    require(written <= length);
    require(written == unescape_by_hand(input.data(), length, expected.get()));
    require(written == 0 || std::memcmp(out.get(), expected.get(), written) == 0);
    return 0;
}
