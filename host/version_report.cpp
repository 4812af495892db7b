// SPDX-License-Identifier: BSD-2-Clause
// The version lines of zorbit-decode, its libraries' and its plug-in's.
#include "host/version_report.h"

#include <cstdio>

#include "host/library/plugin_library.h"
#include "host/plugin_lookup.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswscale/swscale.h>
}

namespace zorbit::host {
namespace {

// FFmpeg packs a version into one integer with major above bit 16, then eight bits each for minor
// and micro: 0x3C1F66 gives "60.31.102".
std::string version_text(unsigned version) {
    return std::to_string(AV_VERSION_MAJOR(version)) + "." +
           std::to_string(AV_VERSION_MINOR(version)) + "." +
           std::to_string(AV_VERSION_MICRO(version));
}

}  // namespace

void print_version(const std::string& plugin_option) {
    std::printf("zorbit-decode %s\n", ZORBIT_DECODE_VERSION);
    std::printf("FFmpeg %s: libavformat %s, libavcodec %s, libavutil %s, libswscale %s\n",
                av_version_info(), version_text(avformat_version()).c_str(),
                version_text(avcodec_version()).c_str(), version_text(avutil_version()).c_str(),
                version_text(swscale_version()).c_str());
    // Looked up only after the lines above are printed, so a plug-in that cannot be loaded still
    // leaves the command's and FFmpeg's versions on standard output before the HostError reaches
    // main.
    std::string path = find_plugin(plugin_option);
    PluginLibrary library(path);
    const CodecPlugin_t& plugin = library.plugin();
    // The descriptor's texts belong to the plug-in, so they are printed while `library` is in
    // scope.
    std::printf("plug-in %s: %s / %s / %s\n", path.c_str(), plugin.name, plugin.kind,
                plugin.version);
}

}  // namespace zorbit::host
