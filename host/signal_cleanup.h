// Temporary output files removed when a signal ends the command, so that none is left behind.
#pragma once

namespace zorbit::host {

// Catches SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ: the handler removes every temporary
// file still registered, then raises the signal again with its default action, so that the
// command ends as the signal would have ended it (status 128+N in the shell). A signal that
// was ignored when the command started (nohup, a trap) stays ignored.
void install_cleanup_handlers();

// A slot that holds one temporary file's path for the handler. The path is written into the
// slot before the file exists (mkstemp fills it in place), so no moment passes in which the
// file exists and the handler does not know it.
class TemporarySlot {
  public:
    TemporarySlot() = default;
    ~TemporarySlot() { release(); }
    TemporarySlot(const TemporarySlot&) = delete;
    TemporarySlot& operator=(const TemporarySlot&) = delete;

    // Takes a free slot and copies `pattern` into it; returns the slot's buffer, for mkstemp
    // to fill, or nullptr when no slot is free or the pattern does not fit.
    char* take(const char* pattern);
    // The file is gone (renamed or removed): the handler forgets it.
    void release();

  private:
    int index_ = -1;
};

}  // namespace zorbit::host
