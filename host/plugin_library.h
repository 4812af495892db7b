// Loads the plug-in library with the dynamic loader and checks its descriptor.
#pragma once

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
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const CodecPlugin_t& plugin() const { return *plugin_; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    void* handle_ = nullptr;
    const CodecPlugin_t* plugin_ = nullptr;
};

// Where the plug-in is by default: ../src/plugin/zor_mp4_dec.so relative to the running
// executable's directory when that file exists (the build tree, where the command sits in
// build/host/), else zor_mp4_dec.so in the executable's own directory (an installed copy).
std::string default_plugin_path();

}  // namespace zorbit::host
