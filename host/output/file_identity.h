// SPDX-License-Identifier: BSD-2-Clause
// What stat says of a path: which file it names, and whether that is a file or a folder.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace zorbit::host {

// Device and inode: two names of one file are the same file.
using FileIdentity = std::pair<dev_t, ino_t>;

// "-" is standard input; none when the path names nothing.
std::optional<FileIdentity> file_identity(const std::string& path);
bool is_regular_file(const std::string& path);
bool is_directory(const std::string& path);

// Which file an output names: an existing file's device and inode, else the name made
// absolute, its folder's links resolved and its "." and ".." removed, so that two spellings
// of one new file compare equal.
using OutputIdentity = std::variant<FileIdentity, std::string>;
OutputIdentity output_identity(const std::string& path);

}  // namespace zorbit::host
