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
template <typename V> inline V splat (double x) noexcept;
template <> inline vd splat<vd> (double x) noexcept { return vd { x, x, x, x }; }
template <> inline vd2 splat<vd2> (double x) noexcept { return vd2 { x, x }; }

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
// The series below are fitted (Chebyshev) on the ranges their arguments keep to; each lies
// within a bit or two of the library, far below what the float output can show.

// sin x = x - x^3 P (x^2) for |x| <= 1.6 (error of P 5e-19); larger arguments take the
// library's path, lane by lane. For the feedback's rare large steps.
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
inline V sine (V x) noexcept
{
    const V z = x * x;
    V y = madd (-(x * z), sineSeries (z), x);
    const auto outside = absOf (x) > splat<V> (sineRange);

    if (anyLane (outside))
        for (int i = 0; i < (int) (sizeof (V) / sizeof (double)); ++i)
            if (outside[i])
                y[i] = __builtin_sin (x[i]);

    return y;
}

// The soft clip's curve over t = z^2, |z| <= 1.097 (error 1.2e-16), lowest power first.
constexpr double softClipTerms[12] = { 0.9999999999999999, -0.03333333333330411, -0.13166666666782512,
                                       -3.968252168665699e-05, 0.006667217668525593, -4.325023267578999e-09,
                                       -0.0001587321894552273, 4.093149622950583e-09, 2.1991547708269905e-06,
                                       4.7762811645289555e-09, -2.272213345644642e-08, 8.745973396907615e-10 };

//==============================================================================
// Boost by sine saturation, cut by attenuation with a cosine bend; an amount of -1 removes
// the band, +3 replaces it by 3 sin(x pi / 2).
//
// sin (x pi / 2) = x H (x^2) for |x| <= 1, H fitted on that range (error 2e-16). A treble band
// can reach any level: beyond 1 it takes the library's sine, lane by lane. The mid and bass
// bands lie within -1..1.
constexpr double halfPi = 1.5707963267948966;
constexpr double sineHalfPi[8] = { 1.5707963267948963, -0.6459640975062232, 0.07969262624568337,
                                   -0.004681754131447062, 0.0001604411695631063, -3.5988107063136794e-06,
                                   5.688318064017795e-08, -6.449471237809134e-10 };
// cos x = 1 - x^2 Q (x^2), lowest power first.
constexpr double cosineTerms[7] = { 0.5, -0.0416666666666661, 0.0013888888888798428, -2.4801587247292686e-05,
                                    2.755730370192223e-07, -2.0874477943664777e-09, 1.1304620460700782e-11 };

// One band's shaping with its amount folded into the series: a boost is x B (x^2) with
// B = (1 - min (k, 1)) + k H, a cut bends by cos (m x) = 1 - x^2 C (x^2) with C (z) = m^2 Q (m^2 z).
struct Shaper
{
    explicit Shaper (double k) noexcept
        : amount (k), keep (splat<vd> (1.0 - (k < 1.0 ? k : 1.0))), m (splat<vd> (-k < 1.0 ? -k : 1.0))
    {
        if (k > 0.0)
        {
            for (int i = 0; i < 8; ++i)
                terms[i] = splat<vd> (k * sineHalfPi[i] + (i == 0 ? keep[0] : 0.0));
        }
        else if (k < 0.0)
        {
            double scale = m[0] * m[0];

            for (int i = 0; i < 7; ++i, scale *= m[0] * m[0])
                terms[i] = splat<vd> (cosineTerms[i] * scale);
        }
    }

    double amount;
    vd keep, m;
    vd terms[8] {};
};

// A polynomial by Horner's rule, lowest power first.
template <int count>
inline vd series (const vd* terms, vd z) noexcept
{
    vd p = terms[count - 1];

   #pragma GCC unroll 16
    for (int i = count - 2; i >= 0; --i)
        p = madd (p, z, terms[i]);

    return p;
}

