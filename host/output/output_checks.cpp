// SPDX-License-Identifier: BSD-2-Clause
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
#include "host/output/output_file.h"
#include "host/output/signal_cleanup.h"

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

namespace {

// New files that a check created and removes again; the signal handler knows them meanwhile.
class Probes {
  public:
    Probes() = default;
    Probes(const Probes&) = delete;
    Probes& operator=(const Probes&) = delete;
    ~Probes() {
        for (Probe& probe : probes_) {
            unlink(probe.path.c_str());
            release_temporary_slot(probe.slot);
        }
    }
    // Creates `path` when nothing has that name; false when something does.
    bool create(const std::string& path) {
        int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0) return false;
        close(descriptor);
        // Only once it is ours: the handler must never remove a file that was there before.
        int slot = -1;
        if (take_temporary_slot(path.c_str(), slot) == nullptr) {
            unlink(path.c_str());
            return false;
        }
        probes_.push_back({path, slot});
        return true;
    }

  private:
    struct Probe {
        std::string path;
        int slot;
    };
    std::vector<Probe> probes_;
};

// Names of one new file that look unlike (bind mounts of one folder, a name through
// /proc/self/fd): each new output is created for a moment, in order, and a later output
// that then exists and is it is refused.
void check_new_outputs_apart(const DecodeOptions& options) {
    Probes probes;
    std::vector<std::pair<FileIdentity, std::string>> created;
    for (const std::string& path : output_files(options)) {
        OutputTarget target = resolve_output(path);
        if (target.kernel_link) continue;
        bool existed = file_identity(target.path).has_value();
        if (!existed && probes.create(target.path)) {
            if (auto identity = file_identity(target.path))
                created.emplace_back(*identity, quoted(path));
            continue;
        }
        std::optional<FileIdentity> identity = file_identity(target.path);
        for (const auto& [other, name] : created) {
            if (identity == other) {
                throw HostError(quoted(path) + " and " + name +
                                " are one file: give each output its own");
            }
        }
    }
}

}  // namespace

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
            throw HostError(quoted(path) + " is the input file: name another output");
        }
        // Two outputs into one device (/dev/null) lose nothing; into one file, the later
        // rename would replace the earlier output.
        struct stat info {};
        bool device = stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
        for (const auto& [other, name] : seen) {
            if (!device && other == identity) {
                throw HostError(quoted(path) + " and " + name +
                                " are one file: give each output its own");
            }
        }
        seen.emplace_back(identity, quoted(path));
        // Writing to a device or a pipe replaces nothing.
        if (!options.overwrite && is_regular_file(path))
            throw HostError(quoted(path) + " exists (-y replaces it)");
    }
    check_new_outputs_apart(options);
    if ((options.output == "-" || options.md5 == "-") && closed.output) {
        throw HostError("standard output is closed");
    }
    if (options.input == "-" && closed.input) throw HostError("standard input is closed");
}

}  // namespace zorbit::host
