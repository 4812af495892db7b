// The plug-in lookup of zorbit-decode, from its option, the environment and the build.
#include "host/plugin_lookup.h"

#include <cstdlib>

#include "host/file_identity.h"

namespace zorbit::host {
namespace {

constexpr const char* kPluginFileName = "zor_mp4_dec.so";

}  // namespace

std::string find_plugin(const std::string& option) {
    if (!option.empty()) return option;
    const char* variable = std::getenv("ZORBIT_PLUGIN_PATH");
    if (variable != nullptr && *variable != '\0') {
        std::string path = variable;
        if (is_directory(path)) path += std::string("/") + kPluginFileName;
        return path;
    }
    // The same file as the build tree's command (not a copy installed elsewhere).
    if (file_identity("/proc/self/exe") == file_identity(ZORBIT_DECODE_BUILD_PATH) &&
        is_regular_file(ZORBIT_PLUGIN_BUILD_PATH)) {
        return ZORBIT_PLUGIN_BUILD_PATH;
    }
    return std::string(ZORBIT_PLUGIN_INSTALL_DIR) + "/" + kPluginFileName;
}

}  // namespace zorbit::host