template <int count>
inline vd series (const double* terms, vd z) noexcept
{
    vd p = splat<vd> (terms[count - 1]);

   #pragma GCC unroll 16
    for (int i = count - 2; i >= 0; --i)
        p = madd (p, z, splat<vd> (terms[i]));

    return p;
}

// The lanes of a treble band beyond -1..1, by the library's sine.
[[gnu::noinline]] vd boostBeyond (vd x, vd y, vd amount, vd keep) noexcept
{
    for (int i = 0; i < 4; ++i)
        if (__builtin_fabs (x[i]) > 1.0)
            y[i] = x[i] * keep[i] + amount[i] * __builtin_sin (x[i] * halfPi);

    return y;
}

inline vd bend (vd x, vd c, vd m) noexcept
{
    const vd one = splat<vd> (1.0);
    return (one - m) * select<vd> (splat<vd> (0.0) < x, (x + one) - c, (x + c) - one);
}

template <bool limitedBand>
inline vd shape (vd x, const Shaper& s) noexcept
{
    if (s.amount > 0.0)
    {
        const vd y = x * series<8> (s.terms, x * x);

        if (! limitedBand && anyLane (absOf (x) > splat<vd> (1.0)))
            return boostBeyond (x, y, splat<vd> (s.amount), s.keep);

        return y;
    }

    if (s.amount < 0.0)
    {
        x = clampTo (x, 1.0);
        const vd z = x * x;
        return bend (x, splat<vd> (1.0) - z * series<7> (s.terms, z), s.m);
    }

    return x;
}

// The same with an amount for every lane (while it glides).
template <bool limitedBand>
inline vd shape (vd x, vd amount) noexcept
{
    const vd zero = splat<vd> (0.0), one = splat<vd> (1.0);
    const vd keep = one - select<vd> (amount < one, amount, one);
    vd boosted = x * madd (amount, series<8> (sineHalfPi, x * x), keep);

    if (! limitedBand && anyLane (absOf (x) > one))
        boosted = boostBeyond (x, boosted, amount, keep);

    const vd limited = clampTo (x, 1.0);
    const vd m = select<vd> (-amount < one, -amount, one);
    const vd mx = m * limited;
    const vd z = mx * mx;
    const vd cut = bend (limited, one - z * series<7> (cosineTerms, z), m);
    return select<vd> (zero < amount, boosted, select<vd> (amount < zero, cut, x));
}

void shapeBands (const double* treble, const double* mid, const double* bass, double trebleAmount, double midAmount,
                 double bassAmount, double leftGain, double rightGain, double* out, int n) noexcept
{
    const vd gain { leftGain, rightGain, leftGain, rightGain };
    const Shaper trebleShaper (trebleAmount), midShaper (midAmount), bassShaper (bassAmount);

    for (int i = 0; i < n; i += tone_kernels::lanes)
    {
        const vd sum = (shape<false> (load<vd> (treble + i), trebleShaper) + shape<true> (load<vd> (mid + i), midShaper))
                     + shape<true> (load<vd> (bass + i), bassShaper);
        store (out + i, sum * gain);
    }
}

