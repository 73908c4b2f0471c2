#include "engine/PitchShifter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace smb
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

// Twiddles e^(2 pi i k / maxTableSize) for every power-of-two size up to maxTableSize, taken
// with a stride; computed in double, so they are exact to float rounding (the recurrence of
// the textbook transform drifts by several ulps over a long stage).
constexpr int maxTableSize = 8192;

struct Tables
{
    float cosTable[maxTableSize / 2];
    float sinTable[maxTableSize / 2];

    // The same twiddles laid out per stage as (cos, sin) pairs, j = 0 .. len / 2 - 1, so a
    // stage reads them contiguously. Stage len starts at stageOffset (len).
    alignas (16) float stageTwiddles[2 * maxTableSize];

    static int stageOffset (int len) noexcept { return 2 * (len / 2 - 4); }  // len >= 8

    // Bit-reversed index of i among maxTableSize; for a size n, shift right by
    // log2 (maxTableSize / n).
    std::uint16_t bitReversed[maxTableSize];

    // Per frame sample of the analysis/synthesis window w = 0.5 - 0.5 cos (2 pi k / N), and
    // the overlap-add weight w / (3/8 N osamp): the doubled one-sided spectrum comes back N
    // times the windowed frame, and analysis times synthesis window (w^2) overlap-adds to
    // 3/8 osamp at every sample, so the vocoder has unity gain at ratio 1.
    double window[PitchShifterMono<float>::fftFrameSize];
    double olaScale[PitchShifterMono<float>::fftFrameSize];

    Tables()
    {
        for (int k = 0; k < maxTableSize / 2; ++k)
        {
            cosTable[k] = (float) std::cos (twoPi * k / maxTableSize);
            sinTable[k] = (float) std::sin (twoPi * k / maxTableSize);
        }

        for (int i = 0; i < maxTableSize; ++i)
        {
            int r = 0;

            for (int bit = 1, rbit = maxTableSize / 2; bit < maxTableSize; bit <<= 1, rbit >>= 1)
                if ((i & bit) != 0)
                    r |= rbit;

            bitReversed[i] = (std::uint16_t) r;
        }

        for (int len = 8; len <= maxTableSize; len <<= 1)
        {
            float* w = stageTwiddles + stageOffset (len);
            const int stride = maxTableSize / len;

            for (int j = 0; j < len / 2; ++j)
            {
                w[2 * j] = cosTable[j * stride];
                w[2 * j + 1] = sinTable[j * stride];
            }
        }

        constexpr int n = PitchShifterMono<float>::fftFrameSize;
        constexpr int os = PitchShifterMono<float>::osamp;

        for (int k = 0; k < n; ++k)
        {
            window[k] = -0.5 * std::cos (twoPi * (double) k / (double) n) + 0.5;
            olaScale[k] = window[k] / (0.375 * n * os);
        }
    }
};

const Tables& tables() noexcept
{
    static const Tables t;
    return t;
}

bool isPowerOfTwo (int n) noexcept { return n > 0 && (n & (n - 1)) == 0; }

// Angles to float accuracy (a few 1e-7 rad): every phase goes into float storage or a
// float product right after, so the double libm calls bought nothing but time. The scalar
// and the SSE2 forms do the same operations in the same order.
//
// atan2: octant reduction, then a minimax polynomial of atan on [0, tan (pi / 8)].
// Written with selects: the octant of a bin is anybody's guess, a branch would miss often.
constexpr float atanC0 = 8.05374449538e-2f, atanC1 = 1.38776856032e-1f,
                atanC2 = 1.99777106478e-1f, atanC3 = 3.33329491539e-1f;
constexpr float tanPi8 = 0.41421356237309503f;
constexpr float quarterPiF = 0.78539816339744831f, halfPiF = 1.57079632679489662f, piF = 3.14159265358979324f;

