// SPDX-License-Identifier: BSD-2-Clause
// The options of zorbit-decode and their parsing.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zorbit::host {

struct DecodeOptions {
    std::optional<std::string> input;  // none: the built-in sample clip; "-": standard input
    std::string output;                // y4m file, "-" for standard output, empty for none
    std::string format;                // of -o: "y4m", "yuv", or empty for the name's
    std::optional<std::string> md5;    // MD5 list: "-" for standard output, or a file
    std::string sheet;                 // contact sheet PNG, empty for none
    std::optional<double> seek;        // seconds
    std::optional<long long> frames;   // stop after this many pictures
    std::string plugin;                // empty: look it up (see find_plugin)
    bool overwrite = false;            // -y: existing output files may be replaced
    bool verify = false;
    bool verbose = false;  // let libav* print its messages
    bool quiet = false;    // no summary and no progress line; warnings and errors stay
    bool help = false;
    bool version = false;
};

extern const char kUsage[];

// Throws HostError with a one-line message for options it cannot make sense of.
DecodeOptions parse_command_line(const std::vector<std::string>& arguments);

// True when -o writes bare planes, as ffmpeg's rawvideo muxer does: --format yuv, or a name
// that ends in .yuv; standard output gets YUV4MPEG2 unless told.
bool raw_yuv_output(const DecodeOptions& options);

// The output files the options name (not standard output), in the order they are written.
std::vector<std::string> output_files(const DecodeOptions& options);

}  // namespace zorbit::host
