#pragma once

// Counts heap allocations made by the calling thread between start() and stop().
namespace allocation_count
{
void start() noexcept;
long stop() noexcept;
}
