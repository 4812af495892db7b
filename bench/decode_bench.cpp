// SPDX-License-Identifier: BSD-2-Clause
// The decode table: the loaded plug-in against the plain loop, stream by stream, interleaved
// rounds.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/plain_decoder.h"
#include "host/input/demuxer.h"
#include "host/library/host_error.h"
#include "host/library/plugin_library.h"
#include "host/library/plugin_session.h"

extern "C" {
#include <libavutil/log.h>
}

namespace zorbit::bench {

// The plug-in on the reference host's cheapest callbacks: planes made once per format, pictures
// counted, not copied.
class PluginHost {
  public:
    // Offers the same decode() and pictures() as PlainDecoder, which lets run_pass time either
    // side with the same template code.
    PluginHost(const CodecPlugin_t& plugin, const host::StreamDescription& description)
        : session_(plugin, description, {}, {.mode = host::CallbackHost::Mode::Counting}) {}
    void decode(const host::Packet& packet) { session_.decode(packet); }
    uint64_t pictures() const { return session_.pictures_delivered(); }
    // Becomes true only once a picture has been converted, so it says nothing useful before
    // packets have been decoded.
    bool converts() const { return session_.pictures_converted() > 0; }

  private:
    host::PluginSession session_;
};

// Callgrind collects only inside these calls (--toggle-collect=zorbit_bench_measured_*).
extern "C" __attribute__((noinline)) void zorbit_bench_measured_plugin_packets(
    PluginHost* host, const host::Packet* packets, size_t count) {
    for (size_t i = 0; i < count; ++i) host->decode(packets[i]);
}

// As with the plug-in's function above, extern "C" keeps the symbol unmangled and noinline keeps
// it a real call. Without both, the toggle pattern could not find the function by its name.
extern "C" __attribute__((noinline)) void zorbit_bench_measured_plain_packets(
    PlainDecoder* decoder, const host::Packet* packets, size_t count) {
    for (size_t i = 0; i < count; ++i) decoder->decode(packets[i]);
}

namespace {

using Clock = std::chrono::steady_clock;

// The file name is also the key for --only and for the lines of the instructions file, so renaming
// a clip affects both.
struct StreamCase {
    const char* file;
    const char* label;
    double goal = 0;  // 0: the goal of its delivery
};

constexpr StreamCase kStreams[] = {
    {"h264_high_1080p.mp4", "H.264 High 1920x1080, B-frames"},
    {"h264_main_720p.mp4", "H.264 Main 1280x720"},
    {"mpeg4_720p.mp4", "MPEG-4 Visual 1280x720, B-frames"},
    {"mpeg2_1080p.m2v", "MPEG-2 1920x1080, B-frames"},
    {"ffv1_480p.avi", "FFV1 640x480 (4:2:0)"},
    {"mjpeg420_720p.avi", "MJPEG 4:2:0 1280x720"},
    // The fast conversions: 4:2:2, full range or not, and 10-bit 4:2:0.
    {"mjpeg422_720p.avi", "MJPEG 4:2:2 1280x720", 1.7},
    {"mjpeg422_1080p.avi", "MJPEG 4:2:2 1920x1080", 1.7},
    {"huffyuv422_480p.avi", "HuffYUV 4:2:2 640x480"},
    {"huffyuv422_1080p.avi", "HuffYUV 4:2:2 1920x1080", 1.15},
    {"huffyuvrgb_480p.avi", "HuffYUV RGB 640x480"},
    {"hevc_main_1080p.mp4", "HEVC Main 1920x1080, B-frames"},
    {"hevc_main10_1080p.mp4", "HEVC Main 10 1920x1080, B-frames", 1.1},
    {"hevc_main10_2160p.mp4", "HEVC Main 10 3840x2160, B-frames", 1.1},
    {"av1_1080p.mp4", "AV1 8-bit 1920x1080"},
    {"av1_10bit_1080p.mp4", "AV1 10-bit 1920x1080", 1.2},
    {"vp9_1080p.webm", "VP9 profile 0 1920x1080"},
    {"vp9_profile2_1080p.webm", "VP9 profile 2 1920x1080", 1.2},
    // 10-bit 4:2:2.
    {"prores422hq_1080p.mov", "ProRes 422 HQ 1920x1080", 1.1},
    {"dnxhr_hqx_1080p.mov", "DNxHR HQX 1920x1080", 1.1},
    // 4:4:4 and 4:1:1.
    {"prores4444_1080p.mov", "ProRes 4444 1920x1080 (alpha)"},
    {"magicyuv444_1080p.avi", "MagicYUV 4:4:4 1920x1080", 1.12},
    {"h264_444_1080p.mp4", "H.264 High 4:4:4 1920x1080, B-frames"},
    {"dv_ntsc_480p.mov", "DV NTSC 720x480 (4:1:1)", 1.2},
    // RGB: bgr0 and gbrp.
    {"huffyuvrgb_1080p.avi", "HuffYUV RGB 1920x1080", 1.25},
    {"magicyuvrgb_1080p.avi", "MagicYUV RGB 1920x1080", 1.12},
    {"ffv1rgb_1080p.avi", "FFV1 RGB 1920x1080"},
};

// The clip whose conversion the plug-in does by table: measured against decoding alone too.
constexpr const char* kTableConvertedClip = "mjpeg420_720p.avi";

// Goals are compared with the plug-in's rate divided by the plain loop's. 0.99 therefore lets the
// plug-in be about one percent slower, while a stream goal of 1.7 asks it to be 1.7 times as fast.
constexpr double kGoalByReference = 0.99;
constexpr double kGoalConverted = 0.98;
constexpr double kGoalAgainstDecodingAlone = 0.8;
// Each side decodes the clip this long per round at least, so that one
// round's ratio is steady.
constexpr double kSecondsPerSideAndRound = 0.25;

struct Options {
    std::string corpus = ZORBIT_BENCH_CORPUS;
    std::string plugin = ZORBIT_PLUGIN_PATH;
    std::string only;
    std::string instructions;  // "clip own-instructions-per-packet" lines from callgrind
    int rounds = 9;
    // Callgrind mode: the plug-in alone over `count` packets after `skip`.
    std::string profile;
    // A count left at 0 measures no packets, so a profiling run has to pass --count.
    size_t skip = 0, count = 0;
    bool plain = false;  // profile the plain loop instead
};

struct Clip {
    host::StreamDescription description;
    std::vector<host::Packet> packets;
};

// Reads the whole clip into memory up front, which keeps file access and demuxing out of the timed
// loops.
Clip load_clip(const std::string& path) {
    host::Demuxer demuxer(path);
    return {demuxer.description(), host::read_all_packets(demuxer)};
}

// The result of one pass, or the sum of several through operator+=. The steady fields cover only
// the second half, where buffers set up for the first pictures no longer weigh on the count.
struct Pass {
    double seconds = 0;
    uint64_t pictures = 0;
    uint64_t steady_allocations = 0;  // in the second half of the clip
    uint64_t steady_packets = 0;
};

// One decoder from its first packet to its last; only the packets are timed.
template <class Decoder>
Pass run_pass(Decoder& decoder, const std::vector<host::Packet>& packets) {
    // With 101 packets half is 50: the counter is read just before packet 50 is decoded, and the
    // remaining 51 packets count as steady.
    const size_t half = packets.size() / 2;
    uint64_t allocations_at_half = 0;
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < packets.size(); ++i) {
        if (i == half) allocations_at_half = allocations_so_far();
        decoder.decode(packets[i]);
    }
    // The clock is stopped before the counters are read and the pass is filled in, so this
    // bookkeeping is not timed. The loop makes no draining call at the end, so pictures a decoder
    // still holds back for reordering are not counted.
    const Clock::time_point stop = Clock::now();
    Pass pass;
    pass.steady_allocations = allocations_so_far() - allocations_at_half;
    pass.steady_packets = packets.size() - half;
    pass.seconds = std::chrono::duration<double>(stop - start).count();
    pass.pictures = decoder.pictures();
    return pass;
}

// Summing before dividing makes a round's rate its total pictures over its total time, which
// weights each pass by its length instead of averaging separate rates.
Pass& operator+=(Pass& sum, const Pass& pass) {
    sum.seconds += pass.seconds;
    sum.pictures += pass.pictures;
    sum.steady_allocations += pass.steady_allocations;
    sum.steady_packets += pass.steady_packets;
    return sum;
}

double per_second(const Pass& pass) {
    return double(pass.pictures) / pass.seconds;
}
double allocations_per_packet(const Pass& pass) {
    return double(pass.steady_allocations) / double(pass.steady_packets);
}

// Takes its argument by value because it sorts it, and the caller's order must survive. The vector
// must not be empty, which parse ensures by allowing no fewer than one round. For 1, 2, 3, 4 the
// two middle values give 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// measure fills in everything except label and instructions, which run adds afterwards because
// they depend on the stream's table entry.
struct Row {
    std::string label;
    std::string delivery;
    double plugin_rate, plain_rate, ratio, spread, goal;
    double plugin_allocations, plain_allocations;
    uint64_t plugin_pictures, plain_pictures;  // per pass
    std::string instructions;
};

Row measure(const CodecPlugin_t& plugin, const Clip& clip, bool converts,
            PlainDecoder::Output plain_output, int rounds, double goal) {
    // Each pass builds a new decoder, so none starts with the state or warmed-up buffers of the
    // one before. Construction and destruction lie outside the span that run_pass times.
    auto plugin_pass = [&] {
        PluginHost host(plugin, clip.description);
        return run_pass(host, clip.packets);
    };
    auto plain_pass = [&] {
        PlainDecoder decoder(clip.description, plain_output);
        return run_pass(decoder, clip.packets);
    };
    // Warm-up, which also tells how many passes make one side's share of a round.
    const double warm = std::max(plugin_pass().seconds, plain_pass().seconds);
    // The slower side's warm-up sets the number: at 0.1 s a pass, 0.25 / 0.1 rounds up to 3
    // passes, and a clip that takes a second gets 1.
    const int passes = std::max(1, int(std::ceil(kSecondsPerSideAndRound / warm)));

    std::vector<double> ratios, plugin_rates, plain_rates;
    Pass plugin_total, plain_total;
    for (int round = 0; round < rounds; ++round) {
        Pass plugin_round, plain_round;
        // A B B A: neither side always runs first.
        for (int i = 0; i < passes; ++i) {
            // Even rounds run the plug-in first and odd rounds the plain loop, so a drift in clock
            // speed or temperature does not favour one side throughout.
            if (round % 2 == 0) {
                plugin_round += plugin_pass();
                plain_round += plain_pass();
            } else {
                plain_round += plain_pass();
                plugin_round += plugin_pass();
            }
        }
        plugin_rates.push_back(per_second(plugin_round));
        plain_rates.push_back(per_second(plain_round));
        // The ratio is formed within a round, where both sides ran close together, so a slowdown
        // of the whole machine largely cancels out. The reported ratio is the median of these, and
        // can differ from the quotient of the two median rates.
        ratios.push_back(plugin_rates.back() / plain_rates.back());
        plugin_total += plugin_round;
        plain_total += plain_round;
    }
    // low and high are iterators into ratios, so ratios must stay unchanged until the spread is
    // computed. The calls to median below sort copies and leave it alone.
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    Row row;
    row.delivery = !converts ? "by reference"
                   : plain_output == PlainDecoder::Output::DecodeOnly
                       ? "converted, vs decoding alone"
                       : "converted";
    row.plugin_rate = median(plugin_rates);
    row.plain_rate = median(plain_rates);
    row.ratio = median(ratios);
    row.spread = *high - *low;
    // A stream's own goal comes first, but not when the yardstick only decodes. A 4:2:2 clip with
    // goal 1.7 that was delivered by reference would be measured against decoding alone and held
    // to 0.99. The table-converted clip, if converted, gets 0.98 against the converting loop and
    // 0.8 against decoding alone.
    row.goal = goal > 0 && plain_output != PlainDecoder::Output::DecodeOnly ? goal
               : !converts                                                  ? kGoalByReference
               : plain_output == PlainDecoder::Output::DecodeOnly ? kGoalAgainstDecodingAlone
                                                                  : kGoalConverted;
    // The totals cover rounds * passes runs over the same packets, for example 9 * 3 = 27, so the
    // division gives the pictures of one pass.
    row.plugin_pictures = plugin_total.pictures / uint64_t(rounds * passes);
    row.plain_pictures = plain_total.pictures / uint64_t(rounds * passes);
    row.plugin_allocations = allocations_per_packet(plugin_total);
    row.plain_allocations = allocations_per_packet(plain_total);
    return row;
}

// Each line holds a clip name, then blanks, then the figure, which is kept as text up to the end
// of the line. A name needs its figure on the same line, because std::ws also skips newlines and
// would take the next line as the value. A later line for the same clip replaces an earlier one.
// With no path or an unreadable file the map is empty and the table shows "-".
std::map<std::string, std::string> read_instructions(const std::string& path) {
    std::map<std::string, std::string> figures;
    if (path.empty()) return figures;
    std::ifstream in(path);
    std::string clip, value;
    while (in >> clip && std::getline(in >> std::ws, value)) figures[clip] = value;
    return figures;
}

// The Markdown table goes to standard output, while run reports progress on standard error, so the
// output can be redirected into a document.
void print_table(const std::vector<Row>& rows) {
    std::printf(
        "| stream | delivery | plug-in pictures/s | plain loop pictures/s | ratio (median) | "
        "min-max spread | goal | met | plug-in's own instructions/packet | "
        "heap allocations/packet: plug-in side / plain loop |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---|---:|---:|\n");
    for (const Row& row : rows)
        std::printf("| %s | %s | %.1f | %.1f | %.3f | %.3f | %.2f | %s | %s | %.2f / %.2f |\n",
                    row.label.c_str(), row.delivery.c_str(), row.plugin_rate, row.plain_rate,
                    row.ratio, row.spread, row.goal, row.ratio >= row.goal ? "yes" : "no",
                    row.instructions.c_str(), row.plugin_allocations, row.plain_allocations);
}

int profile(const CodecPlugin_t& plugin, const Options& options) {
    const Clip clip = load_clip(options.corpus + "/" + options.profile);
    // Both numbers are cut to the clip's length: with 100 packets, a skip of 90 and a count of 50,
    // the last 10 are measured.
    const size_t skip = std::min(options.skip, clip.packets.size());
    const size_t count = std::min(options.count, clip.packets.size() - skip);
    if (options.plain) {
        // The plain side is profiled without conversion, whatever the plug-in does with this clip.
        PlainDecoder decoder(clip.description, PlainDecoder::Output::DecodeOnly);
        for (size_t i = 0; i < skip; ++i) decoder.decode(clip.packets[i]);
        zorbit_bench_measured_plain_packets(&decoder, clip.packets.data() + skip, count);
    } else {
        PluginHost host(plugin, clip.description);
        // The skipped packets are decoded too, since later pictures refer to earlier ones, but
        // outside the measured function, so setup and the first pictures stay out of the profile.
        for (size_t i = 0; i < skip; ++i) host.decode(clip.packets[i]);
        zorbit_bench_measured_plugin_packets(&host, clip.packets.data() + skip, count);
    }
    return 0;
}

// Arguments are read in pairs of name and value, and a last name without a value is not looked at.
// A number that cannot be parsed makes the standard conversion throw, which main reports. Any
// --side other than "plain" selects the plug-in.
Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--corpus")
            options.corpus = value;
        else if (name == "--plugin")
            options.plugin = value;
        else if (name == "--only")
            options.only = value;
        else if (name == "--instructions")
            options.instructions = value;
        else if (name == "--rounds")
            options.rounds = std::max(1, std::stoi(value));
        else if (name == "--profile")
            options.profile = value;
        else if (name == "--skip")
            options.skip = std::stoul(value);
        else if (name == "--side")
            options.plain = value == "plain";
        else if (name == "--count")
            options.count = std::stoul(value);
        else
            throw host::HostError("unknown option " + name);
    }
    return options;
}

