#pragma once

/*  Which build of the vocoder and tone loops the engine runs: SSE2 (any x86-64), AVX2 with
    FMA, or AVX-512 (sixteen lanes for the vocoder; the tone stage has no build wider than
    AVX2 and runs that one).

    The widest build the CPU runs is the default. The environment variable HALVERN_KERNELS
    (sse2, avx2 or avx512) picks another; it is read once, at the engine's first use (the
    first prepare), and a name this CPU cannot run is ignored with a note on stderr.

    Threads:
    - current: any thread; one atomic load once the choice is made. The vocoder reads it once
      per frame, the tone stage once per block.
    - use: the message thread (tests and tools), while no block is being processed.
*/

namespace kernel_build
{
enum class Build { sse2, avx2Fma, avx512 };

constexpr Build allBuilds[] = { Build::sse2, Build::avx2Fma, Build::avx512 };

// "sse2", "avx2", "avx512": the names HALVERN_KERNELS takes.
const char* getName (Build build) noexcept;

bool cpuRuns (Build build) noexcept;

Build current() noexcept;

// Makes every later frame and block run this build. Returns false, changing nothing, when
// the CPU cannot run it.
bool use (Build build) noexcept;
} // namespace kernel_build
