#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Waits for a condition that another thread makes true. The bound is generous and
// only keeps a broken build from hanging; it is not a timing assertion.
inline bool waitUntil (const std::function<bool()>& condition, int boundMs = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (boundMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}
