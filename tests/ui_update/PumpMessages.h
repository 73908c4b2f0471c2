#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>

// Runs the message loop on the calling (message) thread until the condition
// holds. The bound is generous and only keeps a broken build from hanging.
inline bool pumpMessagesUntil (const std::function<bool()>& condition, int boundMs = 60000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (boundMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

inline void pumpMessagesFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}
