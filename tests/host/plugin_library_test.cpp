// SPDX-License-Identifier: BSD-2-Clause
// Loading plug-ins: the built one, and libraries that are not ours.
#include "host/library/plugin_library.h"

#include <gtest/gtest.h>

#include "host/library/host_error.h"

namespace zorbit::host {
namespace {

TEST(PluginLibrary, LoadsTheBuiltPlugin) {
    PluginLibrary library(ZORBIT_PLUGIN_PATH);
    EXPECT_STREQ(library.plugin().name, "ffmpeg");
    EXPECT_NE(library.plugin().probe, nullptr);
}

// One line that names the path once: dlerror's own text starts with the path too.
TEST(PluginLibrary, RefusesWhatIsNotOurPluginWithAOneLineMessage) {
    const std::pair<std::string, const char*> cases[] = {
        {std::string(HOST_FIXTURE_DIR) + "/missing.so", "cannot load plug-in"},
        {"no_such_plugin.so", "cannot load plug-in"},  // loaded as ./no_such_plugin.so
        {std::string(HOST_FIXTURE_DIR) + "/audio_only.wav", "cannot load plug-in"},
        {NO_SYMBOL_LIBRARY, "has no symbol zorbit_codec_plugin"},
        {WRONG_TEXTS_LIBRARY, "ffmpeg / video / 1.0"},
    };
    for (const auto& [path, message] : cases) {
        try {
            PluginLibrary library(path);
            ADD_FAILURE() << path << " loaded";
        } catch (const HostError& error) {
            std::string text = error.what();
            EXPECT_NE(text.find(message), std::string::npos) << text;
            EXPECT_EQ(text.find('\n'), std::string::npos) << text;
            size_t first = text.find(path);
            ASSERT_NE(first, std::string::npos) << text;
            EXPECT_EQ(text.find(path, first + 1), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace zorbit::host