inline float atan2Float (float y, float x) noexcept
{
    const float ax = std::abs (x), ay = std::abs (y);
    const float hi = std::max (ax, ay), lo = std::min (ax, ay);
    const float t0 = lo / hi;
    const bool reduce = t0 > tanPi8;
    const float t = reduce ? (t0 - 1.0f) / (t0 + 1.0f) : t0;
    const float base = reduce ? quarterPiF : 0.0f;

    const float z = t * t;
    float r = (((atanC0 * z - atanC1) * z + atanC2) * z - atanC3) * z * t + t + base;

    r = ay > ax ? halfPiF - r : r;
    r = x < 0.0f ? piF - r : r;
    return std::copysign (r, y);
}

// sin and cos of x in [-pi / 4, pi / 4] (minimax polynomials), then moved to quadrant j:
// (sin, cos) = (s, c), (c, -s), (-s, -c), (-c, s).
constexpr float sinC0 = 1.9515295891e-4f, sinC1 = 8.3321608736e-3f, sinC2 = 1.6666654611e-1f;
constexpr float cosC0 = 2.443315711809948e-5f, cosC1 = 1.388731625493765e-3f, cosC2 = 4.166664568298827e-2f;

inline void sinCosQuadrant (float x, int j, float& sinOut, float& cosOut) noexcept
{
    const float z = x * x;
    const float s = ((-sinC0 * z + sinC1) * z - sinC2) * z * x + x;
    const float c = ((cosC0 * z - cosC1) * z + cosC2) * z * z - 0.5f * z + 1.0f;
    const bool odd = (j & 1) != 0;
    const float so = odd ? c : s, co = odd ? s : c;
    sinOut = (j & 2) != 0 ? -so : so;
    cosOut = ((j + 1) & 2) != 0 ? -co : co;
}

// Adding 1.5 * 2^52 and taking it away again rounds a double of magnitude below 2^51 to the
// nearest integer, without a conversion to an integer register and back; the integer is
// then also in the low bits of the sum.
constexpr double roundMagic = 6755399441055744.0;

inline double roundNearest (double x) noexcept
{
    return (x + roundMagic) - roundMagic;
}

// Quadrant reduction of a phase of a few turns, in double: phase = j pi / 2 + x.
inline float reduceQuadrant (double phase, int& j) noexcept
{
    const double shifted = phase * (2.0 / pi) + roundMagic;
    std::int64_t bits;
    std::memcpy (&bits, &shifted, sizeof (bits));
    j = (int) (bits & 3);
    return (float) (phase - (shifted - roundMagic) * (pi / 2.0));
}

#if defined (__SSE2__)
inline __m128 select (__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
}

inline __m128 atan2Float4 (__m128 y, __m128 x) noexcept
{
    const __m128 signBit = _mm_set1_ps (-0.0f);
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 ax = _mm_andnot_ps (signBit, x), ay = _mm_andnot_ps (signBit, y);
    const __m128 hi = _mm_max_ps (ax, ay), lo = _mm_min_ps (ax, ay);
    const __m128 t0 = _mm_div_ps (lo, hi);
    const __m128 reduce = _mm_cmpgt_ps (t0, _mm_set1_ps (tanPi8));
    const __m128 t = select (reduce, _mm_div_ps (_mm_sub_ps (t0, one), _mm_add_ps (t0, one)), t0);
    const __m128 base = _mm_and_ps (reduce, _mm_set1_ps (quarterPiF));

    const __m128 z = _mm_mul_ps (t, t);
    __m128 r = _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (atanC0), z), _mm_set1_ps (atanC1));
    r = _mm_add_ps (_mm_mul_ps (r, z), _mm_set1_ps (atanC2));
    r = _mm_sub_ps (_mm_mul_ps (r, z), _mm_set1_ps (atanC3));
    r = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_mul_ps (r, z), t), t), base);

    r = select (_mm_cmpgt_ps (ay, ax), _mm_sub_ps (_mm_set1_ps (halfPiF), r), r);
    r = select (_mm_cmplt_ps (x, _mm_setzero_ps()), _mm_sub_ps (_mm_set1_ps (piF), r), r);
    return _mm_or_ps (r, _mm_and_ps (y, signBit));  // r >= 0 here: copysign
}

