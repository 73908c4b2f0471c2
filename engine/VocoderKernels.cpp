// The vocoder loops for any x86-64.
#define VOCODER_KERNEL_NAMESPACE vocoder_kernels_baseline
#include "engine/VocoderKernelBody.h"

const vocoder_kernels::Kernels& vocoder_kernels::baseline() noexcept
{
    using namespace vocoder_kernels_baseline;
    // The fields follow the order of Kernels, from applyWindow to overlapAdd.
    static constexpr Kernels k { applyWindow, analyse, synthesise, unpackSpectrum, packSpectrum, spreadSources, overlapAdd };
    return k;
}

const vocoder_kernels::Kernels& vocoder_kernels::forBuild (kernel_build::Build build) noexcept
{
    switch (build)
    {
        case kernel_build::Build::avx512:  return avx512();
        case kernel_build::Build::avx2Fma: return avx2Fma();
        case kernel_build::Build::sse2:    break;
    }

    // sse2 breaks out of the switch, as would any other value, so both end here with the baseline
    // loops.
    return baseline();
}
