// SPDX-License-Identifier: BSD-2-Clause
// Temporary file, rename on success, removal on failure.
#include "host/output/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/library/host_error.h"
#include "host/output/signal_cleanup.h"

namespace zorbit::host {
namespace {

// As the kernel's own limit on links followed in one lookup.
constexpr int kMostLinks = 40;

constexpr const char kSuffix[] = ".XXXXXX";

// ".NAME.XXXXXX" in the folder of `path`: hidden, and on the same file system as `path`. A
// long NAME is cut so that the whole stays within the folder's limit on a name; the random
// part is kept whole.
std::string temporary_template(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    long most = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    if (most < 9) most = NAME_MAX;  // unknown (or too small to hold the suffix)
    size_t room = static_cast<size_t>(most) - (sizeof kSuffix - 1) - 1;  // the leading '.'
    if (base.size() > room) {
        size_t cut = room;
        // Not inside a UTF-8 sequence, so that the temporary name stays readable text.
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
        base.resize(cut);
    }
    return folder + "." + base + kSuffix;
}

mode_t creation_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputTarget resolve_output(const std::string& path) {
    OutputTarget target{path, false};
    for (int i = 0; i < kMostLinks; ++i) {
        struct stat info {};
        if (lstat(target.path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
        // /proc/self/fd/1 names what the descriptor holds, a pipe as well as a file.
        if (target.path.rfind("/proc/", 0) == 0) {
            target.kernel_link = true;
            return target;
        }
        std::vector<char> buffer(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 2);
        ssize_t length = readlink(target.path.c_str(), buffer.data(), buffer.size());
        if (length < 0 || static_cast<size_t>(length) >= buffer.size()) return target;
        std::string link(buffer.data(), static_cast<size_t>(length));
        if (link.rfind("/proc/", 0) == 0) {
            target.kernel_link = true;
            return target;
        }
        if (link.empty() || link[0] != '/') {
            size_t slash = target.path.rfind('/');
            if (slash != std::string::npos) link = target.path.substr(0, slash + 1) + link;
        }
        target.path = link;
    }
    return target;  // a loop: opening it fails with its own message
}

OutputFile::OutputFile(const std::string& path) : name_(path) {
    if (path == "-") {
        name_ = "standard output";
        file_ = stdout;
        return;
    }
    // A symbolic link is written through: the file it names is replaced, the link stays.
    OutputTarget target = resolve_output(path);
    // A device or a pipe (/dev/null, a FIFO), or what a link into /proc names (/dev/stdout),
    // is written in place: renaming a file over it would replace it.
    struct stat info {};
    if (target.kernel_link || (stat(target.path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))) {
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr)
            throw HostError("cannot open " + quoted(path) + ": " + std::strerror(errno));
        in_place_ = true;
        return;
    }
    target_ = target.path;
    struct stat replaced {};
    bool replaces = stat(target_.c_str(), &replaced) == 0;
    char* buffer = take_temporary_slot(temporary_template(target_).c_str(), slot_);
    if (buffer == nullptr)
        throw HostError("cannot create " + quoted(path) + ": " + std::strerror(ENAMETOOLONG));
    int descriptor = mkstemp(buffer);
    if (descriptor < 0) {
        int error = errno;
        release_temporary_slot(slot_);
        // A folder that may not be written in, holding a file that may: as other tools do,
        // the file itself is written.
        if (replaces && (error == EACCES || error == EPERM) && open_in_place(path)) {
            std::fprintf(stderr,
                         "zorbit-decode: warning: cannot create a file beside %s (%s): writing "
                         "it in place\n",
                         quoted(path).c_str(), std::strerror(error));
            return;
        }
        throw HostError("cannot create " + quoted(path) + ": " + std::strerror(error));
    }
    temporary_ = buffer;
    if (replaces) {
        // The replaced file's owner and group where the process may set them (a group it is
        // in), then its mode, which a change of owner may have cut.
        if (fchown(descriptor, replaced.st_uid, replaced.st_gid) != 0 &&
            fchown(descriptor, static_cast<uid_t>(-1), replaced.st_gid) != 0) {
            // Left as the process's own: nothing else is allowed.
        }
        fchmod(descriptor, replaced.st_mode & 07777);
    } else {
        // mkstemp makes 0600; a new file gets what a plain fopen would have given it.
        fchmod(descriptor, creation_mode());
    }
    file_ = fdopen(descriptor, "wb");
    if (file_ == nullptr) {
        int error = errno;
        close(descriptor);
        std::remove(temporary_.c_str());
        release_temporary_slot(slot_);
        throw HostError("cannot create " + quoted(path) + ": " + std::strerror(error));
    }
}

bool OutputFile::open_in_place(const std::string& path) {
    int descriptor = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    file_ = fdopen(descriptor, "wb");
    if (file_ == nullptr) {
        close(descriptor);
        return false;
    }
    // The old contents stay until the new ones are complete or the first bytes come.
    rewritten_ = true;
    name_ = path;
    return true;
}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::fail(const char* doing, int error) {
    std::string shown = file_ == stdout ? name_ : quoted(name_);
    throw HostError(std::string("cannot ") + doing + " " + shown + ": " +
                    (error != 0 ? std::strerror(error) : "write error"));
}

void OutputFile::write(const void* data, size_t size) {
    if (file_ == nullptr) fail("write", EBADF);
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) fail("write", errno);
}

void OutputFile::write_gathered(const struct iovec* pieces, size_t count) {
    if (file_ == nullptr) fail("write", EBADF);
    if (std::fflush(file_) != 0) fail("write", errno);
    const int descriptor = fileno(file_);
    while (count > 0) {
        const ssize_t written =
            writev(descriptor, pieces, static_cast<int>(std::min<size_t>(count, IOV_MAX)));
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("write", errno);
        }
        size_t left = static_cast<size_t>(written);
        for (; count > 0 && left >= pieces->iov_len; ++pieces, --count) left -= pieces->iov_len;
        if (left == 0) continue;
        // A piece written in part: the rest of it alone.
        const char* rest = static_cast<const char*>(pieces->iov_base) + left;
        size_t rest_size = pieces->iov_len - left;
        while (rest_size > 0) {
            const ssize_t more = ::write(descriptor, rest, rest_size);
            if (more < 0 && errno == EINTR) continue;
            if (more < 0) fail("write", errno);
            rest += more;
            rest_size -= static_cast<size_t>(more);
        }
        ++pieces;
        --count;
    }
}

void OutputFile::commit() {
    if (committed_) return;
    if (file_ == nullptr) fail("write", EBADF);
    errno = 0;
    bool failed = std::fflush(file_) != 0 || std::ferror(file_) != 0;
    int error = errno;
    if (temporary_.empty() && !in_place_ &&
        !rewritten_) {  // standard output stays open for what comes after
        if (failed) fail("write", error);
        committed_ = true;
        return;
    }
    if (rewritten_ && !failed && ftruncate(fileno(file_), ftello(file_)) != 0) {
        failed = true;
        error = errno;
    }
    failed = std::fclose(file_) != 0 || failed;
    if (error == 0) error = errno;
    file_ = nullptr;
    if (failed) fail("write", error);
    if (in_place_) {
        committed_ = true;
        return;
    }
    if (rewritten_) {
        committed_ = true;
        return;
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) fail("create", errno);
    release_temporary_slot(slot_);
    temporary_.clear();
    committed_ = true;
}

bool OutputFile::discard() {
    if ((in_place_ || rewritten_) && file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (committed_ || temporary_.empty()) return false;
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    std::remove(temporary_.c_str());
    release_temporary_slot(slot_);
    temporary_.clear();
    return true;
}

}  // namespace zorbit::host