inline void sinCosQuadrant4 (__m128 x, __m128i j, __m128& sinOut, __m128& cosOut) noexcept
{
    const __m128 z = _mm_mul_ps (x, x);
    __m128 s = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (-sinC0), z), _mm_set1_ps (sinC1));
    s = _mm_sub_ps (_mm_mul_ps (s, z), _mm_set1_ps (sinC2));
    s = _mm_add_ps (_mm_mul_ps (_mm_mul_ps (s, z), x), x);
    __m128 c = _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (cosC0), z), _mm_set1_ps (cosC1));
    c = _mm_add_ps (_mm_mul_ps (c, z), _mm_set1_ps (cosC2));
    c = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (_mm_mul_ps (c, z), z), _mm_mul_ps (_mm_set1_ps (0.5f), z)),
                    _mm_set1_ps (1.0f));

    const __m128i oneI = _mm_set1_epi32 (1), twoI = _mm_set1_epi32 (2);
    const __m128 odd = _mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_and_si128 (j, oneI), oneI));
    const __m128 sinSign = _mm_castsi128_ps (_mm_slli_epi32 (_mm_and_si128 (j, twoI), 30));
    const __m128 cosSign = _mm_castsi128_ps (_mm_slli_epi32 (_mm_and_si128 (_mm_add_epi32 (j, oneI), twoI), 30));
    sinOut = _mm_xor_ps (select (odd, c, s), sinSign);
    cosOut = _mm_xor_ps (select (odd, s, c), cosSign);
}
#endif

void bitReverse (float* b, int n) noexcept
{
    const auto& t = tables();
    int shift = 0;

    while ((n << shift) < maxTableSize)
        ++shift;

    for (int i = 1; i < n - 1; ++i)
    {
        const int j = t.bitReversed[i] >> shift;

        if (i < j)
        {
            std::swap (b[2 * i], b[2 * j]);
            std::swap (b[2 * i + 1], b[2 * j + 1]);
        }
    }
}

// Real forward transform of n = 2m real samples through one complex transform of m points.
// in: n real samples. out: bins 0..m as interleaved complex (2m + 2 floats).
void realForward (const float* in, float* work, float* out, int n) noexcept
{
    const int m = n / 2;
    std::memcpy (work, in, sizeof (float) * (size_t) n);  // z[j] = x[2j] + i x[2j+1]
    fft (work, m, false);

    const float* tw = tables().stageTwiddles + Tables::stageOffset (n);  // e^(2 pi i k / n), k < m

    for (int k = 0; k <= m; ++k)
    {
        const int a = k == m ? 0 : k;
        const int b = k == 0 ? 0 : m - k;
        const float zr = work[2 * a], zi = work[2 * a + 1];
        const float cr = work[2 * b], ci = -work[2 * b + 1];  // conj (Z[m - k])

        const float er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);  // even part
        const float dr = 0.5f * (zr - cr), di = 0.5f * (zi - ci);  // (Z - conj) / 2 = i * odd

        // X[k] = E + e^-i theta * O with O = (Z - conj) / 2i
        const float or_ = di, oi = -dr;
        float c = 1.0f, s = 0.0f;

        if (k < m)
        {
            c = tw[2 * k];
            s = tw[2 * k + 1];
        }
        else
        {
            c = -1.0f;
        }

        out[2 * k] = er + (c * or_ + s * oi);
        out[2 * k + 1] = ei + (c * oi - s * or_);
    }
}

// Real part of the inverse transform of a spectrum whose bins above m are zero:
// y[j] = sum over k = 0..m of Re (X[k] e^(2 pi i k j / n)), for j = 0..n-1.
void realInverse (const float* spectrum, float* work, float* out, int n) noexcept
{
    const int m = n / 2;
    const float* tw = tables().stageTwiddles + Tables::stageOffset (n);  // e^(2 pi i k / n), k < m

    {
        const float x0 = spectrum[0], xm = spectrum[2 * m];
        work[0] = x0 + xm;
        work[1] = x0 - xm;
    }

    for (int k = 1; k < m; ++k)
    {
        const float ar = 0.5f * spectrum[2 * k], ai = 0.5f * spectrum[2 * k + 1];
        const float br = 0.5f * spectrum[2 * (m - k)], bi = -0.5f * spectrum[2 * (m - k) + 1];
        const float sr = ar + br, si = ai + bi;  // Y_k + Y_(k+m)
        const float dr = ar - br, di = ai - bi;  // Y_k - Y_(k+m)
        const float c = tw[2 * k], s = tw[2 * k + 1];
        // i e^(i theta) = -s + i c
        work[2 * k] = sr + (-s * dr - c * di);
        work[2 * k + 1] = si + (c * dr - s * di);
    }

    fft (work, m, true);
    std::memcpy (out, work, sizeof (float) * (size_t) n);  // y[2j] = Re z[j], y[2j+1] = Im z[j]
}

} // namespace

