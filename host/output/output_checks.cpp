// Standard streams reopened on /dev/null, and the outputs compared with the input and each other.
#include "host/output/output_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "host/library/host_error.h"
#include "host/output/file_identity.h"

namespace zorbit::host {

ClosedStreams fill_closed_standard_streams() {
    ClosedStreams closed;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) >= 0) continue;
        if (fd == STDIN_FILENO) closed.input = true;
        if (fd == STDOUT_FILENO) closed.output = true;
        int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    return closed;
}

void check_outputs(const DecodeOptions& options, const ClosedStreams& closed) {
    std::optional<FileIdentity> input;
    if (options.input) {
        const std::string& name = *options.input;
        input = file_identity(name.rfind("file:", 0) == 0 ? name.substr(5) : name);
    }
    // Standard output is one of the outputs when "-" is named: a file that is also it is
    // named twice.
    std::vector<std::pair<OutputIdentity, std::string>> seen;
    struct stat out {};
    if ((options.output == "-" || options.md5 == "-") && !closed.output &&
        fstat(STDOUT_FILENO, &out) == 0 && !S_ISCHR(out.st_mode)) {
        seen.emplace_back(FileIdentity(out.st_dev, out.st_ino), "standard output");
    }
    for (const std::string& path : output_files(options)) {
        OutputIdentity identity = output_identity(path);
        if (input && identity == OutputIdentity(*input)) {
            throw HostError(path + " is the input file: name another output");
        }
        // Two outputs into one device (/dev/null) lose nothing; into one file, the later
        // rename would replace the earlier output.
        struct stat info {};
        bool device = stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
        for (const auto& [other, name] : seen) {
            if (!device && other == identity) {
                throw HostError(path + " and " + name + " are one file: give each output its own");
            }
        }
        seen.emplace_back(identity, path);
        // Writing to a device or a pipe replaces nothing.
        if (!options.overwrite && is_regular_file(path))
            throw HostError(path + " exists (-y replaces it)");
    }
    if ((options.output == "-" || options.md5 == "-") && closed.output) {
        throw HostError("standard output is closed");
    }
    if (options.input == "-" && closed.input) throw HostError("standard input is closed");
}

}  // namespace zorbit::host
