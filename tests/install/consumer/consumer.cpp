// Loads the plug-in through the installed host library and checks the package's plug-in dir.
#include <cstdio>
#include <string>

// Every installed header, so that one including a header left uninstalled fails here.
#include "host/av_owners.h"
#include "host/contact_sheet.h"
#include "host/demuxer.h"
#include "host/host_callbacks.h"
#include "host/host_error.h"
#include "host/md5_list.h"
#include "host/output_file.h"
#include "host/picture.h"
#include "host/plugin_library.h"
#include "host/plugin_session.h"
#include "host/reference_decoder.h"
#include "host/stream_names.h"
#include "host/verifier.h"
#include "host/y4m_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string plugin = argv[1];
    if (plugin.rfind(ZORBIT_PLUGIN_DIR "/", 0) != 0) {
        std::fprintf(stderr, "%s is not in ZorbitHost_PLUGIN_DIR %s\n", argv[1], ZORBIT_PLUGIN_DIR);
        return 1;
    }
    try {
        zorbit::host::PluginLibrary library(plugin);
        return library.plugin().probe("MP4 FILE", "avc1", 0) == ZORBIT_PROBE_CAN_DECODE ? 0 : 1;
    } catch (const zorbit::host::HostError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
