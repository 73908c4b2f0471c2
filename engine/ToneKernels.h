#pragma once

#include "engine/KernelBuild.h"

#include <cstdint>

/*  The per-sample loops of the tone stage, in two builds: ToneKernels.cpp for any x86-64
    (SSE2) and ToneKernelsAvx2.cpp with AVX2 and FMA. Detuner.cpp runs the one
    kernel_build::current() names (the AVX2 one for AVX-512). Both compile ToneKernelBody.h.

    Both sides of the stereo pair travel together: every double array holds the samples
    interleaved, left at even and right at odd positions, so one vector carries both sides of
    one or two samples and the filters that feed back run on the pair at once.

    Every function is pure: it touches only the arrays it is given, so any thread may call
    any of them on its own data. Element arrays hold a multiple of lanes values (the caller
    pads); n counts samples where it says so and elements elsewhere.
*/

namespace tone_kernels
{
constexpr int lanes = 4;

// Inputs of the band split of one chunk of n samples (both sides).
struct SplitChunk
{
    const float* left;
    const float* right;             // a side of zeros when there is only one
    std::uint32_t* dither;          // gets the dither state before each sample, then after the last, interleaved
    std::uint32_t* ditherState;     // the left and right xorshift states, carried on
    // The input and the three FIR stages' outputs, interleaved, each with the stage input's
    // 2 (2 window - 1) elements of history in front (the caller fills them).
    double* stages[4];
    double* treble;                 // the bands, interleaved
    double* mid;
    double* bass;
    double* iir;                    // [stage][A, B][side] of the five IIR stages, carried on
    int n;                          // samples
    int window;                     // FIR window, 2 .. 8
    double weight;                  // 1 / window
    double a;                       // IIR coefficient
};

struct Kernels
{
    // Input (non-finite as silence, near-silence as dither noise), low band by the three FIR
    // stages, bass by the five IIR stages; writes treble, mid and bass (limited to -1..1) and
    // moves the dither states on by the chunk.
    void (*splitBands) (const SplitChunk& chunk) noexcept;

    // out[i] = (shape (treble[i], trebleAmount) + shape (mid[i], midAmount)
    //           + shape (bass[i], bassAmount)) x gain, where shape boosts by sine saturation
    // (amount > 0), cuts with a cosine bend (amount < 0) or passes (0); the gain is leftGain
    // at even and rightGain at odd elements. The mid and bass values lie within -1..1, as
    // splitBands leaves them. n elements.
    void (*shapeBands) (const double* treble, const double* mid, const double* bass, double trebleAmount,
                        double midAmount, double bassAmount, double leftGain, double rightGain, double* out,
                        int n) noexcept;

    // The same with the mid and bass amounts given for every element (while they glide).
    void (*shapeGliding) (const double* treble, const double* mid, const double* bass, double trebleAmount,
                          const double* midAmounts, const double* bassAmounts, double leftGain, double rightGain,
                          double* out, int n) noexcept;

    // The three-stage sine feedback of n samples: io holds the shaped sums and gets z;
    // slew is [stage][side] and carries on.
    void (*feedback) (double* io, int n, double slewAmount, double* slew) noexcept;

    // The soft clip of z[i], plus the 32-bit float dither scaled to the result's exponent
    // (dither[i] is the xorshift state after the sample's update), rounded to float and
    // written to the left and right sides. z and dither hold the elements of the samples
    // padded to a multiple of lanes.
    void (*softClipAndDither) (const double* z, const std::uint32_t* dither, float* left, float* right,
                               int samples) noexcept;
};

const Kernels& baseline() noexcept;
const Kernels& avx2Fma() noexcept;

const Kernels& forBuild (kernel_build::Build build) noexcept;
} // namespace tone_kernels
