// SPDX-License-Identifier: BSD-2-Clause
// Fuzz input copied into a heap block of exactly its size, so any read past the end is caught.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace zorbit::fuzz {

class ExactCopy {
  public:
    ExactCopy(const uint8_t* data, size_t size)
        : bytes_(size == 0 ? nullptr : new uint8_t[size]), size_(uint32_t(size)) {
        for (size_t i = 0; i < size; ++i) bytes_[i] = data[i];
    }
    const uint8_t* data() const { return bytes_.get(); }
    uint32_t size() const { return size_; }

  private:
    std::unique_ptr<uint8_t[]> bytes_;
    uint32_t size_;
};

// What must hold of a search for the first MPEG-4 start code 00 00 01 xx whose xx passes
// `value_matches` and behind which at least one more byte follows: `found` is the first
// occurrence of 00 00 01 (as std::search finds them) that has both, or null when none has.
template <typename ValueMatches>
bool is_first_mpeg4_start_code(const ExactCopy& input, const uint8_t* found,
                               ValueMatches value_matches) {
    static const uint8_t kPrefix[] = {0x00, 0x00, 0x01};
    const uint8_t* begin = input.data();
    const uint8_t* end = begin + input.size();
    for (const uint8_t* p = std::search(begin, end, std::begin(kPrefix), std::end(kPrefix));
         p != end; p = std::search(p + 1, end, std::begin(kPrefix), std::end(kPrefix))) {
        if (end - p > 4 && value_matches(p[3])) return p == found;
        if (p == found) return false;
    }
    return found == nullptr;
}

// A broken property: abort so that libFuzzer records the input.
inline void require(bool property) {
    if (!property) std::abort();
}

}  // namespace zorbit::fuzz