//==============================================================================
void fft (float* buffer, int frameSize, bool inverse) noexcept
{
    if (buffer == nullptr || frameSize < 2 || ! isPowerOfTwo (frameSize))
        return;

    if (frameSize > maxTableSize)
    {
        fftReference (buffer, frameSize, inverse);
        return;
    }

    bitReverse (buffer, frameSize);

    const int n = frameSize;
    float* b = buffer;

    // Length 2 and 4 need no multiplications; n = 2 has only the first.
    if (n == 2)
    {
        const float ar = b[0], ai = b[1], br = b[2], bi = b[3];
        b[0] = ar + br; b[1] = ai + bi;
        b[2] = ar - br; b[3] = ai - bi;
        return;
    }

   #if defined (__SSE2__)
    {
        // Both stages on four values at once: y0,1 = x0 +- x1, y2,3 = x2 +- x3, then
        // z0,2 = y0 +- y2, z1,3 = y1 +- w y3 with w = -i (forward) or +i (inverse).
        const __m128 lowerMinus = _mm_set_ps (-0.0f, -0.0f, 0.0f, 0.0f);
        const __m128 rotate = inverse ? _mm_set_ps (0.0f, -0.0f, 0.0f, 0.0f)   // (-im, re)
                                      : _mm_set_ps (-0.0f, 0.0f, 0.0f, 0.0f);  // (im, -re)

        for (int i = 0; i < n; i += 4)
        {
            float* p = b + 2 * i;
            const __m128 a = _mm_loadu_ps (p), c = _mm_loadu_ps (p + 4);
            const __m128 y01 = _mm_add_ps (_mm_movelh_ps (a, a), _mm_xor_ps (_mm_movehl_ps (a, a), lowerMinus));
            const __m128 y23 = _mm_add_ps (_mm_movelh_ps (c, c), _mm_xor_ps (_mm_movehl_ps (c, c), lowerMinus));
            const __m128 v = _mm_xor_ps (_mm_shuffle_ps (y23, y23, _MM_SHUFFLE (2, 3, 1, 0)), rotate);
            _mm_storeu_ps (p, _mm_add_ps (y01, v));
            _mm_storeu_ps (p + 4, _mm_sub_ps (y01, v));
        }
    }
   #else
    for (int i = 0; i < n; i += 2)
    {
        const float ar = b[2 * i], ai = b[2 * i + 1], br = b[2 * i + 2], bi = b[2 * i + 3];
        b[2 * i] = ar + br;
        b[2 * i + 1] = ai + bi;
        b[2 * i + 2] = ar - br;
        b[2 * i + 3] = ai - bi;
    }

    for (int i = 0; i < n; i += 4)
    {
        float* p = b + 2 * i;
        const float ar = p[0], ai = p[1], cr = p[4], ci = p[5];
        p[0] = ar + cr; p[1] = ai + ci;
        p[4] = ar - cr; p[5] = ai - ci;

        // Twiddle e^(-+ i pi / 2) on the second pair.
        const float br = p[2], bi = p[3];
        const float dr = inverse ? -p[7] : p[7];
        const float di = inverse ? p[6] : -p[6];
        p[2] = br + dr; p[3] = bi + di;
        p[6] = br - dr; p[7] = bi - di;
    }
   #endif

    const auto& t = tables();

   #if defined (__SSE2__)
    // Two butterflies per step. Same operations in the same order as the scalar loop below,
    // so both give identical results.
    const __m128 negate = inverse ? _mm_set_ps (0.0f, -0.0f, 0.0f, -0.0f)
                                  : _mm_set_ps (-0.0f, 0.0f, -0.0f, 0.0f);

    for (int len = 8; len <= n; len <<= 1)
    {
        const int half = len >> 1;
        const float* tw = t.stageTwiddles + Tables::stageOffset (len);

        for (int start = 0; start < n; start += len)
        {
            float* p1 = b + 2 * start;
            float* p2 = p1 + 2 * half;

            for (int j = 0; j < half; j += 2)
            {
                const __m128 w = _mm_load_ps (tw + 2 * j);
                const __m128 wr = _mm_shuffle_ps (w, w, _MM_SHUFFLE (2, 2, 0, 0));
                const __m128 ws = _mm_shuffle_ps (w, w, _MM_SHUFFLE (3, 3, 1, 1));
                const __m128 x = _mm_loadu_ps (p2 + 2 * j);
                const __m128 xs = _mm_shuffle_ps (x, x, _MM_SHUFFLE (2, 3, 0, 1));
                const __m128 tv = _mm_add_ps (_mm_mul_ps (x, wr), _mm_xor_ps (_mm_mul_ps (xs, ws), negate));
                const __m128 u = _mm_loadu_ps (p1 + 2 * j);
                _mm_storeu_ps (p2 + 2 * j, _mm_sub_ps (u, tv));
                _mm_storeu_ps (p1 + 2 * j, _mm_add_ps (u, tv));
            }
        }
    }
   #else
    for (int len = 8; len <= n; len <<= 1)
    {
        const int half = len >> 1;
        const float* tw = t.stageTwiddles + Tables::stageOffset (len);

        for (int start = 0; start < n; start += len)
        {
            float* p1 = b + 2 * start;
            float* p2 = p1 + 2 * half;

            for (int j = 0; j < half; ++j)
            {
                const float wr = tw[2 * j], ws = tw[2 * j + 1];
                const float xr = p2[2 * j], xi = p2[2 * j + 1];
                const float tr = inverse ? xr * wr - xi * ws : xr * wr + xi * ws;
                const float ti = inverse ? xi * wr + xr * ws : xi * wr - xr * ws;
                const float ur = p1[2 * j], ui = p1[2 * j + 1];
                p2[2 * j] = ur - tr;
                p2[2 * j + 1] = ui - ti;
                p1[2 * j] = ur + tr;
                p1[2 * j + 1] = ui + ti;
            }
        }
    }
   #endif
}

