// The vocoder loops for any x86-64.
#define VOCODER_KERNEL_NAMESPACE vocoder_kernels_baseline
#include "engine/VocoderKernelBody.h"

const vocoder_kernels::Kernels& vocoder_kernels::baseline() noexcept
{
    using namespace vocoder_kernels_baseline;
    static constexpr Kernels k { applyWindow, analyse, synthesise, unpackSpectrum, packSpectrum, spreadSources, overlapAdd };
    return k;
}
