#include "standalone/QuitSignals.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
struct RestoreDefaultHandlers
{
    ~RestoreDefaultHandlers()
    {
        std::signal (SIGTERM, SIG_DFL);
        std::signal (SIGINT, SIG_DFL);
    }
};
} // namespace

TEST (QuitSignals, TermAndIntBecomeOneQuitRequestOnTheMessageThread)
{
    RestoreDefaultHandlers restore;
    cmn::QuitSignalRouter::installHandlers();
    cmn::QuitSignalRouter::takePendingSignal();

    int requests = 0;
    bool onMessageThread = false;
    cmn::QuitSignalRouter router ([&]
    {
        ++requests;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    }, 10);

    for (const int sig : { SIGTERM, SIGINT })
    {
        requests = 0;
        ASSERT_EQ (std::raise (sig), 0);   // would end the test program without the handler
        // The poll is a timer: on a loaded machine it runs late, so wait for the request.
        ASSERT_TRUE (waitUntil ([&]
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            return requests > 0;
        })) << "signal " << sig;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (requests, 1) << "signal " << sig;
        EXPECT_TRUE (onMessageThread);
    }

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (requests, 1) << "a signal is handled once";
}
