#pragma once

/*  The body of the vocoder loops (see VocoderKernels.h), compiled once per instruction set
    inside the namespace VOCODER_KERNEL_NAMESPACE. It includes nothing but intrinsics: an
    inline library function compiled here with AVX2 could otherwise be the copy the linker
    keeps for the whole program.
*/

#include "engine/VocoderKernels.h"

#include <immintrin.h>

#ifndef VOCODER_KERNEL_NAMESPACE
 #error "define VOCODER_KERNEL_NAMESPACE before including this file"
#endif

// Lanes per vector: 8, or 16 in the AVX-512 build.
#ifndef VOCODER_KERNEL_LANES
 #define VOCODER_KERNEL_LANES 8
#endif

namespace VOCODER_KERNEL_NAMESPACE
{
constexpr int width = VOCODER_KERNEL_LANES;
static_assert (width == 8 || width == 16);
static_assert (vocoder_kernels::lanes % width == 0);

using vf = float __attribute__ ((vector_size (4 * width)));
using vi = int __attribute__ ((vector_size (4 * width)));
using vu = unsigned __attribute__ ((vector_size (4 * width)));

inline vf load (const float* p) noexcept { vf v; __builtin_memcpy (&v, p, sizeof (v)); return v; }
inline void store (float* p, vf v) noexcept { __builtin_memcpy (p, &v, sizeof (v)); }
inline vf splat (float x) noexcept { return vf {} + x; }

inline vf select (vi mask, vf a, vf b) noexcept { return (vf) ((mask & (vi) a) | (~mask & (vi) b)); }
inline vf absOf (vf x) noexcept { return (vf) ((vu) x & 0x7fffffffu); }
inline vf signOf (vf x) noexcept { return (vf) ((vu) x & 0x80000000u); }
inline vf xorBits (vf x, vf bits) noexcept { return (vf) ((vu) x ^ (vu) bits); }
inline vf minOf (vf a, vf b) noexcept { return select (a < b, a, b); }
inline vf maxOf (vf a, vf b) noexcept { return select (a > b, a, b); }

// a * b + c, fused where the target has it.
inline vf madd (vf a, vf b, vf c) noexcept
{
   #if VOCODER_KERNEL_LANES == 16
    return (vf) _mm512_fmadd_ps ((__m512) a, (__m512) b, (__m512) c);
   #elif defined (__FMA__)
    return (vf) _mm256_fmadd_ps ((__m256) a, (__m256) b, (__m256) c);
   #else
    return a * b + c;
   #endif
}

inline vf squareRoot (vf x) noexcept
{
   #if VOCODER_KERNEL_LANES == 16
    // Every lane masked in, x passed through: the plain form reads an undefined vector.
    return (vf) _mm512_mask_sqrt_ps ((__m512) x, (__mmask16) 0xffff, (__m512) x);
   #elif defined (__AVX__)
    return (vf) _mm256_sqrt_ps ((__m256) x);
   #else
    __m128 half[2];
    __builtin_memcpy (half, &x, sizeof (x));
    half[0] = _mm_sqrt_ps (half[0]);
    half[1] = _mm_sqrt_ps (half[1]);
    vf r;
    __builtin_memcpy (&r, half, sizeof (r));
    return r;
   #endif
}

// Nearest integer (ties to even) of |x| < 2^22, as a float: adding and taking away
// 1.5 x 2^23 leaves no fraction.
inline vf roundNearest (vf x) noexcept
{
    const vf magic = splat (12582912.0f);
    return (x + magic) - magic;
}

constexpr float pi = 3.14159265358979323846f;

// 2 pi and pi / 2 in two parts: the first has few enough bits that n times it is exact for
// the small n here, the second holds the rest, so x - n 2 pi loses nothing but x's rounding.
constexpr float twoPiHi = 6.28125f, twoPiLo = 1.9353071795864769e-3f;
constexpr float halfPiHi = 1.5703125f, halfPiLo = 4.8382679489661923e-4f;

inline vf wrapToPi (vf x) noexcept
{
    const vf turns = roundNearest (x * splat (0.15915494309189535f));
    return madd (turns, splat (-twoPiLo), madd (turns, splat (-twoPiHi), x));
}

// atan2 to float accuracy: octant reduction, then a minimax polynomial on [0, tan (pi / 8)].
inline vf arcTangent2 (vf y, vf x) noexcept
{
    const vf ax = absOf (x), ay = absOf (y);
    const vf hi = maxOf (ax, ay), lo = minOf (ax, ay);
    // Above tan (pi / 8), atan (lo / hi) = pi / 4 + atan ((lo - hi) / (lo + hi)): one division
    // either way, the octant decided without one.
    const vi reduce = lo > splat (0.41421356237309503f) * hi;
    const vf t = select (reduce, lo - hi, lo) / select (reduce, lo + hi, hi);
    const vf base = select (reduce, splat (0.78539816339744831f), splat (0.0f));

    const vf z = t * t;
    vf r = madd (splat (8.05374449538e-2f), z, splat (-1.38776856032e-1f));
    r = madd (r, z, splat (1.99777106478e-1f));
    r = madd (r, z, splat (-3.33329491539e-1f));
    r = madd (r * z, t, t) + base;

    r = select (ay > ax, splat (1.57079632679489662f) - r, r);
    r = select (x < splat (0.0f), splat (pi) - r, r);
    return xorBits (r, signOf (y));  // copysign (r, y), as r >= 0
}

// sin and cos of x in [-pi, pi]: quadrant reduction, minimax polynomials on [-pi/4, pi/4].
inline void sineCosine (vf x, vf& sinOut, vf& cosOut) noexcept
{
    const vf q = roundNearest (x * splat (0.63661977236758134f));
    const vf r = madd (q, splat (-halfPiLo), madd (q, splat (-halfPiHi), x));
    const vu j = (vu) __builtin_convertvector (q, vi);

    const vf z = r * r;
    vf s = madd (splat (-1.9515295891e-4f), z, splat (8.3321608736e-3f));
    s = madd (s, z, splat (-1.6666654611e-1f));
    s = madd (s * z, r, r);
    vf c = madd (splat (2.443315711809948e-5f), z, splat (-1.388731625493765e-3f));
    c = madd (c, z, splat (4.166664568298827e-2f));
    c = madd (c * z, z, madd (splat (-0.5f), z, splat (1.0f)));

    // Quadrant j: (sin, cos) = (s, c), (c, -s), (-s, -c), (-c, s).
    const vi odd = (vi) ((j & 1u) != 0u);
    const vf sinSign = (vf) ((j & 2u) << 30), cosSign = (vf) (((j + 1u) & 2u) << 30);
    sinOut = xorBits (select (odd, c, s), sinSign);
    cosOut = xorBits (select (odd, s, c), cosSign);
}

void applyWindow (const float* input, const float* window, float* frame, int n) noexcept
{
    for (int k = 0; k < n; k += width)
        store (frame + k, load (input + k) * load (window + k));
}

// Bins k .. k + width - 1 of an interleaved (re, im) spectrum, split; and back.
// (clang, which builds the fuzz targets, spells GCC's __builtin_shuffle as
// __builtin_shufflevector with the indices as arguments.)
#if VOCODER_KERNEL_LANES == 16
 #define VOCODER_EVEN 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30
 #define VOCODER_ODD 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31
 #define VOCODER_LOW_PAIRS 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23
 #define VOCODER_HIGH_PAIRS 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31
 #define VOCODER_REVERSED 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0
#else
 #define VOCODER_EVEN 0, 2, 4, 6, 8, 10, 12, 14
 #define VOCODER_ODD 1, 3, 5, 7, 9, 11, 13, 15
 #define VOCODER_LOW_PAIRS 0, 8, 1, 9, 2, 10, 3, 11
 #define VOCODER_HIGH_PAIRS 4, 12, 5, 13, 6, 14, 7, 15
 #define VOCODER_REVERSED 7, 6, 5, 4, 3, 2, 1, 0
#endif

inline void loadBins (const float* spectrum, vf& re, vf& im) noexcept
{
    const vf a = load (spectrum), b = load (spectrum + width);
   #if defined (__clang__)
    re = __builtin_shufflevector (a, b, VOCODER_EVEN);
    im = __builtin_shufflevector (a, b, VOCODER_ODD);
   #else
    re = __builtin_shuffle (a, b, vi { VOCODER_EVEN });
    im = __builtin_shuffle (a, b, vi { VOCODER_ODD });
   #endif
}

inline void storeBins (float* spectrum, vf re, vf im) noexcept
{
   #if defined (__clang__)
    store (spectrum, __builtin_shufflevector (re, im, VOCODER_LOW_PAIRS));
    store (spectrum + width, __builtin_shufflevector (re, im, VOCODER_HIGH_PAIRS));
   #else
    store (spectrum, __builtin_shuffle (re, im, vi { VOCODER_LOW_PAIRS }));
    store (spectrum + width, __builtin_shuffle (re, im, vi { VOCODER_HIGH_PAIRS }));
   #endif
}

inline vf reversed (vf v) noexcept
{
   #if defined (__clang__)
    return __builtin_shufflevector (v, v, VOCODER_REVERSED);
   #else
    return __builtin_shuffle (v, vi { VOCODER_REVERSED });
   #endif
}

#undef VOCODER_EVEN
#undef VOCODER_ODD
#undef VOCODER_LOW_PAIRS
#undef VOCODER_HIGH_PAIRS
#undef VOCODER_REVERSED

// Bins m - width + 1 .. m of an interleaved spectrum, split, lane j holding bin m - j; and back.
inline void loadMirroredBins (const float* spectrum, int m, vf& re, vf& im) noexcept
{
    loadBins (spectrum + 2 * (m - width + 1), re, im);
    re = reversed (re);
    im = reversed (im);
}

inline void storeMirroredBins (float* spectrum, int m, vf re, vf im) noexcept
{
    storeBins (spectrum + 2 * (m - width + 1), reversed (re), reversed (im));
}

void unpackSpectrum (const float* packed, const float* cosines, const float* sines, float* spectrum, int n) noexcept
{
    // packed holds Z = the n / 2 point DFT of z[j] = x[2j] + i x[2j + 1], with Z[n / 2] = Z[0]
    // after it. With E, O the DFTs of the even and odd samples, E[k] = (Z[k] + conj Z[m - k]) / 2,
    // O[k] = (Z[k] - conj Z[m - k]) / 2i, X[k] = E[k] + W^k O[k] and X[m - k] = conj (E[k] - W^k O[k]),
    // W = e^(-2 pi i / n).
    const int m = n / 2;
    const vf half = splat (0.5f);

    for (int k = 0; k < m / 2; k += width)
    {
        vf ar, ai, br, bi;
        loadBins (packed + 2 * k, ar, ai);
        loadMirroredBins (packed, m - k, br, bi);
        const vf er = half * (ar + br), ei = half * (ai - bi);
        const vf orr = half * (ai + bi), oi = half * (br - ar);
        const vf c = load (cosines + k), s = load (sines + k);
        const vf tr = madd (c, orr, s * oi), ti = madd (c, oi, -(s * orr));
        storeBins (spectrum + 2 * k, er + tr, ei + ti);
        storeMirroredBins (spectrum, m - k, er - tr, ti - ei);
    }

    // The middle bin pairs with itself, and W^(m / 2) = -i.
    spectrum[m] = packed[m];
    spectrum[m + 1] = -packed[m + 1];
}

void packSpectrum (const float* spectrum, const float* cosines, const float* sines, float* packed, int n) noexcept
{
    // The inverse of unpackSpectrum for a conjugate-symmetric spectrum of bins 0 .. n / 2 (the
    // imaginary parts of the first and the last taken as 0): Z[k] = E'[k] + i O'[k] with
    // E'[k] = X[k] + conj X[m - k], O'[k] = (X[k] - conj X[m - k]) W^-k; an n / 2 point inverse
    // DFT of Z then gives x[2j] + i x[2j + 1], as the n point inverse of the whole spectrum.
    const int m = n / 2;

    for (int k = 0; k < m / 2; k += width)
    {
        vf ar, ai, br, bi;
        loadBins (spectrum + 2 * k, ar, ai);
        loadMirroredBins (spectrum, m - k, br, bi);
        const vf er = ar + br, ei = ai - bi;
        const vf dr = ar - br, di = ai + bi;
        const vf c = load (cosines + k), s = load (sines + k);
        const vf orr = madd (dr, c, -(di * s)), oi = madd (di, c, dr * s);
        storeBins (packed + 2 * k, er - oi, ei + orr);
        storeMirroredBins (packed, m - k, er + oi, orr - ei);
    }

    packed[m] = 2.0f * spectrum[m];
    packed[m + 1] = -2.0f * spectrum[m + 1];
}

void analyse (const float* spectrum, float* lastPhase, float* magnitude, float* deviation, int numBins) noexcept
{
    // k pi / 4 is (k & 7) pi / 4 modulo 2 pi, and k & 7 is the lane modulo 8.
    vf expected;

    for (int lane = 0; lane < width; ++lane)
        expected[lane] = (float) (lane & 7) * (0.25f * pi);

    const vf largest = splat (3.402823466e38f);

    for (int k = 0; k < numBins; k += width)
    {
        vf x, y;
        loadBins (spectrum + 2 * k, x, y);
        const vf power = madd (x, x, y * y);
        const vi finite = power <= largest;  // false for inf and NaN
        const vf phase = select (finite & (y != splat (0.0f)), arcTangent2 (y, x), splat (0.0f));

        store (magnitude + k, select (finite, splat (2.0f) * squareRoot (power), splat (0.0f)));
        store (deviation + k, wrapToPi ((phase - load (lastPhase + k)) - expected));
        store (lastPhase + k, phase);
    }
}

void synthesise (const float* magnitude, const float* base, const float* deviation, float ratio,
                 float* sumPhase, float* spectrum, int numBins) noexcept
{
    const vf r = splat (ratio);

    for (int k = 0; k < numBins; k += width)
    {
        const vf phase = wrapToPi (load (sumPhase + k) + madd (r, load (deviation + k), load (base + k)));
        store (sumPhase + k, phase);

        vf s, c;
        sineCosine (phase, s, c);
        const vf m = load (magnitude + k);
        storeBins (spectrum + 2 * k, m * c, m * s);
    }
}

void spreadSources (const float* magnitude, const float* deviation, const unsigned* masks, const int* starts,
                    float* spreadMagnitude, float* spreadDeviation, int numBins) noexcept
{
    constexpr int block = vocoder_kernels::lanes;

    for (int b = 0; b < numBins / block; ++b)
    {
        const unsigned mask = masks[b];
        const int start = starts[b];
        float* m = spreadMagnitude + b * block;
        float* d = spreadDeviation + b * block;

       #if VOCODER_KERNEL_LANES == 16
        _mm512_store_ps (m, _mm512_maskz_expandloadu_ps ((__mmask16) mask, magnitude + start));
        _mm512_store_ps (d, _mm512_maskz_expandloadu_ps ((__mmask16) mask, deviation + start));
       #else
        for (int j = 0, next = start; j < block; ++j)
        {
            const bool taken = (mask >> j & 1u) != 0;
            m[j] = taken ? magnitude[next] : 0.0f;
            d[j] = taken ? deviation[next] : 0.0f;
            next += taken ? 1 : 0;
        }
       #endif
    }
}

void overlapAdd (const float* frame, const float* scale, float* accum, int n) noexcept
{
    for (int k = 0; k < n; k += width)
        store (accum + k, madd (load (scale + k), load (frame + k), load (accum + k)));
}

} // namespace VOCODER_KERNEL_NAMESPACE
