#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

// Runs fn on a thread of its own (a full-size stack, like the message thread)
// and ends the whole test program if it has not returned after `seconds`: a
// parser caught in an endless loop fails the test instead of hanging ctest.
inline void runOrAbort (const std::string& what, const std::function<void()>& fn, int seconds = 60)
{
    std::packaged_task<void()> task (fn);
    auto done = task.get_future();
    std::thread worker (std::move (task));

    if (done.wait_for (std::chrono::seconds (seconds)) != std::future_status::ready)
    {
        std::fprintf (stderr, "%s: still running after %d s, taken as an endless loop\n", what.c_str(), seconds);
        std::fflush (stderr);
        std::_Exit (3);
    }

    worker.join();
    done.get();
}
