// SPDX-License-Identifier: BSD-2-Clause
// Loads the plug-in library with the dynamic loader and checks its descriptor.
#pragma once

#include <memory>
#include <string>

#include "zorbit/codec_plugin.h"

namespace zorbit::host {

// Owns one dlopen handle; the descriptor stays valid as long as this object lives.
class PluginLibrary {
  public:
    // Throws HostError for a file the loader cannot open, a library without the
    // descriptor symbol, or a descriptor whose texts are not the header's ZORBIT_PLUGIN_NAME, _KIND
    // and _VERSION.
    explicit PluginLibrary(const std::string& path);
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const CodecPlugin_t& plugin() const { return *plugin_; }
    const std::string& path() const { return path_; }

  private:
    struct HandleCloser {
        void operator()(void* handle) const noexcept;
    };

    std::string path_;
    std::unique_ptr<void, HandleCloser> handle_;
    const CodecPlugin_t* plugin_ = nullptr;
};

}  // namespace zorbit::host
