// dlopen, dlsym and the descriptor check behind PluginLibrary.
#include "host/plugin_library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "host/host_error.h"

namespace zorbit::host {
namespace {

constexpr const char* kPluginFileName = "zor_mp4_dec.so";

bool text_is(const char* text, const char* expected) {
    return text != nullptr && std::strcmp(text, expected) == 0;
}

std::string executable_directory() {
    std::vector<char> buffer(4096);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return ".";
    std::string path(buffer.data(), static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool file_exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
    // A bare name would make dlopen search the library path; the user meant a file.
    std::string load_path = path.find('/') == std::string::npos ? "./" + path : path;
    handle_ = dlopen(load_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        throw HostError("cannot load plug-in " + path + ": " + (reason ? reason : "unknown"));
    }
    plugin_ = static_cast<const CodecPlugin_t*>(dlsym(handle_, ZORBIT_CODEC_PLUGIN_SYMBOL));
    if (plugin_ == nullptr) {
        dlclose(handle_);
        throw HostError("not a zorbit plug-in: " + path + " has no symbol " +
                        ZORBIT_CODEC_PLUGIN_SYMBOL);
    }
    if (!text_is(plugin_->name, ZORBIT_PLUGIN_NAME) ||
        !text_is(plugin_->kind, ZORBIT_PLUGIN_KIND) ||
        !text_is(plugin_->version, ZORBIT_PLUGIN_VERSION)) {
        dlclose(handle_);
        throw HostError("not our plug-in: " + path +
                        " does not describe itself as ffmpeg / video / 1.0");
    }
}

PluginLibrary::~PluginLibrary() {
    dlclose(handle_);
}

std::string default_plugin_path() {
    std::string directory = executable_directory();
    std::string in_build_tree = directory + "/../src/plugin/" + kPluginFileName;
    if (file_exists(in_build_tree)) return in_build_tree;
    return directory + "/" + kPluginFileName;
}

}  // namespace zorbit::host
