/*
 * Sends SIGINT and SIGTERM to one handler that stores the signal number and sets the installed
 * cancel flag. stopSignal returns that number, and installStopSignals must run first so the flag
 * pointer is set.
 */
#include "stop_signals.h"

#include <csignal>

namespace vz::cli {

namespace {

static_assert(program::CancelFlag::is_always_lock_free, "the signal handler sets the flag");

program::CancelFlag* g_cancel = nullptr;
volatile std::sig_atomic_t g_signal = 0;

extern "C" void onStopSignal(int signal) {
    g_signal = signal;
    if (g_cancel)
        g_cancel->store(true);
}

} // namespace

void installStopSignals(program::CancelFlag& cancel) {
    g_cancel = &cancel;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int stopSignal() {
    return g_signal;
}

} // namespace vz::cli
