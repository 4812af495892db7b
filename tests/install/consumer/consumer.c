// SPDX-License-Identifier: BSD-2-Clause
/* Loads a plug-in from the package's plug-in folder as a host does, and probes it. The
 * plug-in stays loaded until exit, as hosts keep theirs: unloading it would unload FFmpeg's
 * libraries with it, some of which allocate when loaded and never free, and LeakSanitizer
 * would report that as a leak. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <zorbit/codec_plugin.h>

int main(int argc, char** argv) {
    const char* plugin;
    void* library;
    const CodecPlugin_t* descriptor;
    int result;
    if (argc != 2) return 2;
    plugin = argv[1];
    if (strncmp(plugin, ZORBIT_PLUGIN_DIR "/", strlen(ZORBIT_PLUGIN_DIR) + 1) != 0) {
        fprintf(stderr, "%s is not in ZorbitCodecPlugin_PLUGIN_DIR %s\n", plugin,
                ZORBIT_PLUGIN_DIR);
        return 1;
    }
    library = dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    descriptor = (const CodecPlugin_t*)dlsym(library, ZORBIT_CODEC_PLUGIN_SYMBOL);
    result = descriptor != NULL &&
                     descriptor->probe(ZORBIT_CONTAINER_MP4, "avc1", 0) == ZORBIT_PROBE_CAN_DECODE
                 ? 0
                 : 1;
    if (result != 0) fprintf(stderr, "%s does not decode H.264 in MP4\n", plugin);
    return result;
}
