// SPDX-License-Identifier: BSD-2-Clause
// stat behind file_identity, is_regular_file, is_directory and output_identity.
#include "host/output/file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "host/output/output_file.h"

namespace zorbit::host {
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

OutputIdentity output_identity(const std::string& path) {
    if (auto identity = file_identity(path)) return *identity;
    std::string target = resolve_output(path).path;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(target, error);
    if (error) return target;
    std::filesystem::path normal = std::filesystem::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal().string() : normal.string();
}

}  // namespace zorbit::host