void shapeGliding (const double* treble, const double* mid, const double* bass, double trebleAmount,
                   const double* midAmounts, const double* bassAmounts, double leftGain, double rightGain, double* out,
                   int n) noexcept
{
    const vd gain { leftGain, rightGain, leftGain, rightGain };
    const Shaper trebleShaper (trebleAmount);

    for (int i = 0; i < n; i += tone_kernels::lanes)
    {
        const vd sum = (shape<false> (load<vd> (treble + i), trebleShaper)
                        + shape<true> (load<vd> (mid + i), load<vd> (midAmounts + i)))
                     + shape<true> (load<vd> (bass + i), load<vd> (bassAmounts + i));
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

inline std::uint32_t xorshift (std::uint32_t s) noexcept
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Records the dither states of one stereo sample at dither[i], dither[i + 1] and moves both on.
inline void recordAndStep (std::uint32_t* dither, int i, std::uint32_t& left, std::uint32_t& right) noexcept
{
    dither[i] = left;
    dither[i + 1] = right;
    left = xorshift (left);
    right = xorshift (right);
}

// The dither states of samples from..n - 1: the state before each, then after the last.
inline void advanceDither (std::uint32_t* dither, std::uint32_t* state, int from, int n) noexcept
{
    auto left = state[0], right = state[1];

    for (int i = from; i < n; ++i)
    {
        recordAndStep (dither, 2 * i, left, right);
    }

    dither[2 * n] = state[0] = left;
    dither[2 * n + 1] = state[1] = right;
}

void splitBands (const tone_kernels::SplitChunk& c) noexcept
{
    const int n = c.n, elements = 2 * n, padded = (elements + tone_kernels::lanes - 1) & ~(tone_kernels::lanes - 1);
    double* const x = c.stages[0];

    // A non-finite sample would stay in the filters for good: take it as silence. Keep
    // denormals out of the filters: near-silence becomes tiny noise from the dither state.
    // Nearly always the level is normal, and the dither states are worked out along the
    // filters below, where their chain of waits costs nothing; a chunk with a sample that
    // needs the guard has them first.
    bool guarded = false;
    int i = 0;

   #if defined (__AVX__)
    for (; i + 4 <= n; i += 4)
    {
        vf4 l, r;
        __builtin_memcpy (&l, c.left + i, sizeof (l));
        __builtin_memcpy (&r, c.right + i, sizeof (r));
        const vd first = __builtin_convertvector (__builtin_shufflevector (l, r, 0, 4, 1, 5), vd);
        const vd second = __builtin_convertvector (__builtin_shufflevector (l, r, 2, 6, 3, 7), vd);
        const vd smallest = splat<vd> (1.18e-23), largest = splat<vd> (__DBL_MAX__);
        guarded |= anyLane (~(absOf (first) <= largest) | (absOf (first) < smallest)
                            | ~(absOf (second) <= largest) | (absOf (second) < smallest));
        store (x + 2 * i, first);
        store (x + 2 * i + 4, second);
    }
   #endif

    for (; i < n; ++i)
    {
        x[2 * i] = (double) c.left[i];
        x[2 * i + 1] = (double) c.right[i];
        guarded |= ! (__builtin_fabs (x[2 * i]) >= 1.18e-23 && __builtin_fabs (x[2 * i]) <= __DBL_MAX__)
                 || ! (__builtin_fabs (x[2 * i + 1]) >= 1.18e-23 && __builtin_fabs (x[2 * i + 1]) <= __DBL_MAX__);
    }

    if (guarded)
    {
        advanceDither (c.dither, c.ditherState, 0, n);

        for (int e = 0; e < elements; ++e)
        {
            const auto finite = __builtin_fabs (x[e]) <= __DBL_MAX__ ? x[e] : 0.0;
            x[e] = __builtin_fabs (finite) < 1.18e-23 ? (double) c.dither[e] * 1.18e-17 : finite;
        }
    }

    for (int e = elements; e < padded; ++e)
        x[e] = 0.0;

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

    // Bass by five IIR stages on the low band, a sample (both sides) at a time:
    // A' = (1 - a) A + (1 - a) B + a u, B' = a/2 B - a/2 A + a/2 u.
    double* const treble = c.treble;
    double* const mid = c.mid;
    double* const bass = c.bass;
    const double* const lowBand = c.stages[3];
    const double halfA = 0.5 * c.a;

   #if defined (__AVX__)
    // A stage's state is one vector (A left, A right, B left, B right).
    vd state[5];

    for (int stage = 0; stage < 5; ++stage)
        state[stage] = load<vd> (c.iir + 4 * stage);

    const vd own { 1.0 - c.a, 1.0 - c.a, halfA, halfA };
    const vd other { 1.0 - c.a, 1.0 - c.a, -halfA, -halfA };
    const vd input { c.a, c.a, halfA, halfA };

    auto left = c.ditherState[0], right = c.ditherState[1];
    std::uint32_t* const dither = guarded ? nullptr : c.dither;

    for (int i = 0; i < elements; i += 2)
    {
        if (dither != nullptr)
            recordAndStep (dither, i, left, right);

        const vd2 low = load<vd2> (lowBand + i);
        vd u = __builtin_shufflevector (low, low, 0, 1, 0, 1);

        // Unrolled, so that the states stay in registers.
       #pragma GCC unroll 5
        for (int stage = 0; stage < 5; ++stage)
        {
            const vd v = state[stage];
            const vd swapped = __builtin_shufflevector (v, v, 2, 3, 0, 1);
            state[stage] = madd (input, u, madd (other, swapped, own * v));
            u = __builtin_shufflevector (state[stage], state[stage], 0, 1, 0, 1);
        }

        const vd2 bassLow = __builtin_shufflevector (u, u, 0, 1);
        store (treble + i, load<vd2> (x + i) - low);
        store (mid + i, clampTo (low - bassLow, 1.0));
        store (bass + i, clampTo (bassLow, 1.0));
    }

    for (int stage = 0; stage < 5; ++stage)
        store (c.iir + 4 * stage, state[stage]);
   #else
    vd2 A[5], B[5];

    for (int stage = 0; stage < 5; ++stage)
    {
        A[stage] = load<vd2> (c.iir + 4 * stage);
        B[stage] = load<vd2> (c.iir + 4 * stage + 2);
    }

    const vd2 oneMinusA = splat<vd2> (1.0 - c.a), a = splat<vd2> (c.a), half = splat<vd2> (halfA),
              minusHalf = splat<vd2> (-halfA);

    auto left = c.ditherState[0], right = c.ditherState[1];
    std::uint32_t* const dither = guarded ? nullptr : c.dither;

    for (int i = 0; i < elements; i += 2)
    {
        if (dither != nullptr)
            recordAndStep (dither, i, left, right);

        const vd2 low = load<vd2> (lowBand + i);
        vd2 u = low;

       #pragma GCC unroll 5
        for (int stage = 0; stage < 5; ++stage)
        {
            const vd2 newA = a * u + (oneMinusA * B[stage] + oneMinusA * A[stage]);
            B[stage] = half * u + (minusHalf * A[stage] + half * B[stage]);
            A[stage] = newA;
            u = newA;
        }

        store (treble + i, load<vd2> (x + i) - low);
        store (mid + i, clampTo (low - u, 1.0));
        store (bass + i, clampTo (u, 1.0));
    }

    for (int stage = 0; stage < 5; ++stage)
    {
        store (c.iir + 4 * stage, A[stage]);
        store (c.iir + 4 * stage + 2, B[stage]);
    }
   #endif

    if (dither != nullptr)
    {
        dither[elements] = c.ditherState[0] = left;
        dither[elements + 1] = c.ditherState[1] = right;
    }

    for (int e = elements; e < padded; ++e)
        c.treble[e] = c.mid[e] = c.bass[e] = 0.0;
}

//==============================================================================
// The sine feedback: per stage y = s + g sin (s - u) with g = |u| / 2 + 0.5, and the new
// state s' = g y. The arguments are nearly always tiny (up to 2^-8), where sin x is taken
// as x - x^3/6: it leaves out x^5/120, below 8e-15 (and that only when the signal is loud
// enough to reach the clip), far below what the float output shows. A lane with a larger
// argument (or not a number) takes the full sine; each lane is computed on its own, so
// neither side's result depends on the other's.
constexpr double smallSquare = 1.0 / 65536.0; // (2^-8)^2

template <typename V>
inline V fastStage (V& s, V u, V g, MaskOf<V>& small) noexcept
{
    const V x = s - u;
    const V z = x * x;
    small &= z <= splat<V> (smallSquare);
    const V q = madd (z, splat<V> (-1.0 / 6.0), splat<V> (1.0));
    const V gx = g * x;
    const V y = madd (gx, q, s);
    // g y, with a shorter chain from one sample's state to the next.
    s = madd (g * gx, q, g * s);
    return y;
}

// The stage with the full sine where the argument is large, lane by lane.
template <typename V>
[[gnu::noinline]] V fullStage (V& s, V u, V g) noexcept
{
    const V x = s - u;
    const V z = x * x;
    const auto large = ~(z <= splat<V> (smallSquare));
    const V q = madd (z, splat<V> (-1.0 / 6.0), splat<V> (1.0));
    const V gx = g * x;
    const V full = madd (g, sine (x), s);
    const V fast = madd (gx, q, s);
    s = select<V> (large, g * full, madd (g * gx, q, g * s));
    return select<V> (large, full, fast);
}

template <typename V>
inline V stage (V& s, V u, V g) noexcept
{
    const V before = s;
    auto small = ~MaskOf<V> {};
    const V y = fastStage (s, u, g, small);

    if (__builtin_expect (! anyLane (~small), 1))
        return y;

    s = before;
    return fullStage (s, u, g);
}

#if defined (__AVX__)
inline vd joined (vd2 low, vd2 high) noexcept { return __builtin_shufflevector (low, high, 0, 1, 2, 3); }
inline vd2 lowHalf (vd x) noexcept { return __builtin_shufflevector (x, x, 0, 1); }
inline vd2 highHalf (vd x) noexcept { return __builtin_shufflevector (x, x, 2, 3); }

// The three stages as a wavefront, so that the first two share a vector: at step t the first
// stage takes sample t, the second sample t - 2 and the third sample t - 4. Each stage takes
// the output of the one before from two steps back, which gives that output time to arrive.
// Outside the chunk a stage's lanes idle and keep their state.
void feedback (double* io, int n, double slewAmount, double* slew) noexcept
{
    vd first = load<vd> (slew);        // stage 1 (both sides), stage 2 (both sides)
    vd2 third = load<vd2> (slew + 4);
    const vd2 amount = splat<vd2> (slewAmount);
    const vd halfF = splat<vd> (0.5);
    const vd2 half = splat<vd2> (0.5);

    // The first two stages' outputs one and two steps back.
    vd back1 {}, back2 {};

    const auto finish = [io] (int sample, vd2 y3) noexcept
    {
        const vd2 out = load<vd2> (io + 2 * sample);
        store (io + 2 * sample, clampTo (madd (splat<vd2> (16.0), clampTo (y3, 0.25), out), 1.097));
    };

    const auto input = [&] (int t) noexcept
    {
        return t < n ? amount * load<vd2> (io + 2 * t) : vd2 {};
    };

    // A step at the edges of the chunk, where some stage has no sample.
    const auto edgeStep = [&] (int t) noexcept
    {
        const vd u = joined (input (t), lowHalf (back2));
        const vd before = first;
        const vd y = stage (first, u, madd (absOf (u), halfF, halfF));
        const bool firstValid = t < n, secondValid = t >= 2 && t - 2 < n;
        first = vd { firstValid ? first[0] : before[0], firstValid ? first[1] : before[1],
                     secondValid ? first[2] : before[2], secondValid ? first[3] : before[3] };

        if (t >= 4 && t - 4 < n)
        {
            const vd2 u3 = highHalf (back2);
            finish (t - 4, stage (third, u3, madd (absOf (u3), half, half)));
        }

        back2 = back1;
        back1 = y;
    };

    const int steps = n + 4;
    const int head = n < 4 ? steps : 4;
    int t = 0;

    for (; t < head; ++t)
        edgeStep (t);

    for (; t < n; ++t)
    {
        const vd u = joined (amount * load<vd2> (io + 2 * t), lowHalf (back2));
        const vd y = stage (first, u, madd (absOf (u), halfF, halfF));
        const vd2 u3 = highHalf (back2);
        finish (t - 4, stage (third, u3, madd (absOf (u3), half, half)));
        back2 = back1;
        back1 = y;
    }

    for (; t < steps; ++t)
        edgeStep (t);

    store (slew, first);
    store (slew + 4, third);
}
#else
// Without AVX, the three stages one after the other, both sides at once.
void feedback (double* io, int n, double slewAmount, double* slew) noexcept
{
    vd2 s1 = load<vd2> (slew), s2 = load<vd2> (slew + 2), s3 = load<vd2> (slew + 4);
    const vd2 half = splat<vd2> (0.5), amount = splat<vd2> (slewAmount);

    for (int i = 0; i < 2 * n; i += 2)
    {
        const vd2 out = load<vd2> (io + i);
        const vd2 d = amount * out;
        const vd2 y1 = stage (s1, d, madd (absOf (d), half, half));
        const vd2 y2 = stage (s2, y1, madd (absOf (y1), half, half));
        const vd2 y3 = stage (s3, y2, madd (absOf (y2), half, half));
        store (io + i, clampTo (madd (splat<vd2> (16.0), clampTo (y3, 0.25), out), 1.097));
    }

    store (slew, s1);
    store (slew + 2, s2);
    store (slew + 4, s3);
}
#endif

//==============================================================================
void softClipAndDither (const double* zs, const std::uint32_t* dither, float* left, float* right, int samples) noexcept
{
    for (int i = 0; i < 2 * samples; i += tone_kernels::lanes)
    {
        // 0.8 sin (z |z|) / |z| + 0.2 sin z is z G (z^2), G (t) = 0.8 S (t^2) + 0.2 S (t) with
        // S (t) = sin (sqrt t) / sqrt t, a series in t fitted for |z| <= 1.097 (error 1.2e-16):
        // no division, and 0 at 0.
        const vd z = load<vd> (zs + i);
        // In two halves, t^6 apart, for a shorter chain of waits.
        const vd t = z * z;
        const vd t3 = (t * t) * t;
        const vd shaped = z * madd (series<6> (softClipTerms + 6, t), t3 * t3, series<6> (softClipTerms, t));

        // 2^(e - 1) for the exponent e that frexpf gives: the float's exponent bits alone. A
        // normal number here, as |shaped| < 1.2; a zero or subnormal one takes the library's way.
        const vf4 single = __builtin_convertvector (shaped, vf4);
        const vi4 exponentBits = (vi4) single & 0x7f800000;
        vd power = __builtin_convertvector ((vf4) exponentBits, vd);
        const vi4 special = (exponentBits == 0) | (exponentBits == 0x7f800000);

        if (_mm_movemask_epi8 ((__m128i) special) != 0)
        {
            for (int lane = 0; lane < tone_kernels::lanes; ++lane)
            {
                int e = 0;
                __builtin_frexpf (single[lane], &e);
                e = e < -149 ? -149 : (e > 128 ? 128 : e);
                const long bits = (long) (e - 1 + 1023) << 52;
                double value;
                __builtin_memcpy (&value, &bits, sizeof (bits));
                power[lane] = value;
            }
        }

        // The state less 2147483647, exactly: (state - 2^31) as a signed value, plus 1.
        vi4 state;
        __builtin_memcpy (&state, dither + i, sizeof (state));
        const vd offset = __builtin_convertvector (state ^ (int) 0x80000000, vd) + 1.0;

        // 5.5e-36 x 2^(e + 62), exactly.
        const vd noise = offset * (power * splat<vd> (5.5e-36 * 9223372036854775808.0));
        const vf4 result = __builtin_convertvector (shaped + noise, vf4);
        const int sample = i / 2;
        left[sample] = result[0];
        right[sample] = result[1];

        if (sample + 1 < samples)
        {
            left[sample + 1] = result[2];
            right[sample + 1] = result[3];
        }
    }
}
} // namespace TONE_KERNEL_NAMESPACE
