// An output file that appears under its name only once it is complete.
#pragma once

#include <cstdio>
#include <string>

namespace zorbit::host {

// Writes to a temporary file beside `path` (the same folder, so that the final rename is
// atomic) and renames it over `path` in commit(); a file that is never committed is removed,
// so a failed run leaves no partial output behind. "-" writes to standard output; a path
// that names a device or a pipe is written in place.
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
    // Flushes and puts the file in place; throws HostError when that fails.
    void commit();
    // Removes what was written so far; true when there was a file to remove.
    bool discard();

    // The path, or "standard output".
    const std::string& name() const { return name_; }
    bool committed() const { return committed_; }

  private:
    [[noreturn]] void fail(const char* doing, int error);

    std::string name_;
    std::string temporary_;  // empty for standard output and in place
    bool in_place_ = false;  // a device or a pipe
    FILE* file_ = nullptr;
    bool committed_ = false;
};

}  // namespace zorbit::host
