// SPDX-License-Identifier: BSD-2-Clause
// Parsing the zorbit-decode command line with getopt_long, as the user's other tools do.
#include "host/command_line.h"

#include <getopt.h>

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "host/library/host_error.h"

namespace zorbit::host {

const char kUsage[] =
    "usage: zorbit-decode [OPTION]... [FILE]\n"
    "Decodes the first video stream of FILE (default: the built-in sample clip; - reads standard\n"
    "input) through the zor_mp4_dec plug-in.\n"
    "  -o FILE          write the pictures as YUV4MPEG2, or as raw planar YUV 4:2:0 when\n"
    "                   FILE ends in .yuv (- for standard output, YUV4MPEG2)\n"
    "  --format FORMAT  y4m or yuv: the format of -o, whatever its name\n"
    "  --md5[=FILE]     write a framemd5 list of the pictures (default: standard output)\n"
    "  --sheet FILE     write a PNG contact sheet of evenly spaced pictures\n"
    "  --seek SECONDS   after the first picture, seek there, reset the decoder, go on\n"
    "                   from the last key picture at or before it\n"
    "  --frames N       stop after N pictures (N exactly, or all there are)\n"
    "  -y               replace output files that exist (keeping their mode, owner and\n"
    "                   group; other hard links keep the old file; a file in a folder that\n"
    "                   cannot be written is written in place)\n"
    "  --plugin PATH    load this plug-in (else $ZORBIT_PLUGIN_PATH, the build tree, the\n"
    "                   installed plug-in directory)\n"
    "  --verify         also decode with libavcodec directly and compare every picture\n"
    "  --quiet          print no summary and no progress line (drawn on a terminal only);\n"
    "                   warnings and errors stay\n"
    "  --verbose        show libavformat's and libavcodec's own messages\n"
    "  --version        print the versions of this command, the plug-in and FFmpeg\n"
    "  -h, --help       print this help\n"
    "Use -- before a FILE whose name starts with -.\n";

namespace {

double parse_seconds(const std::string& text) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0) {
        throw HostError("--seek wants a number of seconds, not " + quoted(text));
    }
    return value;
}

long long parse_count(const std::string& text) {
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value <= 0) {
        throw HostError("--frames wants a positive count, not " + quoted(text));
    }
    return value;
}

// Codes for options without a short letter. They start at 256, above any character code, so they
// cannot clash with 'o', 'y' or 'h', and the error branch of parse_command_line can tell a long
// option by its code alone.
enum LongOnly {
    kMd5 = 256,
    kSheet,
    kSeek,
    kFrames,
    kPlugin,
    kVerify,
    kVerbose,
    kVersion,
    kFormat,
    kQuiet
};

const option kOptions[] = {
    {"md5", optional_argument, nullptr, kMd5},
    {"sheet", required_argument, nullptr, kSheet},
    {"seek", required_argument, nullptr, kSeek},
    {"frames", required_argument, nullptr, kFrames},
    {"plugin", required_argument, nullptr, kPlugin},
    {"verify", no_argument, nullptr, kVerify},
    {"verbose", no_argument, nullptr, kVerbose},
    {"version", no_argument, nullptr, kVersion},
    {"format", required_argument, nullptr, kFormat},
    {"quiet", no_argument, nullptr, kQuiet},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// Gives the long spelling where the table has one, so 'h' becomes "--help", while 'o' is found
// nowhere and becomes "-o". The null name test skips the closing entry of the table.
std::string option_name(int code) {
    for (const option& o : kOptions) {
        if (o.name != nullptr && o.val == code) return std::string("--") + o.name;
    }
    return std::string("-") + static_cast<char>(code);
}

// Leading ':' : a missing value comes back as ':' so that the message is ours.
constexpr const char* kShortOptions = ":o:yh";

}  // namespace

DecodeOptions parse_command_line(const std::vector<std::string>& arguments) {
    std::vector<std::string> copies;
    copies.reserve(arguments.size() + 1);
    copies.push_back("zorbit-decode");
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(copies.size());

    DecodeOptions options;
    optind = 0;  // glibc: start afresh, so that the parser can run more than once
    opterr = 0;
    for (;;) {
        int code = getopt_long(argc, argv.data(), kShortOptions, kOptions, nullptr);
        if (code == -1) break;
        std::string value = optarg != nullptr ? optarg : "";
        if (optarg != nullptr && value.empty()) {
            throw HostError(option_name(code) + " wants a value, not an empty text");
        }
        switch (code) {
            case 'o':
                options.output = value;
                break;
            case 'y':
                options.overwrite = true;
                break;
            case 'h':
                options.help = true;
                break;
            case kMd5:
                options.md5 = optarg != nullptr ? value : "-";
                break;
            case kSheet:
                options.sheet = value;
                break;
            case kSeek:
                options.seek = parse_seconds(value);
                break;
            case kFrames:
                options.frames = parse_count(value);
                break;
            case kPlugin:
                options.plugin = value;
                break;
            case kVerify:
                options.verify = true;
                break;
            case kVerbose:
                options.verbose = true;
                break;
            case kVersion:
                options.version = true;
                break;
            case kFormat:
                if (value != "y4m" && value != "yuv") {
                    throw HostError("--format wants y4m or yuv, not " + quoted(value));
                }
                options.format = value;
                break;
            case kQuiet:
                options.quiet = true;
                break;
            case ':':
                throw HostError(option_name(optopt) + " needs a value");
            default: {
                if (optopt >= kMd5) throw HostError(option_name(optopt) + " takes no value");
                std::string option = optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                                 : std::string(argv[optind - 1]);
                throw HostError("unknown option " + option + " (try --help)");
            }
        }
    }
    for (int i = optind; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.empty()) throw HostError("an empty file name is no input");
        if (options.input) {
            throw HostError("one input file only, got " + quoted(*options.input) + " and " +
                            quoted(argument));
        }
        options.input = argument;
    }
    if (options.md5 == "-" && options.output == "-") {
        throw HostError("--md5 and -o - would both write to standard output");
    }
    if (!options.format.empty() && options.output.empty()) {
        throw HostError("--format says the format of -o, and there is no -o");
    }
    return options;
}

// An explicit --format wins over the name, even for standard output. Without it, only the
// extension decides.
bool raw_yuv_output(const DecodeOptions& options) {
    if (!options.format.empty()) return options.format == "yuv";
    if (options.output == "-") return false;
    size_t dot = options.output.rfind('.');
    // A dot with a slash after it belongs to a directory: in "out.yuv/clip" the file itself has no
    // extension.
    if (dot == std::string::npos || options.output.find('/', dot) != std::string::npos)
        return false;
    std::string extension = options.output.substr(dot + 1);
    // Makes "CLIP.YUV" count as well. The cast to unsigned char is needed because tolower is
    // undefined for negative values other than EOF, which bytes beyond ASCII can be where char is
    // signed.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "yuv";
}

// Options that are unset or name "-" add nothing, so the list can be empty. md5 is tested before
// it is dereferenced.
std::vector<std::string> output_files(const DecodeOptions& options) {
    std::vector<std::string> files;
    if (!options.output.empty() && options.output != "-") files.push_back(options.output);
    if (options.md5 && *options.md5 != "-") files.push_back(*options.md5);
    if (!options.sheet.empty()) files.push_back(options.sheet);
    return files;
}

}  // namespace zorbit::host
