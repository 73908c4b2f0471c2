#pragma once

// Counts heap allocations made by the calling thread while counting is on.
namespace AllocationCounter
{
    void start() noexcept;
    long stop() noexcept;

    // The same for every thread of the process, such as the render pool's workers.
    void startAllThreads() noexcept;
    long stopAllThreads() noexcept;
}
