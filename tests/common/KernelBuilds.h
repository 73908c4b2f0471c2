#pragma once

#include "engine/KernelBuild.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace kernel_build
{
// How gtest shows a build in a failure.
inline void PrintTo (Build build, std::ostream* os) { *os << getName (build); }
} // namespace kernel_build

namespace halvern_test
{
// Runs a test on one build of the engine's loops and puts the previous one back afterwards.
// enter() belongs in SetUp: a build this CPU cannot run skips the test, naming the build,
// rather than leaving it out.
class KernelBuildScope
{
public:
    KernelBuildScope() = default;
    KernelBuildScope (const KernelBuildScope&) = delete;
    KernelBuildScope& operator= (const KernelBuildScope&) = delete;

    ~KernelBuildScope()
    {
        if (previous.has_value())
            kernel_build::use (*previous);
    }

    void enter (kernel_build::Build build)
    {
        if (! kernel_build::cpuRuns (build))
            GTEST_SKIP() << "the " << kernel_build::getName (build) << " build: this CPU cannot run it";

        previous = kernel_build::current();
        ASSERT_TRUE (kernel_build::use (build));
        ASSERT_EQ (kernel_build::current(), build);
    }

private:
    std::optional<kernel_build::Build> previous;
};

inline std::string kernelBuildName (const testing::TestParamInfo<kernel_build::Build>& info)
{
    return kernel_build::getName (info.param);
}
} // namespace halvern_test
