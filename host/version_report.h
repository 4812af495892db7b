// SPDX-License-Identifier: BSD-2-Clause
// What zorbit-decode --version prints.
#pragma once

#include <string>

namespace zorbit::host {

// Prints the command's version, the FFmpeg release and library versions it runs on, and the
// plug-in that `plugin_option` (as find_plugin takes it) leads to, with its descriptor texts.
// Throws HostError when that plug-in cannot be loaded.
void print_version(const std::string& plugin_option);

}  // namespace zorbit::host
