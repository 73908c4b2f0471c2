/*
 * Counts heap allocations per thread. The linker's --wrap sends malloc, calloc and realloc to the
 * __wrap_ functions, which add one to the calling thread's tally while its flag is on, then call
 * the __real_ versions. operator new and delete are replaced to go through malloc and free, so C++
 * allocations are counted as well. start clears and enables the calling thread's tally and stop
 * disables it and returns it; other threads' allocations never enter it.
 */
#include "tests/engine/AllocationCount.h"

#include <cstdlib>
#include <new>

// Linked with --wrap for the malloc family (see CMakeLists.txt), so allocations of
// our code and of the statically linked JUCE pass here; operator new goes through malloc.
extern "C"
{
void* __real_malloc (std::size_t);
void* __real_calloc (std::size_t, std::size_t);
void* __real_realloc (void*, std::size_t);
}

namespace
{
// thread_local, so a count started on one thread sees none of another thread's allocations.
thread_local bool counting = false;
thread_local long allocations = 0;

inline void note() noexcept
{
    if (counting)
        ++allocations;
}

void* allocate (std::size_t size)
{
    // Size 0 becomes 1 so that new still returns a distinct pointer.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

extern "C"
{
void* __wrap_malloc (std::size_t size)             { note(); return __real_malloc (size); }
void* __wrap_calloc (std::size_t n, std::size_t s) { note(); return __real_calloc (n, s); }
// Each realloc call counts once, whatever it does to the block.
void* __wrap_realloc (void* p, std::size_t size)   { note(); return __real_realloc (p, size); }
}

void allocation_count::start() noexcept { allocations = 0; counting = true; }
long allocation_count::stop() noexcept  { counting = false; return allocations; }

void* operator new (std::size_t size)                                   { return allocate (size); }
void* operator new[] (std::size_t size)                                 { return allocate (size); }
// The nothrow forms give malloc's null on failure instead of throwing.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept   { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
// Frees are not counted; only acquisitions are.
void operator delete (void* p) noexcept                                 { std::free (p); }
void operator delete[] (void* p) noexcept                               { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                    { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                  { std::free (p); }
