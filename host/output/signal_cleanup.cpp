// SPDX-License-Identifier: BSD-2-Clause
// Fixed slots of temporary paths and a handler that only calls unlink and raise.
#include "host/output/signal_cleanup.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace zorbit::host {
namespace {

// The command writes three outputs at most; the handler reads only these fixed buffers.
constexpr int kSlots = 8;
char g_paths[kSlots][PATH_MAX];
std::atomic<bool> g_used[kSlots];
static_assert(std::atomic<bool>::is_always_lock_free);

// Every signal whose default action ends the process and that can come from outside it: the
// user (SIGINT, SIGQUIT), the session (SIGHUP), kill, a broken pipe, timers, resource limits,
// abort(). The faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS) are left to their
// default and to the sanitizers' handlers: they come from a fault of the command's own.
constexpr int kSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGABRT, SIGUSR1, SIGUSR2,
                            SIGPIPE, SIGALRM, SIGTERM,   SIGXCPU, SIGXFSZ, SIGVTALRM,
                            SIGPROF, SIGPOLL, SIGSTKFLT, SIGPWR};

void remove_temporaries(int signal_number) {
    for (int i = 0; i < kSlots; ++i) {
        if (g_used[i].load()) unlink(g_paths[i]);
    }
    // SA_RESETHAND has put the default action back and SA_NODEFER leaves the signal
    // unblocked: raising it again ends the process with it.
    raise(signal_number);
}

void install(int signal_number) {
    struct sigaction old {};
    // A signal ignored when the command started (nohup, a trap) stays ignored, and one that
    // has a handler already (a profiler's, a sanitizer's) keeps it.
    if (sigaction(signal_number, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
        old.sa_handler != SIG_DFL)
        return;
    struct sigaction action {};
    action.sa_handler = remove_temporaries;
    // One handler at a time: a second signal waits until the first has ended the process.
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

void install_cleanup_handlers() {
    for (int signal_number : kSignals) install(signal_number);
    // The real-time signals end the process by default too.
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        install(signal_number);
    }
}

char* take_temporary_slot(const char* pattern, int& slot) {
    release_temporary_slot(slot);
    if (std::strlen(pattern) >= PATH_MAX) return nullptr;
    for (int i = 0; i < kSlots; ++i) {
        if (g_used[i].load()) continue;
        std::strcpy(g_paths[i], pattern);
        g_used[i].store(true);
        slot = i;
        return g_paths[i];
    }
    return nullptr;
}

void release_temporary_slot(int& slot) {
    if (slot < 0) return;
    g_used[slot].store(false);
    slot = -1;
}

}  // namespace zorbit::host