void fftReference (float* buffer, int frameSize, bool inverse) noexcept
{
    if (buffer == nullptr || frameSize < 2 || ! isPowerOfTwo (frameSize))
        return;

    const long n2 = 2L * frameSize;

    for (long i = 2; i < n2 - 2; i += 2)
    {
        long j = 0;

        for (long bitm = 2; bitm < n2; bitm <<= 1)
        {
            if ((i & bitm) != 0)
                ++j;

            j <<= 1;
        }

        if (i < j)
        {
            std::swap (buffer[i], buffer[j]);
            std::swap (buffer[i + 1], buffer[j + 1]);
        }
    }

    const long stages = (long) (std::log ((double) frameSize) / std::log (2.0) + 0.5);
    const float sign = inverse ? 1.0f : -1.0f;

    for (long k = 0, le = 2; k < stages; ++k)
    {
        le <<= 1;
        const long le2 = le >> 1;
        float ur = 1.0f, ui = 0.0f;
        const float arg = (float) (pi / (double) (le2 >> 1));
        const float wr = std::cos (arg);
        const float wi = sign * std::sin (arg);

        for (long j = 0; j < le2; j += 2)
        {
            for (long i = j; i < n2; i += le)
            {
                float* p1 = buffer + i;
                float* p2 = p1 + le2;
                const float tr = p2[0] * ur - p2[1] * ui;
                const float ti = p2[0] * ui + p2[1] * ur;
                p2[0] = p1[0] - tr;
                p2[1] = p1[1] - ti;
                p1[0] += tr;
                p1[1] += ti;
            }

            const float tr = ur * wr - ui * wi;
            ui = ur * wi + ui * wr;
            ur = tr;
        }
    }
}

