/*
 * Chooses, once per process, which build of the kernels runs. current() fills one atomic on first
 * use, from the environment variable when it names a build this CPU runs, or else the widest one,
 * and use() may overwrite it later. cpuRuns checks CPU features, and getName gives the names the
 * variable is matched against.
 */
#include "engine/KernelBuild.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kernel_build
{
namespace
{
// No build is chosen yet; no Build value casts to -1.
constexpr int unset = -1;
std::atomic<int> chosen { unset };

Build widestThisCpuRuns() noexcept
{
    return cpuRuns (Build::avx512) ? Build::avx512 : cpuRuns (Build::avx2Fma) ? Build::avx2Fma : Build::sse2;
}

Build fromEnvironment() noexcept
{
    const char* wanted = std::getenv ("HALVERN_KERNELS");

    if (wanted == nullptr || *wanted == 0)
        return widestThisCpuRuns();

    for (auto build : allBuilds)
    {
        // Exact, case-sensitive match; an unknown name falls through to the note below.
        if (std::strcmp (wanted, getName (build)) != 0)
            continue;

        if (cpuRuns (build))
            return build;

        std::fprintf (stderr, "HALVERN_KERNELS=%s: this CPU cannot run that build; using %s\n", wanted,
                      getName (widestThisCpuRuns()));
        return widestThisCpuRuns();
    }

    std::fprintf (stderr, "HALVERN_KERNELS=%s is not one of sse2, avx2, avx512; using %s\n", wanted,
                  getName (widestThisCpuRuns()));
    return widestThisCpuRuns();
}
} // namespace

const char* getName (Build build) noexcept
{
    switch (build)
    {
        case Build::sse2:    return "sse2";
        case Build::avx2Fma: return "avx2";
        case Build::avx512:  return "avx512";
    }

    // Reached only for a value outside the enum.
    return "?";
}

bool cpuRuns (Build build) noexcept
{
    // Must run before __builtin_cpu_supports can be relied on.
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");

    switch (build)
    {
        case Build::sse2:    return true;  // every x86-64 has it
        case Build::avx2Fma: return avx2;
        // AVX-512 also requires the AVX2 and FMA checks to pass.
        case Build::avx512:  return avx2 && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq");
    }

    return false;
}

Build current() noexcept
{
    auto value = chosen.load (std::memory_order_acquire);

    if (value == unset)
    {
        // Two first users at once both read the environment; the first to store wins.
        const auto fresh = (int) fromEnvironment();
        // On failure compare_exchange_strong loads the stored build into value, so a losing caller
        // returns the winner's choice.
        value = chosen.compare_exchange_strong (value, fresh, std::memory_order_acq_rel) ? fresh : value;
    }

    return (Build) value;
}

bool use (Build build) noexcept
{
    if (! cpuRuns (build))
        return false;

    // Release pairs with the acquire load in current().
    chosen.store ((int) build, std::memory_order_release);
    return true;
}
} // namespace kernel_build
