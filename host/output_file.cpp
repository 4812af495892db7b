// Temporary file, rename on success, removal on failure.
#include "host/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/host_error.h"

namespace zorbit::host {
namespace {

// ".NAME.XXXXXX" in the folder of `path`: hidden, and on the same file system as `path`.
std::string temporary_template(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + base + ".XXXXXX";
}

mode_t creation_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : name_(path) {
    if (path == "-") {
        name_ = "standard output";
        file_ = stdout;
        return;
    }
    // A device or a pipe (/dev/null, a FIFO) is written in place: renaming a file over it
    // would replace it.
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) throw HostError("cannot open " + path + ": " + std::strerror(errno));
        in_place_ = true;
        return;
    }
    std::string pattern = temporary_template(path);
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int descriptor = mkstemp(buffer.data());
    if (descriptor < 0) {
        throw HostError("cannot create " + path + ": " + std::strerror(errno));
    }
    temporary_ = buffer.data();
    // mkstemp makes 0600; the finished file gets what a plain fopen would have given it.
    fchmod(descriptor, creation_mode());
    file_ = fdopen(descriptor, "wb");
    if (file_ == nullptr) {
        int error = errno;
        close(descriptor);
        std::remove(temporary_.c_str());
        throw HostError("cannot create " + path + ": " + std::strerror(error));
    }
}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::fail(const char* doing, int error) {
    throw HostError(std::string("cannot ") + doing + " " + name_ + ": " +
                    (error != 0 ? std::strerror(error) : "write error"));
}

void OutputFile::write(const void* data, size_t size) {
    if (file_ == nullptr) fail("write", EBADF);
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) fail("write", errno);
}

void OutputFile::commit() {
    if (committed_) return;
    if (file_ == nullptr) fail("write", EBADF);
    errno = 0;
    bool failed = std::fflush(file_) != 0 || std::ferror(file_) != 0;
    int error = errno;
    if (temporary_.empty() && !in_place_) {  // standard output stays open for what comes after
        if (failed) fail("write", error);
        committed_ = true;
        return;
    }
    failed = std::fclose(file_) != 0 || failed;
    if (error == 0) error = errno;
    file_ = nullptr;
    if (failed) fail("write", error);
    if (in_place_) {
        committed_ = true;
        return;
    }
    if (std::rename(temporary_.c_str(), name_.c_str()) != 0) fail("create", errno);
    temporary_.clear();
    committed_ = true;
}

bool OutputFile::discard() {
    if (in_place_ && file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (committed_ || temporary_.empty()) return false;
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    std::remove(temporary_.c_str());
    temporary_.clear();
    return true;
}

}  // namespace zorbit::host