//==============================================================================
PitchShifterMono<float>::PitchShifterMono (double rate)
    : sampleRate (rate), freqPerBin (rate * 0.0009765625)
{
    tables();  // built here, never first on the audio thread
}

void PitchShifterMono<float>::render (const float* input, float* output, int numSamples) noexcept
{
    if (input == nullptr || output == nullptr || numSamples < 1)
        return;

    const float ratio = pitch.load();

    for (int i = 0; i < numSamples;)
    {
        const int run = std::min (numSamples - i, (int) (fftFrameSize - rover));
        const auto pos = (size_t) rover;

        // Input first, then output, so input and output may be the same memory. A non-finite
        // sample would poison the phase memory for good; it enters as silence.
        for (int j = 0; j < run; ++j)
        {
            const float x = input[i + j];
            inFifo[pos + (size_t) j] = std::isfinite (x) ? x : 0.0f;
        }

        std::memcpy (output + i, outFifo.data() + (pos - inFifoLatency), sizeof (float) * (size_t) run);

        rover += run;
        i += run;

        if (rover >= fftFrameSize)
        {
            rover = inFifoLatency;
            processFrame (ratio);
        }
    }
}

void PitchShifterMono<float>::processFrame (float ratio) noexcept
{
    const auto& t = tables();
    constexpr int n = fftFrameSize;
    constexpr int n2 = fftFrameSize2;

    // Windowed frame; the spectrum goes to fftWorkspace (bins 0..n2, interleaved).
    alignas (16) float frame[n];
    alignas (16) float work[n + 2];

    for (int k = 0; k < n; ++k)
        frame[k] = (float) (inFifo[(size_t) k] * t.window[k]);

    realForward (frame, work, fftWorkspace.data(), n);

    // Analysis: true frequency and magnitude of every bin. Phases first, four at a time.
    alignas (16) float phases[paddedBins];

   #if defined (__SSE2__)
    for (int k = 0; k < paddedBins; k += 4)
    {
        const __m128 a = _mm_loadu_ps (fftWorkspace.data() + 2 * k);
        const __m128 b = _mm_loadu_ps (fftWorkspace.data() + 2 * k + 4);
        const __m128 re = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 im = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
        _mm_store_ps (phases + k, atan2Float4 (im, re));
    }
   #else
    for (int k = 0; k <= n2; ++k)
        phases[k] = atan2Float (fftWorkspace[(size_t) (2 * k + 1)], fftWorkspace[(size_t) (2 * k)]);
   #endif

    const double freqScale = osamp / twoPi * freqPerBin;

    for (int k = 0; k <= n2; ++k)
    {
        const float fre = fftWorkspace[(size_t) (2 * k)];
        const float fim = fftWorkspace[(size_t) (2 * k + 1)];
        const double re = fre, im = fim;
        double magnitude = 2.0 * std::sqrt (re * re + im * im);
        double phase = (fim == 0.0f) ? 0.0 : (double) phases[k];

        // Only an overflowing frame gets here; keep the phase memory usable.
        if (! std::isfinite (magnitude) || ! std::isfinite (phase))
        {
            magnitude = 0.0;
            phase = 0.0;
        }

        double d = phase - (double) lastPhase[(size_t) k];
        lastPhase[(size_t) k] = (float) phase;
        d -= (double) k * expct;

        // Wrap to +-pi: take off the nearest whole number of turns (the same as counting
        // half turns toward zero and making the count even away from zero).
        d -= twoPi * roundNearest (d * (1.0 / twoPi));

        anaFreq[(size_t) k] = (float) ((double) k * freqPerBin + d * freqScale);
        anaMagn[(size_t) k] = (float) magnitude;
    }

    // Move every bin to k * ratio; bins that land above n2 are dropped.
    std::fill (synMagn.begin(), synMagn.begin() + n2 + 1, 0.0f);
    std::fill (synFreq.begin(), synFreq.begin() + n2 + 1, 0.0f);

    for (int k = 0; k <= n2; ++k)
    {
        const auto index = (long) ((float) k * ratio);

        if (index >= 0 && index <= n2)
        {
            synMagn[(size_t) index] += anaMagn[(size_t) k];
            synFreq[(size_t) index] = anaFreq[(size_t) k] * ratio;
        }
    }

    // Synthesis. The running phase is kept in double and wrapped to one turn: a float sum
    // that grows by up to 400 rad a frame would lose its fraction within a minute.
    const double phaseScale = twoPi / osamp / freqPerBin;
    alignas (16) float reduced[paddedBins];
    alignas (16) int quadrant[paddedBins];

    for (int k = 0; k <= n2; ++k)
    {
        double d = ((double) synFreq[(size_t) k] - (double) k * freqPerBin) * phaseScale;
        d += (double) k * expct;

        double phase = sumPhase[(size_t) k] + d;
        phase -= twoPi * roundNearest (phase * (1.0 / twoPi));
        sumPhase[(size_t) k] = phase;
        reduced[k] = reduceQuadrant (phase, quadrant[k]);
    }

    for (int k = n2 + 1; k < paddedBins; ++k)
    {
        reduced[k] = 0.0f;
        quadrant[k] = 0;
    }

   #if defined (__SSE2__)
    for (int k = 0; k < paddedBins; k += 4)
    {
        __m128 sinv, cosv;
        sinCosQuadrant4 (_mm_load_ps (reduced + k), _mm_load_si128 ((const __m128i*) (quadrant + k)), sinv, cosv);
        const __m128 magnitude = _mm_loadu_ps (synMagn.data() + k);
        const __m128 re = _mm_mul_ps (magnitude, cosv), im = _mm_mul_ps (magnitude, sinv);
        _mm_storeu_ps (fftWorkspace.data() + 2 * k, _mm_unpacklo_ps (re, im));
        _mm_storeu_ps (fftWorkspace.data() + 2 * k + 4, _mm_unpackhi_ps (re, im));
    }
   #else
    for (int k = 0; k <= n2; ++k)
    {
        float sinPhase, cosPhase;
        sinCosQuadrant (reduced[k], quadrant[k], sinPhase, cosPhase);
        fftWorkspace[(size_t) (2 * k)] = synMagn[(size_t) k] * cosPhase;
        fftWorkspace[(size_t) (2 * k + 1)] = synMagn[(size_t) k] * sinPhase;
    }
   #endif

    // Inverse transform of the one-sided spectrum (negative frequencies zero), real part.
    realInverse (fftWorkspace.data(), work, frame, n);

    for (int k = 0; k < n; ++k)
        outputAccum[(size_t) k] += (float) (t.olaScale[k] * frame[k]);

    std::memcpy (outFifo.data(), outputAccum.data(), sizeof (float) * stepSize);
    std::memmove (outputAccum.data(), outputAccum.data() + stepSize, sizeof (float) * n);
    std::memmove (inFifo.data(), inFifo.data() + stepSize, sizeof (float) * inFifoLatency);
}

//==============================================================================
PitchShifter<float>::PitchShifter()
    : channelRenderer (*this)
{
}

PitchShifter<float>::~PitchShifter()
{
    dryWetMixer.reset();
}

void PitchShifter<float>::createChannelStates (int numChannels, double sampleRate)
{
    channelStates.clear (true);

    for (int c = 0; c < numChannels; ++c)
        channelStates.add (new PitchShifterMono<float> (sampleRate));
}

int PitchShifter<float>::getNumChannels()
{
    return channelStates.size();
}

void PitchShifter<float>::renderChannel (int channel, const float* input, float* output, int numSamples)
{
    if ((unsigned) channel >= (unsigned) channelStates.size() || numSamples < 1)
        return;

    channelStates.getUnchecked (channel)->render (input, output, numSamples);
}

PitchShifterMono<float>* PitchShifter<float>::getChannelState (int channel) noexcept
{
    return channelStates[channel];
}

void PitchShifter<float>::setPitch (float ratio) noexcept
{
    for (auto* s : channelStates)
        s->setPitch (ratio);
}

int PitchShifter<float>::getLatencySamples() const noexcept
{
    return channelStates.isEmpty() ? 0 : channelStates.getFirst()->getLatencySamples();
}

} // namespace smb
