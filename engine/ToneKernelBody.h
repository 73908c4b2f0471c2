#pragma once

/*  The body of the tone stage loops (see ToneKernels.h), compiled once per instruction set
    inside the namespace TONE_KERNEL_NAMESPACE. It includes nothing but intrinsics: an inline
    library function compiled here with AVX2 could otherwise be the copy the linker keeps
    for the whole program.
*/

#include "engine/ToneKernels.h"

#include <immintrin.h>

#ifndef TONE_KERNEL_NAMESPACE
 #error "define TONE_KERNEL_NAMESPACE before including this file"
#endif

namespace TONE_KERNEL_NAMESPACE
{
// Four doubles (two samples of both sides) and two (one sample of both sides).
using vd = double __attribute__ ((vector_size (32)));
using vl = long __attribute__ ((vector_size (32)));
using vd2 = double __attribute__ ((vector_size (16)));
using vl2 = long __attribute__ ((vector_size (16)));
using vf4 = float __attribute__ ((vector_size (16)));
using vi4 = int __attribute__ ((vector_size (16)));

template <typename V> inline V load (const double* p) noexcept { V v; __builtin_memcpy (&v, p, sizeof (v)); return v; }
template <typename V> inline void store (double* p, V v) noexcept { __builtin_memcpy (p, &v, sizeof (v)); }
template <typename V> inline V splat (double x) noexcept { return V {} + x; }

template <typename V> struct Mask;
template <> struct Mask<vd>  { using type = vl; };
template <> struct Mask<vd2> { using type = vl2; };
template <typename V> using MaskOf = typename Mask<V>::type;

template <typename V>
inline V select (MaskOf<V> mask, V a, V b) noexcept { return mask ? a : b; }

template <typename V>
inline V absOf (V x) noexcept { return (V) ((MaskOf<V>) x & 0x7fffffffffffffffL); }

// x limited to -limit..limit (x < -limit ? -limit : (limit < x ? limit : x)), by min and max.
inline vd2 clampTo (vd2 x, double limit) noexcept
{
    return (vd2) _mm_max_pd (_mm_set1_pd (-limit), _mm_min_pd (_mm_set1_pd (limit), (__m128d) x));
}

inline vd clampTo (vd x, double limit) noexcept
{
   #if defined (__AVX__)
    return (vd) _mm256_max_pd (_mm256_set1_pd (-limit), _mm256_min_pd (_mm256_set1_pd (limit), (__m256d) x));
   #else
    vd2 low, high;
    __builtin_memcpy (&low, &x, 16);
    __builtin_memcpy (&high, (const char*) &x + 16, 16);
    low = clampTo (low, limit);
    high = clampTo (high, limit);
    __builtin_memcpy (&x, &low, 16);
    __builtin_memcpy ((char*) &x + 16, &high, 16);
    return x;
   #endif
}

// Whether any lane of a comparison is set.
inline bool anyLane (vl2 m) noexcept { return _mm_movemask_pd ((__m128d) m) != 0; }

inline bool anyLane (vl m) noexcept
{
   #if defined (__AVX__)
    return _mm256_movemask_pd ((__m256d) m) != 0;
   #else
    __m128i low, high;
    __builtin_memcpy (&low, &m, 16);
    __builtin_memcpy (&high, (const char*) &m + 16, 16);
    return _mm_movemask_epi8 (_mm_or_si128 (low, high)) != 0;
   #endif
}

// a * b + c, fused where the target has it.
inline vd madd (vd a, vd b, vd c) noexcept
{
   #if defined (__FMA__)
    return (vd) _mm256_fmadd_pd ((__m256d) a, (__m256d) b, (__m256d) c);
   #else
    return a * b + c;
   #endif
}

inline vd2 madd (vd2 a, vd2 b, vd2 c) noexcept
{
   #if defined (__FMA__)
    return (vd2) _mm_fmadd_pd ((__m128d) a, (__m128d) b, (__m128d) c);
   #else
    return a * b + c;
   #endif
}

//==============================================================================
// sin x = x - x^3 P (x^2) for |x| <= 1.6 and cos x = 1 - x^2 Q (x^2) for |x| <= 1, with P and
// Q fitted on those ranges (Chebyshev, error 5e-19 and 6e-18): within a bit of the library,
// far below what the float output can show. Larger sine arguments (a treble boost of a loud
// signal) take the library's path, lane by lane.
constexpr double sineRange = 1.6;

template <typename V>
inline V sineSeries (V z) noexcept
{
    V p = splat<V> (-2.72848526429958e-15);
    p = madd (p, z, splat<V> (7.643728492315687e-13));
    p = madd (p, z, splat<V> (-1.605896959588758e-10));
    p = madd (p, z, splat<V> (2.5052107495717588e-08));
    p = madd (p, z, splat<V> (-2.755731921819272e-06));
    p = madd (p, z, splat<V> (0.00019841269841251312));
    p = madd (p, z, splat<V> (-0.00833333333333331));
    return madd (p, z, splat<V> (0.16666666666666666));
}

template <typename V>
inline V cosineSeries (V z) noexcept
{
    V p = splat<V> (1.1304620460700782e-11);
    p = madd (p, z, splat<V> (-2.0874477943664777e-09));
    p = madd (p, z, splat<V> (2.755730370192223e-07));
    p = madd (p, z, splat<V> (-2.4801587247292686e-05));
    p = madd (p, z, splat<V> (0.0013888888888798428));
    p = madd (p, z, splat<V> (-0.0416666666666661));
    return madd (p, z, splat<V> (0.5));
}

// The series alone, for |x| <= 1.6.
template <typename V>
inline V sineInRange (V x) noexcept
{
    const V z = x * x;
    return madd (-(x * z), sineSeries (z), x);
}

template <typename V>
inline V sine (V x) noexcept
{
    V y = sineInRange (x);
    const auto outside = absOf (x) > splat<V> (sineRange);

    if (anyLane (outside))
        for (int i = 0; i < (int) (sizeof (V) / sizeof (double)); ++i)
            if (outside[i])
                y[i] = __builtin_sin (x[i]);

    return y;
}

// For |x| <= 1.
template <typename V>
inline V cosine (V x) noexcept
{
    const V z = x * x;
    return splat<V> (1.0) - z * cosineSeries (z);
}

//==============================================================================
// Boost by sine saturation, cut by attenuation with a cosine bend; an amount of -1 removes
// the band, +3 replaces it by 3 sin(x pi / 2).
constexpr double halfPi = 1.5707963267948966;

inline vd boost (vd x, vd amount) noexcept
{
    const vd one = splat<vd> (1.0);
    return madd (x, one - select<vd> (amount < one, amount, one), amount * sine (x * splat<vd> (halfPi)));
}

inline vd cut (vd x, vd amount) noexcept
{
    x = clampTo (x, 1.0);
    const vd one = splat<vd> (1.0);
    const vd m = select<vd> (-amount < one, -amount, one);
    // cos is even: cos (-m x) is cos (m x).
    const vd c = cosine (m * x);
    return (one - m) * select<vd> (splat<vd> (0.0) < x, (x + one) - c, (x + c) - one);
}

inline vd shape (vd x, double amount) noexcept
{
    if (amount > 0.0)
        return boost (x, splat<vd> (amount));

    if (amount < 0.0)
        return cut (x, splat<vd> (amount));

    return x;
}

inline vd shape (vd x, vd amount) noexcept
{
    const vd zero = splat<vd> (0.0);
    return select<vd> (zero < amount, boost (x, amount), select<vd> (amount < zero, cut (x, amount), x));
}

void shapeBands (const double* treble, const double* mid, const double* bass, double trebleAmount, double midAmount,
                 double bassAmount, double leftGain, double rightGain, double* out, int n) noexcept
{
    const vd gain { leftGain, rightGain, leftGain, rightGain };

    for (int i = 0; i < n; i += tone_kernels::lanes)
    {
        const vd sum = (shape (load<vd> (treble + i), trebleAmount) + shape (load<vd> (mid + i), midAmount))
                     + shape (load<vd> (bass + i), bassAmount);
        store (out + i, sum * gain);
    }
}

void shapeGliding (const double* treble, const double* mid, const double* bass, double trebleAmount,
                   const double* midAmounts, const double* bassAmounts, double leftGain, double rightGain, double* out,
                   int n) noexcept
{
    const vd gain { leftGain, rightGain, leftGain, rightGain };

    for (int i = 0; i < n; i += tone_kernels::lanes)
    {
        const vd sum = (shape (load<vd> (treble + i), trebleAmount) + shape (load<vd> (mid + i), load<vd> (midAmounts + i)))
                     + shape (load<vd> (bass + i), load<vd> (bassAmounts + i));
        store (out + i, sum * gain);
    }
}

//==============================================================================
// One FIR stage over interleaved elements: 1.125 x the mean of the newest window samples
// minus 0.125 x the mean of the window before, summed newest first.
template <int window>
void runFir (const double* in, double* out, int n, double weight) noexcept
{
    const vd scaled = splat<vd> (weight), older = splat<vd> (-0.125 * weight), newer = splat<vd> (1.125);

    for (int i = 0; i < n; i += tone_kernels::lanes)
    {
        vd sum = load<vd> (in + i);

        for (int j = 1; j < window; ++j)
            sum += load<vd> (in + i - 2 * j);

        vd s = newer * (sum * scaled);

        for (int j = window; j < 2 * window; ++j)
            s = madd (older, load<vd> (in + i - 2 * j), s);

        store (out + i, s);
    }
}

void splitBands (const tone_kernels::SplitChunk& c) noexcept
{
    const int n = c.n, elements = 2 * n, padded = (elements + tone_kernels::lanes - 1) & ~(tone_kernels::lanes - 1);
    double* const x = c.stages[0];

    // A non-finite sample would stay in the filters for good: take it as silence. Keep
    // denormals out of the filters: near-silence becomes tiny noise from the dither state.
    for (int i = 0; i < n; ++i)
    {
        const float side[2] = { c.left[i], c.right[i] };

        for (int s = 0; s < 2; ++s)
        {
            const auto v = (double) side[s];
            const auto finite = __builtin_fabs (v) <= __DBL_MAX__ ? v : 0.0;
            x[2 * i + s] = __builtin_fabs (finite) < 1.18e-23 ? (double) c.dither[2 * i + s] * 1.18e-17 : finite;
        }
    }

    for (int i = elements; i < padded; ++i)
        x[i] = 0.0;

    for (int stage = 0; stage < 3; ++stage)
    {
        switch (c.window)
        {
            case 2:  runFir<2> (c.stages[stage], c.stages[stage + 1], padded, c.weight); break;
            case 4:  runFir<4> (c.stages[stage], c.stages[stage + 1], padded, c.weight); break;
            case 6:  runFir<6> (c.stages[stage], c.stages[stage + 1], padded, c.weight); break;
            default: runFir<8> (c.stages[stage], c.stages[stage + 1], padded, c.weight); break;
        }
    }

    // Bass by five IIR stages on the low band, a sample (both sides) at a time. Each stage:
    // B' = (u - A + B) a / 2, A' = a u + (A + B)(1 - a), written so that a state waits on
    // its last value through two operations only.
    vd2 A[5], B[5];

    for (int stage = 0; stage < 5; ++stage)
    {
        A[stage] = load<vd2> (c.iir + 4 * stage);
        B[stage] = load<vd2> (c.iir + 4 * stage + 2);
    }

    const vd2 a = splat<vd2> (c.a), oneMinusA = splat<vd2> (1.0 - c.a), halfA = splat<vd2> (0.5 * c.a);
    const double* const lowBand = c.stages[3];

    for (int i = 0; i < elements; i += 2)
    {
        const vd2 low = load<vd2> (lowBand + i);
        vd2 u = low;

        for (int stage = 0; stage < 5; ++stage)
        {
            const vd2 newB = madd (B[stage] - A[stage], halfA, u * halfA);
            const vd2 newA = madd (A[stage] + B[stage], oneMinusA, a * u);
            A[stage] = newA;
            B[stage] = newB;
            u = newA;
        }

        store (c.treble + i, load<vd2> (x + i) - low);
        store (c.mid + i, clampTo (low - u, 1.0));
        store (c.bass + i, clampTo (u, 1.0));
    }

    for (int i = elements; i < padded; ++i)
        c.treble[i] = c.mid[i] = c.bass[i] = 0.0;

    for (int stage = 0; stage < 5; ++stage)
    {
        store (c.iir + 4 * stage, A[stage]);
        store (c.iir + 4 * stage + 2, B[stage]);
    }
}

//==============================================================================
// The sine feedback: per stage y = s + g sin (s - u) with g = |u| / 2 + 0.5, and the new
// state s' = g y. The arguments are nearly always tiny (up to 2^-8), where
// sin x = x - x^3/6 + x^5/120 to double rounding; the state is then taken as
// g s + g^2 (x - x^3/6), a chain of three operations from one sample's state to the next
// instead of seven, which leaves out g^2 x^5/120 (below 2^-46 of the state's step, far
// below what the float output shows). A side with a larger argument at any stage takes the
// full sine for the whole sample, so neither side's result depends on the other's.
struct Slew
{
    vd2 s1, s2, s3;
};

constexpr double smallSquare = 1.0 / 65536.0; // (2^-8)^2

inline vd2 fastStage (vd2& s, vd2 u, vd2 g, vl2& small) noexcept
{
    const vd2 before = s;
    const vd2 x = before - u;
    const vd2 z = x * x;
    const vd2 g2 = g * g;
    s = madd ((g2 * splat<vd2> (-1.0 / 6.0)) * x, z, madd (g2, x, g * before));
    small &= z <= splat<vd2> (smallSquare);
    const vd2 p = madd (z, splat<vd2> (-1.0 / 120.0), splat<vd2> (1.0 / 6.0));
    return madd (g, madd (-(x * z), p, x), before);
}

// The stage with the full sine where the argument is large (or not a number), lane by lane.
inline vd2 fullStage (vd2& s, vd2 u, vd2 g) noexcept
{
    const vd2 x = s - u;
    const vd2 z = x * x;
    const vl2 large = ~(z <= splat<vd2> (smallSquare));
    const vd2 p = madd (z, splat<vd2> (-1.0 / 120.0), splat<vd2> (1.0 / 6.0));
    const vd2 g2 = g * g;
    const vd2 full = madd (g, sine (x), s);
    const vd2 fast = madd (g, madd (-(x * z), p, x), s);
    s = select<vd2> (large, g * full, madd ((g2 * splat<vd2> (-1.0 / 6.0)) * x, z, madd (g2, x, g * s)));
    return select<vd2> (large, full, fast);
}

// A whole sample by fullStage, from the states before it; returns the third stage's output.
[[gnu::noinline]] vd2 fullSample (vd2* s, vd2 d) noexcept
{
    const vd2 half = splat<vd2> (0.5);
    const vd2 y1 = fullStage (s[0], d, madd (absOf (d), half, half));
    const vd2 y2 = fullStage (s[1], y1, madd (absOf (y1), half, half));
    return fullStage (s[2], y2, madd (absOf (y2), half, half));
}

void feedback (double* io, int n, double slewAmount, double* slew) noexcept
{
    vd2 s1 = load<vd2> (slew), s2 = load<vd2> (slew + 2), s3 = load<vd2> (slew + 4);
    const vd2 half = splat<vd2> (0.5), amount = splat<vd2> (slewAmount);

    for (int i = 0; i < 2 * n; i += 2)
    {
        const vd2 out = load<vd2> (io + i);
        const vd2 d = amount * out;
        vd2 states[3] = { s1, s2, s3 };
        vl2 small = ~vl2 {};
        const vd2 y1 = fastStage (s1, d, madd (absOf (d), half, half), small);
        const vd2 y2 = fastStage (s2, y1, madd (absOf (y1), half, half), small);
        vd2 y3 = fastStage (s3, y2, madd (absOf (y2), half, half), small);

        if (__builtin_expect (anyLane (~small), 0))
        {
            y3 = fullSample (states, d);
            s1 = states[0];
            s2 = states[1];
            s3 = states[2];
        }

        store (io + i, clampTo (madd (splat<vd2> (16.0), clampTo (y3, 0.25), out), 1.097));
    }

    store (slew, s1);
    store (slew + 2, s2);
    store (slew + 4, s3);
}

//==============================================================================
void softClipAndDither (const double* zs, const std::uint32_t* dither, float* out, int n) noexcept
{
    for (int i = 0; i < n; i += tone_kernels::lanes)
    {
        // sin (z |z|) / |z| is z S (z^4), S (t) = sin (sqrt t) / sqrt t: no division, and 0 at 0.
        const vd z = load<vd> (zs + i);
        const vd z2 = z * z;
        const vd z4 = z2 * z2;
        const vd q = madd (-(z * z4), sineSeries (z4), z);
        const vd sinZ = madd (-(z * z2), sineSeries (z2), z);
        const vd shaped = madd (splat<vd> (0.8), q, splat<vd> (0.2) * sinZ);

        // The exponent frexpf gives, from the bits of the float: normal numbers here, as
        // |shaped| < 1.2 and a zero or subnormal one takes the library's way.
        const vf4 single = __builtin_convertvector (shaped, vf4);
        const vi4 biased = ((vi4) single >> 23) & 0xff;
        vi4 exponent = biased - 126;
        const vi4 special = (biased == 0) | (biased == 0xff);

        if (_mm_movemask_epi8 ((__m128i) special) != 0)
        {
            for (int lane = 0; lane < tone_kernels::lanes; ++lane)
            {
                int e = 0;
                __builtin_frexpf (single[lane], &e);
                exponent[lane] = e < -149 ? -149 : (e > 128 ? 128 : e);
            }
        }

        // The state less 2147483647, exactly: (state - 2^31) as a signed value, plus 1.
        vi4 state;
        __builtin_memcpy (&state, dither + i, sizeof (state));
        const vd offset = __builtin_convertvector (state ^ (int) 0x80000000, vd) + 1.0;

        // 5.5e-36 x 2^(e + 62): the power of two built from its bits.
        const vl powerBits = (__builtin_convertvector (exponent, vl) + (62 + 1023)) << 52;
        const vd noise = offset * (splat<vd> (5.5e-36) * (vd) powerBits);
        const vf4 result = __builtin_convertvector (shaped + noise, vf4);
        __builtin_memcpy (out + i, &result, sizeof (result));
    }
}
} // namespace TONE_KERNEL_NAMESPACE
