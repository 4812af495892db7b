// SPDX-License-Identifier: BSD-2-Clause
// Where zorbit-decode finds the plug-in it loads.
#pragma once

#include <string>

namespace zorbit::host {

// `option` (--plugin) when given, then $ZORBIT_PLUGIN_PATH (the file, or a folder that holds
// it), then the plug-in built beside this command when it runs from the build tree, then the
// installed one: first where it lies relative to this command's own file, then in the folder
// the build was configured to install it in. The path is not checked: loading it says what
// is wrong.
std::string find_plugin(const std::string& option);

}  // namespace zorbit::host