int run(int argc, char** argv) {
    // Decoders log about what they are fed on purpose (H.264 parameter sets alone, damaged
    // MPEG-4 headers while priming); only the tables matter here.
    av_log_set_level(AV_LOG_FATAL);
    const Options options = parse(argc, argv);
    // Declared before any host and alive until run returns, so the loaded plug-in outlasts every
    // instance made from it.
    const host::PluginLibrary library(options.plugin);
    if (!options.profile.empty()) return profile(library.plugin(), options);

    const std::map<std::string, std::string> instructions = read_instructions(options.instructions);
    std::vector<Row> rows;
    for (const StreamCase& stream : kStreams) {
        if (!options.only.empty() && options.only != stream.file) continue;
        const Clip clip = load_clip(options.corpus + "/" + stream.file);
        bool converts = false;
        {
            // Whether a stream is converted shows only in the pictures delivered, so one untimed
            // host decodes the whole clip first. The inner scope destroys it before measuring
            // starts.
            PluginHost probe(library.plugin(), clip.description);
            for (const host::Packet& packet : clip.packets) probe.decode(packet);
            converts = probe.converts();
        }
        // The plain loop converts only if the plug-in does, so both sides do comparable work. The
        // table-converted clip gets a second row against decoding alone, which shows what its
        // conversion costs.
        std::vector<PlainDecoder::Output> yardsticks = {
            converts ? PlainDecoder::Output::ConvertToYuv420p : PlainDecoder::Output::DecodeOnly};
        if (std::strcmp(stream.file, kTableConvertedClip) == 0)
            yardsticks.push_back(PlainDecoder::Output::DecodeOnly);
        for (PlainDecoder::Output yardstick : yardsticks) {
            Row row =
                measure(library.plugin(), clip, converts, yardstick, options.rounds, stream.goal);
            row.label = stream.label;
            const auto figure = instructions.find(stream.file);
            row.instructions = figure == instructions.end() ? "-" : figure->second;
            // The two picture counts show whether both sides did the same work; a ratio means
            // little if they differ.
            std::fprintf(stderr, "%s, %s: %.3f, pictures per pass %llu / %llu\n", stream.label,
                         row.delivery.c_str(), row.ratio, (unsigned long long)row.plugin_pictures,
                         (unsigned long long)row.plain_pictures);
            rows.push_back(row);
        }
    }
    print_table(rows);
    return 0;
}

}  // namespace
}  // namespace zorbit::bench

// Turns exceptions from option parsing, loading or decoder setup into a message and exit status 1.
int main(int argc, char** argv) {
    try {
        return zorbit::bench::run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "decode_bench: %s\n", error.what());
        return 1;
    }
}
