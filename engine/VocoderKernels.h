#pragma once

#include "engine/KernelBuild.h"

/*  The per-bin and per-sample loops of the phase vocoder, in three builds: VocoderKernels.cpp
    for any x86-64 (SSE2) and VocoderKernelsAvx2.cpp with AVX2 and FMA, eight lanes at a time,
    and VocoderKernelsAvx512.cpp with AVX-512, sixteen. PitchShifter.cpp runs the one
    kernel_build::current() names. All compile VocoderKernelBody.h.

    Every function is pure: it touches only the arrays it is given, so any thread may call
    any of them on its own data.
*/

namespace vocoder_kernels
{
// The widest build's lanes.
constexpr int lanes = 16;

// The arrays each function works on. Sizes are multiples of lanes; every pointer is
// aligned to 64 bytes.
struct Kernels
{
    // frame[k] = input[k] * window[k], k < n.
    void (*applyWindow) (const float* input, const float* window, float* frame, int n) noexcept;

    // Per bin k < numBins of the interleaved (re, im) spectrum: magnitude 2 |X|, phase
    // atan2 (im, re) (0 where im is 0); the phase step since lastPhase less k pi / 4, wrapped
    // to +-pi, goes to deviation; the phase to lastPhase. A bin whose magnitude is not finite
    // counts as silence with phase 0.
    void (*analyse) (const float* spectrum, float* lastPhase, float* magnitude, float* deviation,
                     int numBins) noexcept;

    // Per bin k < numBins: sumPhase += base + ratio x deviation, wrapped to +-pi; then the
    // interleaved spectrum's (re, im) = magnitude (cos, sin) (sumPhase).
    void (*synthesise) (const float* magnitude, const float* base, const float* deviation, float ratio,
                        float* sumPhase, float* spectrum, int numBins) noexcept;

    // The spectrum of n real samples (bins 0 .. n / 2, interleaved) from packed, the n / 2
    // point complex DFT of the samples taken in pairs as (re, im), followed by a copy of its
    // first value. cosines and sines hold cos and sin (2 pi k / n), k < n / 4.
    void (*unpackSpectrum) (const float* packed, const float* cosines, const float* sines, float* spectrum,
                            int n) noexcept;

    // The reverse: from bins 0 .. n / 2 of a real signal's spectrum (the imaginary parts of the
    // first and last bin 0), what an n / 2 point inverse complex DFT turns into the n samples,
    // in pairs, as the n point inverse DFT would give them. Writes n / 2 + 1 values.
    void (*packSpectrum) (const float* spectrum, const float* cosines, const float* sines, float* packed,
                          int n) noexcept;

    // Spreads consecutive source values over the bins of each block of lanes bins: bin
    // b x lanes + j takes the next source value when bit j of masks[b] is set (the first from
    // starts[b]), else 0; for both arrays alike. numBins is a multiple of lanes.
    void (*spreadSources) (const float* magnitude, const float* deviation, const unsigned* masks,
                           const int* starts, float* spreadMagnitude, float* spreadDeviation,
                           int numBins) noexcept;

    // accum[k] += scale[k] * frame[k], k < n.
    void (*overlapAdd) (const float* frame, const float* scale, float* accum, int n) noexcept;
};

// The builds; avx2Fma only where the CPU has AVX2 and FMA, avx512 only where it has
// AVX-512 F and DQ as well.
const Kernels& baseline() noexcept;
const Kernels& avx2Fma() noexcept;
const Kernels& avx512() noexcept;

const Kernels& forBuild (kernel_build::Build build) noexcept;
} // namespace vocoder_kernels
