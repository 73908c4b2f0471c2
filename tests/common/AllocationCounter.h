#pragma once

// Counts heap allocations made by the calling thread while counting is on.
namespace AllocationCounter
{
    void start() noexcept;
    long stop() noexcept;
}
