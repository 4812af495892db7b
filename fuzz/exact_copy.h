// Fuzz input copied into a heap block of exactly its size, so any read past the end is caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// The first 00 00 01 xx with at least one byte behind it whose xx passes
// `value_matches`, found the plain way, as the MPEG-4 searches must find it.
template <typename ValueMatches>
const uint8_t* first_mpeg4_start_code(const ExactCopy& input, ValueMatches value_matches) {
    const uint8_t* begin = input.data();
    for (uint32_t i = 0; input.size() > 4 && i < input.size() - 4; ++i) {
        const uint8_t* p = begin + i;
        if (p[0] == 0 && p[1] == 0 && p[2] == 1 && value_matches(p[3])) return p;
    }
    return nullptr;
}

// A broken property: abort so that libFuzzer records the input.
inline void require(bool property) {
    if (!property) std::abort();
}

}  // namespace zorbit::fuzz
