// Parsing the zorbit-decode command line.
#include "host/command_line.h"

#include <cmath>
#include <cstdlib>

#include "host/host_error.h"

namespace zorbit::host {

const char kUsage[] =
    "usage: zorbit-decode [FILE] [-o out.y4m | -o -] [--md5] [--sheet sheet.png]\n"
    "                     [--seek SECONDS] [--frames N] [--plugin PATH] [--verify] [--verbose]\n"
    "Decodes the first video stream of FILE (default: the built-in sample clip) through the\n"
    "zor_mp4_dec plug-in.\n"
    "  -o FILE          write the pictures as YUV4MPEG2 (- for standard output)\n"
    "  --md5            print INDEX TIMESTAMP MD5 for each picture on standard output\n"
    "  --sheet FILE     write a PNG contact sheet of evenly spaced pictures\n"
    "  --seek SECONDS   after the first picture, seek there, reset the decoder, go on\n"
    "  --frames N       stop after N pictures\n"
    "  --plugin PATH    load this plug-in instead of the one built beside the command\n"
    "  --verify         also decode with libavcodec directly and compare every picture\n"
    "  --verbose        show libavformat's and libavcodec's own messages\n";

namespace {

double parse_seconds(const std::string& text) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0) {
        throw HostError("--seek wants a number of seconds, not \"" + text + "\"");
    }
    return value;
}

long long parse_count(const std::string& text) {
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value <= 0) {
        throw HostError("--frames wants a positive count, not \"" + text + "\"");
    }
    return value;
}

}  // namespace

DecodeOptions parse_command_line(const std::vector<std::string>& arguments) {
    DecodeOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size()) throw HostError(argument + " needs a value");
            return arguments[++i];
        };
        if (argument == "-o") {
            options.output = value();
        } else if (argument == "--md5") {
            options.md5 = true;
        } else if (argument == "--sheet") {
            options.sheet = value();
        } else if (argument == "--seek") {
            options.seek = parse_seconds(value());
        } else if (argument == "--frames") {
            options.frames = parse_count(value());
        } else if (argument == "--plugin") {
            options.plugin = value();
        } else if (argument == "--verify") {
            options.verify = true;
        } else if (argument == "--verbose") {
            options.verbose = true;
        } else if (argument == "-h" || argument == "--help") {
            options.help = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            throw HostError("unknown option " + argument + " (try --help)");
        } else if (!options.input.empty()) {
            throw HostError("one input file only, got " + options.input + " and " + argument);
        } else {
            options.input = argument;
        }
    }
    if (options.md5 && options.output == "-") {
        throw HostError("--md5 and -o - would both write to standard output");
    }
    return options;
}

}  // namespace zorbit::host
