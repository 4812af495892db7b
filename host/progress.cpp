// SPDX-License-Identifier: BSD-2-Clause
// Draws the progress line at most ten times a second.
#include "host/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zorbit::host {
namespace {

constexpr int kBarWidth = 10;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// The terminal's width, so that the line never wraps (a wrapped line is not redrawn in place).
int terminal_width() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

std::string minutes_and_seconds(double seconds) {
    auto whole = static_cast<long long>(std::ceil(seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

// The line for these figures, at most `width` bytes: the name, the percentage and a bar, the
// pictures and their rate, and the time left, where the fraction is known.
std::string line(const std::string& name, uint64_t pictures, double fraction, double seconds,
                 int width) {
    char figures[96];
    double rate = seconds > 0 ? static_cast<double>(pictures) / seconds : 0.0;
    std::snprintf(figures, sizeof figures, "%llu pictures, %.0f/s",
                  static_cast<unsigned long long>(pictures), rate);
    std::string text;
    if (fraction >= 0) {
        double done = std::min(1.0, fraction);
        int filled = static_cast<int>(done * kBarWidth);
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3.0f%%", done * 100);
        text = std::string(percent) + " [" + std::string(filled, '#') +
               std::string(kBarWidth - filled, '.') + "] " + figures;
        // The rate so far, carried to the end: unknown until some of the stream is done.
        if (done > 0 && seconds > 0) {
            text += ", " + minutes_and_seconds(seconds * (1 - done) / done) + " left";
        }
    } else {
        text = figures;
    }
    // The name goes first and gives way when the line is too long.
    size_t room = width > 1 ? static_cast<size_t>(width - 1) : 0;
    if (!name.empty() && text.size() + 2 < room) {
        std::string shown = name;
        size_t most = room - text.size() - 2;
        if (shown.size() > most) shown = shown.substr(0, most > 3 ? most - 3 : 0) + "...";
        text = shown + ": " + text;
    }
    return text.substr(0, room);
}

}  // namespace

Progress::Progress(bool wanted, std::string name)
    : enabled_(wanted && isatty(STDERR_FILENO) != 0),
      name_(std::move(name)),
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
    std::string text = line(name_, pictures, fraction, elapsed_seconds(), terminal_width());
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
}

void Progress::finish() {
    if (drawn_) std::fprintf(stderr, "\r\033[K");
    drawn_ = false;
}

}  // namespace zorbit::host
