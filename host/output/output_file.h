// SPDX-License-Identifier: BSD-2-Clause
// An output file that appears under its name only once it is complete.
#pragma once

#include <sys/uio.h>

#include <cstdio>
#include <string>

namespace zorbit::host {

// Where writing to a path lands: its symbolic links followed to their end.
struct OutputTarget {
    std::string path;  // the last link's target, or the path itself
    // A link into /proc, such as /dev/stdout: the kernel's own link, written in place.
    bool kernel_link = false;
};
OutputTarget resolve_output(const std::string& path);

// Writes to a temporary file beside `path` (the same folder, so that the final rename is
// atomic) and renames it over `path` in commit(); a file that is never committed is removed,
// so a failed run, or one that a signal ends, leaves no partial output behind. "-" writes to
// standard output; a symbolic link is written through to the file it names; a path that
// names a device or a pipe, or a link into /proc such as /dev/stdout, is written in place.
// A replaced file's mode, owner and group go to the new one, as far as the process may set
// them; its other hard links keep the old contents. Where the folder may not be written in
// but the file may, the file itself is written (and a warning says so): every link sees the
// new contents, and the old ones are cut to the new length only when complete.
class OutputFile {
  public:
    // Throws HostError when the temporary file cannot be created.
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Throws HostError on a write error.
    void write(const void* data, size_t size);
    void write(const std::string& text) { write(text.data(), text.size()); }
    // Writes the pieces in order, straight from where they lie (one writev for up to
    // IOV_MAX of them), after what write() has buffered.
    void write_gathered(const struct iovec* pieces, size_t count);
    // Flushes and puts the file in place; throws HostError when that fails.
    void commit();
    // Removes what was written so far; true when there was a file to remove.
    bool discard();

    // The path, or "standard output".
    const std::string& name() const { return name_; }
    bool committed() const { return committed_; }

  private:
    [[noreturn]] void fail(const char* doing, int error);
    // Opens the existing file itself for writing; false when it cannot be.
    bool open_in_place(const std::string& path);

    std::string name_;
    std::string target_;      // what is replaced: the path, or the file its links name
    std::string temporary_;   // empty for standard output and in place
    int slot_ = -1;           // where the signal handler finds the temporary's path
    bool in_place_ = false;   // a device or a pipe
    bool rewritten_ = false;  // an existing file written in place: its folder is not writable
    FILE* file_ = nullptr;
    bool committed_ = false;
};

}  // namespace zorbit::host
