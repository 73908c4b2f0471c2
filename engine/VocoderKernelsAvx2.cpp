// The vocoder loops with AVX2 and FMA; built with those enabled for this file alone
// (engine/CMakeLists.txt) and called only when the CPU has both.
#define VOCODER_KERNEL_NAMESPACE vocoder_kernels_avx2
#include "engine/VocoderKernelBody.h"

#if ! (defined (__AVX2__) && defined (__FMA__))
 #error "this file must be built with AVX2 and FMA"
#endif

const vocoder_kernels::Kernels& vocoder_kernels::avx2Fma() noexcept
{
    using namespace vocoder_kernels_avx2;
    static constexpr Kernels k { applyWindow, analyse, synthesise, unpackSpectrum, packSpectrum, spreadSources, overlapAdd };
    return k;
}
