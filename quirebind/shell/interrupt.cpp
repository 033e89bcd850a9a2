#include "quirebind/shell/interrupt.h"

#include <csignal>
#include <initializer_list>

namespace quirebind::shell {

namespace detail {

volatile std::sig_atomic_t pendingSignal = 0;

}  // namespace detail

namespace {

using detail::pendingSignal;

extern "C" void noteSignal(int signal) { pendingSignal = signal; }

}  // namespace

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls: a read or write of the merge is not cut short.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

void ClearInterrupt() { pendingSignal = 0; }

void EndByPendingInterrupt() {
    const int signal = pendingSignal;
    if (signal == 0) {
        return;
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace quirebind::shell
