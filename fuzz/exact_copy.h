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

// A broken property: abort so that libFuzzer records the input.
inline void require(bool property) {
    if (!property) std::abort();
}

}  // namespace zorbit::fuzz
