// The one exception type of the reference host: a one-line message for the user.
#pragma once

#include <stdexcept>
#include <string>

namespace zorbit::host {

class HostError : public std::runtime_error {
  public:
    explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace zorbit::host
