// A per-picture MD5 list: one line per picture with its index, timestamp and MD5.
#pragma once

#include <cstdint>
#include <ostream>

#include "host/picture.h"

namespace zorbit::host {

class Md5List {
  public:
    explicit Md5List(std::ostream& out) : out_(out) {}

    // Writes "INDEX TIMESTAMP MD5", the index counting from 0.
    void add(const Picture& picture);

  private:
    std::ostream& out_;
    uint64_t index_ = 0;
};

}  // namespace zorbit::host
