// Draws the progress line at most ten times a second.
#include "host/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace zorbit::host {
namespace {

// Keeps one status line on standard error and rewrites it in place. The constructor decides once
// whether to draw. After that, update drops calls that come too soon after the last drawing, and
// finish erases the line and clears drawn_, so that a later update draws at once.
constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

Progress::Progress(bool wanted)
    : enabled_(wanted && isatty(STDERR_FILENO) != 0),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

double Progress::elapsed_seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::update(uint64_t pictures, double fraction) {
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_draw_ < kRedrawInterval) return;
    last_draw_ = now;
    drawn_ = true;
    double seconds = elapsed_seconds();
    double rate = seconds > 0 ? static_cast<double>(pictures) / seconds : 0.0;
    std::string bar;
    if (fraction >= 0) {
        // Capping at 1.0 keeps the count of dots from going negative. A fraction of 0.5 gives 15
        // marks and 15 dots.
        int filled = static_cast<int>(std::min(1.0, fraction) * kBarWidth);
        bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] ";
    }
    // The erase sequence after the text removes what a longer earlier line left behind.
    std::fprintf(stderr, "\r%s%llu pictures, %.0f pictures/s\033[K", bar.c_str(),
                 static_cast<unsigned long long>(pictures), rate);
    std::fflush(stderr);
}

void Progress::finish() {
    if (drawn_) std::fprintf(stderr, "\r\033[K");
    drawn_ = false;
}

}  // namespace zorbit::host
