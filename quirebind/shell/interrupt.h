// Interrupt requests from outside the program (SIGINT, SIGTERM, SIGHUP): the
// handler only notes the signal; a running merge sees it at its next check for a
// cancel request, stops like after Cancel and removes its temporary files, and the
// program then ends by the same signal.
#pragma once

#include <csignal>

namespace quirebind::shell {

namespace detail {
// The noted signal (0 when none); written only by the handler and ClearInterrupt.
extern volatile std::sig_atomic_t pendingSignal;
}  // namespace detail

// Installs the handlers (once per process).
void InstallInterruptHandlers();
// The signal that asked the program to end, or 0. Inline: the merge's loops ask
// for it at every check for a cancel request.
inline int PendingInterrupt() { return detail::pendingSignal; }
// Forgets a noted signal (for tests).
void ClearInterrupt();
// Ends the process by the noted signal, with its default action, so that the
// parent sees how the program ended. Returns only when no signal is noted.
void EndByPendingInterrupt();

}  // namespace quirebind::shell
