/*
 * Shares one lock-free atomic between the signal handler and the message thread: the handler
 * stores the signal number, and the router's timer swaps it back to zero and calls onQuit when it
 * was set.
 */
#include "standalone/QuitSignals.h"

#include <atomic>
#include <csignal>

namespace cmn
{

namespace
{
    std::atomic<int> pendingQuitSignal { 0 };
    static_assert (std::atomic<int>::is_always_lock_free, "the flag is set from a signal handler");

    void onQuitSignal (int sig)
    {
        pendingQuitSignal.store (sig);
    }
}

void QuitSignalRouter::installHandlers()
{
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    // SA_RESTART resumes interrupted system calls instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);
}

bool QuitSignalRouter::takePendingSignal() noexcept
{
    // Several signals arriving before one poll collapse into a single quit request.
    return pendingQuitSignal.exchange (0) != 0;
}

QuitSignalRouter::QuitSignalRouter (std::function<void()> onQuitRequested, int pollIntervalMs)
    : onQuit (std::move (onQuitRequested))
{
    startTimer (pollIntervalMs);
}

QuitSignalRouter::~QuitSignalRouter()
{
    stopTimer();
}

void QuitSignalRouter::timerCallback()
{
    if (takePendingSignal() && onQuit != nullptr)
        onQuit();
}

} // namespace cmn
