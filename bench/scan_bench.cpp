// SPDX-License-Identifier: BSD-2-Clause
// Start-code scanning speed over a 1080p H.264 Annex B stream, against memchr over the same bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "h264/annexb.h"
#include "h264/sps.h"

namespace {

using Clock = std::chrono::steady_clock;

// An odd number of rounds gives the median a single middle element: index 7 / 2 = 3 of the sorted
// rates.
constexpr int kRounds = 7;
constexpr double kSecondsPerRound = 0.2;
constexpr double kGoalGigabytesPerSecond = 4.0;

// Keeps results alive so the compiler cannot drop the work.
volatile uint64_t sink;

// The median over rounds of bytes per second, each round repeating `scan` for a while.
template <class Scan>
double gigabytes_per_second(size_t bytes, Scan scan) {
    std::vector<double> rates;
    for (int round = 0; round < kRounds; ++round) {
        uint64_t repeats = 0;
        const Clock::time_point start = Clock::now();
        double seconds = 0;
        // The scan runs at least once, even if it takes longer than a whole round, so repeats is
        // never 0. The time is read after each scan, and the rate uses the time really spent
        // instead of the nominal 0.2 s.
        do {
            sink = scan();
            ++repeats;
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        } while (seconds < kSecondsPerRound);
        rates.push_back(double(bytes) * double(repeats) / seconds / 1e9);
    }
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

// next_start_code gets the rest of the stream and returns a distance from where it started, with 0
// meaning that nothing was found. Adding the distance to position starts the next search behind
// the current find, so the walk moves forward on every turn.
uint64_t walk_start_codes(const uint8_t* data, uint32_t length) {
    uint64_t found = 0;
    uint32_t position = 0;
    for (;;) {
        const uint32_t step = zorbit::h264::next_start_code(data + position, length - position);
        if (step == 0) return found;
        position += step;
        ++found;
    }
}

// Every 01 byte, the candidates a start-code search looks behind.
uint64_t walk_memchr(const uint8_t* data, size_t length) {
    uint64_t found = 0;
    const uint8_t* end = data + length;
    // The ++p steps over the byte just found, as memchr would otherwise return it again. If that
    // was the last byte, p equals end and a search over zero bytes returns null, which ends the
    // loop.
    for (const uint8_t* p = data;
         (p = static_cast<const uint8_t*>(std::memchr(p, 0x01, size_t(end - p)))) != nullptr; ++p)
        ++found;
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scan_bench STREAM_WITHOUT_SPS.h264\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    // An unreadable file gives an empty vector, which the size check below catches along with
    // streams too short to measure.
    const std::vector<uint8_t> stream{std::istreambuf_iterator<char>(file), {}};
    if (stream.size() < 16) {
        std::fprintf(stderr, "scan_bench: cannot read %s\n", argv[1]);
        return 1;
    }
    const uint8_t* data = stream.data();
    const uint32_t length = uint32_t(stream.size());

    // The stream comes without its SPS, so the SPS search reads every byte.
    if (zorbit::h264::find_sps_picture_size(data, length)) {
        std::fprintf(stderr, "scan_bench: %s holds an SPS; the search would stop early\n", argv[1]);
        return 1;
    }

    const double start_codes =
        gigabytes_per_second(length, [&] { return walk_start_codes(data, length); });
    // Turning has_value() into a number gives the timing loop something to store in sink, so the
    // search cannot be optimised away.
    const double sps_search = gigabytes_per_second(length, [&] {
        return uint64_t(zorbit::h264::find_sps_picture_size(data, length).has_value());
    });
    const double memchr_walk =
        gigabytes_per_second(length, [&] { return walk_memchr(data, length); });

    std::printf(
        "| scan over %.1f MB of 1080p H.264 Annex B (%llu start codes, SPS removed) | GB/s | goal "
        "| met |\n",
        double(length) / 1e6, (unsigned long long)walk_start_codes(data, length) + 1);
    std::printf("|---|---:|---:|---|\n");
    std::printf("| `next_start_code`, walking every start code | %.2f | %.1f | %s |\n", start_codes,
                kGoalGigabytesPerSecond, start_codes >= kGoalGigabytesPerSecond ? "yes" : "no");
    std::printf(
        "| `find_sps_picture_size` over the whole stream (finds none) | %.2f | %.1f | %s |\n",
        sps_search, kGoalGigabytesPerSecond, sps_search >= kGoalGigabytesPerSecond ? "yes" : "no");
    // This row has no goal: memchr serves only as a reference for how fast the same bytes can be
    // searched on this machine.
    std::printf("| `memchr`, walking every 01 byte | %.2f | | |\n", memchr_walk);
    return 0;
}
