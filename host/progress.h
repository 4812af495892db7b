// SPDX-License-Identifier: BSD-2-Clause
// The progress line of zorbit-decode, drawn on a terminal only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zorbit::host {

class Progress {
  public:
    // Draws on standard error only when it is a terminal and `wanted`; `name` is the input's,
    // as messages show it.
    explicit Progress(bool wanted = true, std::string name = "");
    ~Progress() { finish(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // `fraction` of the stream done, negative when unknown (no duration).
    void update(uint64_t pictures, double fraction);
    // Clears the line so that what follows starts clean.
    void finish();
    double elapsed_seconds() const;

  private:
    bool enabled_;
    std::string name_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace zorbit::host
