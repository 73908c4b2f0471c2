// The tone stage loops for any x86-64.
#define TONE_KERNEL_NAMESPACE tone_kernels_baseline
#include "engine/ToneKernelBody.h"

const tone_kernels::Kernels& tone_kernels::baseline() noexcept
{
    using namespace tone_kernels_baseline;
    static constexpr Kernels k { splitBands, shapeBands, shapeGliding, feedback, softClipAndDither };
    return k;
}
