// SPDX-License-Identifier: BSD-2-Clause
// The plug-in lookup of zorbit-decode, from its option, the environment and the build.
#include "host/plugin_lookup.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>

#include "host/output/file_identity.h"

namespace zorbit::host {
namespace {

constexpr const char* kPluginFileName = "zor_mp4_dec.so";

// The folder of this command's file, symlinks resolved; empty when the kernel does not say.
std::string own_folder() {
    std::string path(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<size_t>(length) >= path.size()) return {};
    path.resize(static_cast<size_t>(length));
    return path.substr(0, path.rfind('/'));
}

}  // namespace

std::string find_plugin(const std::string& option) {
    if (!option.empty()) return option;
    const char* variable = std::getenv("ZORBIT_PLUGIN_PATH");
    if (variable != nullptr && *variable != '\0') {
        std::string path = variable;
        if (is_directory(path)) path += std::string("/") + kPluginFileName;
        return path;
    }
    const std::string folder = own_folder();
    if (!folder.empty()) {
        // The build tree's command, whose plug-in is linked beside it.
        std::string beside = folder + "/" + kPluginFileName;
        if (is_regular_file(beside)) return beside;
        // Installed: the plug-in folder as seen from the command's folder, so that a prefix
        // installed elsewhere or moved as a whole finds its own plug-in.
        std::string installed =
            folder + "/" + ZORBIT_PLUGIN_DIR_FROM_BINDIR + "/" + kPluginFileName;
        if (is_regular_file(installed)) return installed;
    }
    return std::string(ZORBIT_PLUGIN_INSTALL_DIR) + "/" + kPluginFileName;
}

}  // namespace zorbit::host
