// Loads the plug-in as a host does; it stays loaded until the process ends.
#include "tests/support/loaded_plugin.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace zorbit::testing {

const CodecPlugin_t& loaded_plugin() {
    static const CodecPlugin_t* plugin = [] {
        void* library = dlopen(ZORBIT_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        void* symbol = library ? dlsym(library, ZORBIT_CODEC_PLUGIN_SYMBOL) : nullptr;
        if (symbol == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", ZORBIT_PLUGIN_PATH, dlerror());
            std::abort();
        }
        return static_cast<const CodecPlugin_t*>(symbol);
    }();
    return *plugin;
}

}  // namespace zorbit::testing
