// stat and fstat behind file_identity, is_regular_file and is_directory.
#include "host/file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

namespace zorbit::host {

// Answers questions about a path through stat, which follows links, so a link and its target give
// one device and inode. Where stat fails, the two tests say false and file_identity gives none,
// while output_identity falls back on a name to compare.
std::optional<FileIdentity> file_identity(const std::string& path) {
    struct stat info {};
    int result = path == "-" ? fstat(STDIN_FILENO, &info) : stat(path.c_str(), &info);
    if (result != 0) return std::nullopt;
    return std::make_pair(info.st_dev, info.st_ino);
}

bool is_regular_file(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_directory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace zorbit::host
