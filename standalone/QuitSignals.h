#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace cmn
{

/*  Turns SIGTERM (session end, kill) and SIGINT (Ctrl+C in a terminal) into a
    quit request on the message thread, so the application stores its state as
    on a quit from the menu. The signal handler only sets a flag; a timer on the
    message thread polls it.

    installHandlers: any thread, as early as possible (replaces JUCE's own
    SIGINT handler, which would stop the loop without a quit request).
    QuitSignalRouter: message thread only.
*/
class QuitSignalRouter : private juce::Timer
{
public:
    explicit QuitSignalRouter (std::function<void()> onQuitRequested, int pollIntervalMs = 50);
    ~QuitSignalRouter() override;

    static void installHandlers();

    // True once per received signal burst; clears the flag.
    static bool takePendingSignal() noexcept;

private:
    void timerCallback() override;

    std::function<void()> onQuit;

    JUCE_DECLARE_NON_COPYABLE (QuitSignalRouter)
};

} // namespace cmn
