// The tone stage loops for any x86-64.
#define TONE_KERNEL_NAMESPACE tone_kernels_baseline
#include "engine/ToneKernelBody.h"

const tone_kernels::Kernels& tone_kernels::baseline() noexcept
{
    using namespace tone_kernels_baseline;
    static constexpr Kernels k { splitBands, shapeBands, shapeGliding, feedback, softClipAndDither };
    return k;
}

const tone_kernels::Kernels& tone_kernels::forBuild (kernel_build::Build build) noexcept
{
    // Only sse2 takes the baseline loops; every other build, AVX-512 included, gets the AVX2 and
    // FMA table, the widest tone build.
    return build == kernel_build::Build::sse2 ? baseline() : avx2Fma();
}
