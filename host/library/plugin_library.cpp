// SPDX-License-Identifier: BSD-2-Clause
// dlopen, dlsym and the descriptor check behind PluginLibrary.
#include "host/library/plugin_library.h"

#include <dlfcn.h>

#include <cstring>

#include "host/library/host_error.h"

namespace zorbit::host {
namespace {

bool text_is(const char* text, const char* expected) {
    return text != nullptr && std::strcmp(text, expected) == 0;
}

// dlerror's reason, without the file name it starts with when the file itself is at fault
// (the message names the path already); a missing dependency keeps the name it gives.
std::string load_error(const std::string& load_path) {
    const char* error = dlerror();
    std::string reason = error != nullptr ? error : "unknown";
    const std::string prefix = load_path + ": ";
    if (reason.rfind(prefix, 0) == 0) reason.erase(0, prefix.size());
    return reason;
}

}  // namespace

void PluginLibrary::HandleCloser::operator()(void* handle) const noexcept {
    dlclose(handle);
}

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
    // A bare name would make dlopen search the library path; the user meant a file.
    std::string load_path = path.find('/') == std::string::npos ? "./" + path : path;
    handle_.reset(dlopen(load_path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (handle_ == nullptr) {
        throw HostError("cannot load plug-in " + quoted(path) + ": " + load_error(load_path));
    }
    plugin_ = static_cast<const CodecPlugin_t*>(dlsym(handle_.get(), ZORBIT_CODEC_PLUGIN_SYMBOL));
    if (plugin_ == nullptr) {
        throw HostError("not a zorbit plug-in: " + quoted(path) + " has no symbol " +
                        ZORBIT_CODEC_PLUGIN_SYMBOL);
    }
    if (!text_is(plugin_->name, ZORBIT_PLUGIN_NAME) ||
        !text_is(plugin_->kind, ZORBIT_PLUGIN_KIND) ||
        !text_is(plugin_->version, ZORBIT_PLUGIN_VERSION)) {
        throw HostError("not our plug-in: " + quoted(path) + " does not describe itself as " +
                        ZORBIT_PLUGIN_NAME " / " ZORBIT_PLUGIN_KIND " / " ZORBIT_PLUGIN_VERSION);
    }
}

}  // namespace zorbit::host
