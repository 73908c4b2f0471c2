#include "tests/common/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The test executable is linked with --wrap for the malloc family, so every
// allocation made by our code and by JUCE (both linked statically) passes here.
// operator new is replaced to go through malloc too.
extern "C"
{
    void* __real_malloc (std::size_t);
    void* __real_calloc (std::size_t, std::size_t);
    void* __real_realloc (void*, std::size_t);
}

namespace
{
    thread_local bool counting = false;
    thread_local long count = 0;
    std::atomic<bool> countingAll { false };
    std::atomic<long> countAll { 0 };

    inline void noteAllocation() noexcept
    {
        if (counting)
            ++count;

        if (countingAll.load (std::memory_order_relaxed))
            countAll.fetch_add (1, std::memory_order_relaxed);
    }
}

extern "C"
{
    void* __wrap_malloc (std::size_t size)              { noteAllocation(); return __real_malloc (size); }
    void* __wrap_calloc (std::size_t n, std::size_t s)  { noteAllocation(); return __real_calloc (n, s); }
    void* __wrap_realloc (void* p, std::size_t size)    { noteAllocation(); return __real_realloc (p, size); }
}

void AllocationCounter::start() noexcept { count = 0; counting = true; }
long AllocationCounter::stop() noexcept  { counting = false; return count; }

// The caller's start and stop order the counting against the work it hands to other threads:
// the pool's own synchronisation makes their allocations visible before process() returns.
void AllocationCounter::startAllThreads() noexcept { countAll.store (0); countingAll.store (true); }
long AllocationCounter::stopAllThreads() noexcept  { countingAll.store (false); return countAll.load(); }

namespace
{
    void* allocate (std::size_t size)
    {
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size)                                   { return allocate (size); }
void* operator new[] (std::size_t size)                                 { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept   { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void operator delete (void* p) noexcept                                 { std::free (p); }
void operator delete[] (void* p) noexcept                               { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                    { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                  { std::free (p); }
