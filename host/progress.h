// The progress line of zorbit-decode, drawn on a terminal only.
#pragma once

#include <chrono>
#include <cstdint>

namespace zorbit::host {

class Progress {
  public:
    // Draws on standard error only when it is a terminal and `wanted`.
    explicit Progress(bool wanted = true);
    ~Progress() { finish(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // `fraction` of the stream done, negative when unknown.
    void update(uint64_t pictures, double fraction);
    // Clears the line so that what follows starts clean.
    void finish();
    double elapsed_seconds() const;

  private:
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace zorbit::host
