// The tone stage loops with AVX2 and FMA; built with those enabled for this file alone
// (engine/CMakeLists.txt) and called only when the CPU has both.
#define TONE_KERNEL_NAMESPACE tone_kernels_avx2
#include "engine/ToneKernelBody.h"

#if ! (defined (__AVX2__) && defined (__FMA__))
 #error "this file must be built with AVX2 and FMA"
#endif

const tone_kernels::Kernels& tone_kernels::avx2Fma() noexcept
{
    using namespace tone_kernels_avx2;
    static constexpr Kernels k { splitBands, shapeBands, shapeGliding, feedback, softClipAndDither };
    return k;
}
