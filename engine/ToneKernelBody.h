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
using vd = double __attribute__ ((vector_size (32)));
using vl = long long __attribute__ ((vector_size (32)));
using vf4 = float __attribute__ ((vector_size (16)));
using vi4 = int __attribute__ ((vector_size (16)));

inline vd load (const double* p) noexcept { vd v; __builtin_memcpy (&v, p, sizeof (v)); return v; }
inline vd splat (double x) noexcept { return vd {} + x; }
inline vd select (vl mask, vd a, vd b) noexcept { return (vd) ((mask & (vl) a) | (~mask & (vl) b)); }
inline vd absOf (vd x) noexcept { return (vd) ((vl) x & 0x7fffffffffffffffLL); }
inline vd clampTo (vd x, double limit) noexcept
{
    const vd hi = splat (limit), lo = splat (-limit);
    return select (x < lo, lo, select (hi < x, hi, x));
}

inline double largestMagnitude (vd x) noexcept
{
    const vd a = absOf (x);
    const double m01 = a[0] > a[1] ? a[0] : a[1], m23 = a[2] > a[3] ? a[2] : a[3];
    return m01 > m23 ? m01 : m23;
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

// sin and cos by their Taylor series, cut where the first term left out lies far below
// double rounding for the largest argument of the four: x^9 / x^10 up to 1/16, x^15 / x^16
// up to 1/2, x^21 / x^22 up to 1.6 (the range of every argument here apart from a treble
// boost of a loud signal), the library beyond.
constexpr double shortRange = 0.0625, middleRange = 0.5, longRange = 1.6;

inline vd sine (vd x) noexcept
{
    const double largest = largestMagnitude (x);
    const vd z = x * x;
    const vd z2 = z * z;
    vd p;

    if (largest <= shortRange)
    {
        // x - x z p (z), p = 1/3! - z/5! + z^2/7! - z^3/9!
        p = madd (madd (splat (-1.0 / 362880.0), z, splat (1.0 / 5040.0)), z2,
                  madd (splat (-1.0 / 120.0), z, splat (1.0 / 6.0)));
    }
    else if (largest <= middleRange)
    {
        const vd z4 = z2 * z2;
        const vd a0 = madd (splat (-1.0 / 120.0), z, splat (1.0 / 6.0));
        const vd a1 = madd (splat (-1.0 / 362880.0), z, splat (1.0 / 5040.0));
        const vd a2 = madd (splat (-1.0 / 6227020800.0), z, splat (1.0 / 39916800.0));
        const vd a3 = splat (1.0 / 1307674368000.0);
        p = madd (madd (a3, z2, a2), z4, madd (a1, z2, a0));
    }
    else if (largest <= longRange)
    {
        const vd z4 = z2 * z2;
        const vd z8 = z4 * z4;
        const vd a0 = madd (splat (-1.0 / 120.0), z, splat (1.0 / 6.0));
        const vd a1 = madd (splat (-1.0 / 362880.0), z, splat (1.0 / 5040.0));
        const vd a2 = madd (splat (-1.0 / 6227020800.0), z, splat (1.0 / 39916800.0));
        const vd a3 = madd (splat (-1.0 / 355687428096000.0), z, splat (1.0 / 1307674368000.0));
        const vd a4 = madd (splat (-1.0 / 51090942171709440000.0), z, splat (1.0 / 121645100408832000.0));
        p = madd (a4, z8, madd (madd (a3, z2, a2), z4, madd (a1, z2, a0)));
    }
    else
    {
        return vd { __builtin_sin (x[0]), __builtin_sin (x[1]), __builtin_sin (x[2]), __builtin_sin (x[3]) };
    }

    return x - (x * z) * p;
}

inline vd cosine (vd x) noexcept
{
    const double largest = largestMagnitude (x);
    const vd z = x * x;
    const vd z2 = z * z;
    vd p;

    if (largest <= shortRange)
    {
        // 1 - z p (z), p = 1/2! - z/4! + z^2/6! - z^3/8! + z^4/10!
        p = madd (madd (splat (1.0 / 3628800.0), z2, madd (splat (-1.0 / 40320.0), z, splat (1.0 / 720.0))), z2,
                  madd (splat (-1.0 / 24.0), z, splat (0.5)));
    }
    else if (largest <= middleRange)
    {
        const vd z4 = z2 * z2;
        const vd a0 = madd (splat (-1.0 / 24.0), z, splat (0.5));
        const vd a1 = madd (splat (-1.0 / 40320.0), z, splat (1.0 / 720.0));
        const vd a2 = madd (splat (-1.0 / 479001600.0), z, splat (1.0 / 3628800.0));
        const vd a3 = madd (splat (-1.0 / 20922789888000.0), z, splat (1.0 / 87178291200.0));
        p = madd (madd (a3, z2, a2), z4, madd (a1, z2, a0));
    }
    else if (largest <= longRange)
    {
        const vd z4 = z2 * z2;
        const vd z8 = z4 * z4;
        const vd a0 = madd (splat (-1.0 / 24.0), z, splat (0.5));
        const vd a1 = madd (splat (-1.0 / 40320.0), z, splat (1.0 / 720.0));
        const vd a2 = madd (splat (-1.0 / 479001600.0), z, splat (1.0 / 3628800.0));
        const vd a3 = madd (splat (-1.0 / 20922789888000.0), z, splat (1.0 / 87178291200.0));
        const vd a4 = madd (splat (1.0 / 1124000727777607680000.0), z2,
                            madd (splat (-1.0 / 2432902008176640000.0), z, splat (1.0 / 6402373705728000.0)));
        p = madd (a4, z8, madd (madd (a3, z2, a2), z4, madd (a1, z2, a0)));
    }
    else
    {
        return vd { __builtin_cos (x[0]), __builtin_cos (x[1]), __builtin_cos (x[2]), __builtin_cos (x[3]) };
    }

    return splat (1.0) - z * p;
}

inline vd shape (vd x, double amount) noexcept
{
    if (amount > 0.0)
        return madd (x, splat (1.0 - (amount < 1.0 ? amount : 1.0)), splat (amount) * sine (x * splat (1.5707963267948966)));

    if (amount < 0.0)
    {
        x = clampTo (x, 1.0);
        const double m = -amount < 1.0 ? -amount : 1.0;
        // cos is even: cos (-m x) is cos (m x).
        const vd c = cosine (splat (m) * x);
        const vd one = splat (1.0);
        return splat (1.0 - m) * select (splat (0.0) < x, (x + one) - c, (x + c) - one);
    }

    return x;
}

void shapeBands (const double* treble, const double* mid, const double* bass, double trebleAmount, double midAmount,
                 double bassAmount, double gain, double* out, int n) noexcept
{
    for (int i = 0; i < n; i += tone_kernels::lanes)
    {
        const vd sum = (shape (load (treble + i), trebleAmount) + shape (load (mid + i), midAmount))
                     + shape (load (bass + i), bassAmount);
        const vd result = sum * splat (gain);
        __builtin_memcpy (out + i, &result, sizeof (result));
    }
}

void softClipAndDither (const double* zs, const double* ditherOffset, float* out, int n) noexcept
{
    for (int i = 0; i < n; i += tone_kernels::lanes)
    {
        const vd z = load (zs + i);
        const vd magnitude = absOf (z);
        const vd divisor = select (splat (0.0) < magnitude, magnitude, splat (1.0));
        const vd q = sine (z * magnitude) / divisor;
        const vd shaped = madd (splat (0.8), q, splat (0.2) * sine (z));

        // The exponent frexpf gives, from the bits of the float: normal numbers here, as
        // |shaped| < 1.2 and a zero or subnormal one takes the library's way.
        const vf4 single = __builtin_convertvector (shaped, vf4);
        const vi4 biased = ((vi4) single >> 23) & 0xff;
        vi4 exponent = biased - 126;

        if (((biased == 0) | (biased == 0xff))[0] | ((biased == 0) | (biased == 0xff))[1]
            | ((biased == 0) | (biased == 0xff))[2] | ((biased == 0) | (biased == 0xff))[3])
        {
            for (int lane = 0; lane < tone_kernels::lanes; ++lane)
            {
                int e = 0;
                __builtin_frexpf (single[lane], &e);
                exponent[lane] = e < -149 ? -149 : (e > 128 ? 128 : e);
            }
        }

        // 5.5e-36 x 2^(e + 62): the power of two built from its bits.
        const vl powerBits = (__builtin_convertvector (exponent, vl) + (62 + 1023)) << 52;
        const vd noise = load (ditherOffset + i) * (splat (5.5e-36) * (vd) powerBits);
        const vf4 result = __builtin_convertvector (shaped + noise, vf4);
        __builtin_memcpy (out + i, &result, sizeof (result));
    }
}
} // namespace TONE_KERNEL_NAMESPACE
