// The options of zorbit-decode and their parsing.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zorbit::host {

struct DecodeOptions {
    std::string input;                // empty: the built-in sample clip
    std::string output;               // y4m file, "-" for standard output, empty for none
    bool md5 = false;                 // MD5 list on standard output
    std::string sheet;                // contact sheet PNG, empty for none
    std::optional<double> seek;       // seconds
    std::optional<long long> frames;  // stop after this many pictures
    std::string plugin;               // empty: default_plugin_path()
    bool verify = false;
    bool verbose = false;  // let libav* print its messages
    bool help = false;
};

extern const char kUsage[];

// Throws HostError with a one-line message for options it cannot make sense of.
DecodeOptions parse_command_line(const std::vector<std::string>& arguments);

}  // namespace zorbit::host
