// The vocoder loops with AVX-512, sixteen lanes; built with it enabled for this file alone
// (engine/CMakeLists.txt) and called only when the CPU has it.
#define VOCODER_KERNEL_NAMESPACE vocoder_kernels_avx512
#define VOCODER_KERNEL_LANES 16
#include "engine/VocoderKernelBody.h"

#if ! (defined (__AVX512F__) && defined (__AVX512DQ__) && defined (__FMA__))
 #error "this file must be built with AVX-512 F and DQ and FMA"
#endif

const vocoder_kernels::Kernels& vocoder_kernels::avx512() noexcept
{
    using namespace vocoder_kernels_avx512;
    static constexpr Kernels k { applyWindow, analyse, synthesise, unpackSpectrum, packSpectrum, spreadSources, overlapAdd };
    return k;
}
