// SPDX-License-Identifier: BSD-2-Clause
// The summary zorbit-decode prints on standard error at the end of a run.
#pragma once

#include <optional>
#include <string>

#include "host/command_line.h"
#include "host/decode_loop.h"
#include "host/input/demuxer.h"
#include "host/library/plugin_session.h"
#include "host/library/verifier.h"

namespace zorbit::host {

// The input and its description, the probe answer, the announced format, the pictures and
// their speed, the seek, the packets dropped before a start point, what the drain left, the
// input's read error, the plug-in's broken promises and the verification.
void report(const std::string& input_name, const StreamDescription& description,
            const PluginSession& session, const Demuxer& demuxer, const Tally& tally,
            const DecodeOptions& options, const std::optional<Verifier>& verifier);

// The lines of the summary that are warnings: the input's read error and the plug-in's
// broken promises. report() prints them too; --quiet prints only these.
void report_warnings(const PluginSession& session, const Demuxer& demuxer);

}  // namespace zorbit::host
