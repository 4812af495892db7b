// SPDX-License-Identifier: BSD-2-Clause
// Temporary output files removed when a signal ends the command, so that none is left behind.
#pragma once

namespace zorbit::host {

// Catches every signal whose default action ends the process and that comes from outside it
// (SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU,
// SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGSTKFLT, SIGPWR and the real-time signals): the
// handler removes every temporary file still registered, then raises the signal again with
// its default action, so that the command ends as the signal would have ended it (status
// 128+N in the shell, a core dump where that signal makes one). A signal that was ignored
// when the command started (nohup, a trap), or that has a handler already, is left alone.
void install_cleanup_handlers();

// Fixed slots that hold temporary files' paths for the handler. A path is written into its
// slot before the file exists (mkstemp fills the slot's buffer in place), so no moment passes
// in which the file exists and the handler does not know it.
//
// Takes a free slot, copies `pattern` into it and sets `slot`; returns the slot's buffer, for
// mkstemp to fill, or nullptr when no slot is free or the pattern does not fit.
char* take_temporary_slot(const char* pattern, int& slot);
// The file is gone (renamed or removed): the handler forgets it. Sets `slot` to -1.
void release_temporary_slot(int& slot);

}  // namespace zorbit::host
