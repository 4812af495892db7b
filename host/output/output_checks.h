// SPDX-License-Identifier: BSD-2-Clause
// The checks zorbit-decode makes before it decodes: outputs that would destroy the input, each
// other or an existing file, and standard streams it was started without.
#pragma once

#include "host/command_line.h"

namespace zorbit::host {

// Standard streams the command was started without; they are reopened on /dev/null so that
// no file the command opens takes their numbers.
struct ClosedStreams {
    bool input = false;
    bool output = false;
};

// Reopens closed standard streams on /dev/null and says which were closed. Call it first.
ClosedStreams fill_closed_standard_streams();

// Refuses, before anything is decoded, an output that is the input or another output, one
// that exists when -y does not allow replacing it, and standard input or output asked for
// when it was closed. Throws HostError with one line.
void check_outputs(const DecodeOptions& options, const ClosedStreams& closed);

}  // namespace zorbit::host
