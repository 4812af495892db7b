// SPDX-License-Identifier: BSD-2-Clause
// The built library as a host sees it: loaded with dlopen, one symbol, the descriptor's slots.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "zorbit/codec_plugin.h"

namespace {

// Loads the built library through the dynamic loader, checks its descriptor slot by slot and calls
// two entry points through it, then has nm list the dynamic symbols. The closer lets unique_ptr
// own the handle, so the library stays mapped while the descriptor inside it is read; a null
// handle is not passed to dlclose.
struct LibraryCloser {
    void operator()(void* handle) const { dlclose(handle); }
};

TEST(Descriptor, SlotsHoldTheTextsNullsAndEntryPoints) {
    std::unique_ptr<void, LibraryCloser> library(dlopen(ZORBIT_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL));
    ASSERT_NE(library, nullptr) << dlerror();
    auto* plugin =
        static_cast<const CodecPlugin_t*>(dlsym(library.get(), ZORBIT_CODEC_PLUGIN_SYMBOL));
    ASSERT_NE(plugin, nullptr);

    // Indexes 0 to 15 stay inside the struct only while this holds, so a changed slot count stops
    // the build.
    static_assert(sizeof(CodecPlugin_t) == 16 * sizeof(void*), "sixteen pointer-wide slots");
    auto slots = reinterpret_cast<void* const*>(plugin);
    EXPECT_STREQ(plugin->name, "ffmpeg");
    EXPECT_STREQ(plugin->kind, "video");
    EXPECT_STREQ(plugin->version, "1.0");
    EXPECT_EQ(slots[3], nullptr);
    for (int slot = 9; slot <= 14; ++slot) EXPECT_EQ(slots[slot], nullptr) << "slot " << slot;
    for (int slot : {4, 5, 6, 7, 8, 15}) EXPECT_NE(slots[slot], nullptr) << "slot " << slot;
    // The non-null loop would still pass with two entry points swapped; these comparisons tie
    // three of them to their slots.
    EXPECT_EQ(slots[4], reinterpret_cast<void*>(plugin->create));
    EXPECT_EQ(slots[8], reinterpret_cast<void*>(plugin->probe));
    EXPECT_EQ(slots[15], reinterpret_cast<void*>(plugin->is_start_point));

    EXPECT_EQ(plugin->probe("MP4 FILE", "avc1", 0), ZORBIT_PROBE_CAN_DECODE);
    plugin->destroy(nullptr);  // accepted and ignored
}

TEST(Descriptor, LibraryExportsOnlyTheDescriptor) {
    const std::string command = "nm -D --defined-only '" ZORBIT_PLUGIN_PATH "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> symbols;
    char line[512];
    while (fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        // The name is the last field of a line. Without a space rfind gives npos, and npos + 1
        // wraps to 0, which keeps the whole line.
        symbols.push_back(text.substr(text.rfind(' ') + 1));
    }
    EXPECT_EQ(symbols, std::vector<std::string>{"zorbit_codec_plugin"});
}

}  // namespace
