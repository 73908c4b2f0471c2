#pragma once

/*  The per-sample loops of the tone stage that do not feed back, four samples at a time, in
    two builds: ToneKernels.cpp for any x86-64 (SSE2) and ToneKernelsAvx2.cpp with AVX2 and
    FMA. Detuner.cpp picks one at run time. Both compile ToneKernelBody.h.

    Every function is pure: it touches only the arrays it is given, so any thread may call
    any of them on its own data. Arrays hold a multiple of lanes values (the caller pads).
*/

namespace tone_kernels
{
constexpr int lanes = 4;

struct Kernels
{
    // out[i] = (shape (treble[i], trebleAmount) + shape (mid[i], midAmount)
    //           + shape (bass[i], bassAmount)) x gain, where shape boosts by sine saturation
    // (amount > 0), cuts with a cosine bend (amount < 0) or passes (0).
    void (*shapeBands) (const double* treble, const double* mid, const double* bass, double trebleAmount,
                        double midAmount, double bassAmount, double gain, double* out, int n) noexcept;

    // The soft clip of z[i], plus the 32-bit float dither scaled to the result's exponent
    // (ditherOffset[i] is the updated xorshift state less 2147483647), rounded to float.
    void (*softClipAndDither) (const double* z, const double* ditherOffset, float* out, int n) noexcept;
};

const Kernels& baseline() noexcept;
const Kernels& avx2Fma() noexcept;
} // namespace tone_kernels
