#include "engine/Detuner.h"
#include "engine/ToneKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
constexpr double halfPi = 1.5707963267948966;

// A fresh dither seed: rand() negated as an unsigned 32-bit value; only a
// rand() of 0 gives a result this small, so draw again then.
std::uint32_t drawDitherSeed() noexcept
{
    std::uint32_t seed = 0;

    while (seed < 16386u)
        seed = 0u - (std::uint32_t) std::rand();

    return seed;
}

inline std::uint32_t xorshift (std::uint32_t s) noexcept
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// The tone loops for this CPU; first asked for by the stage's constructor.
const tone_kernels::Kernels& toneKernels() noexcept
{
    static const tone_kernels::Kernels& k = [] () -> const tone_kernels::Kernels&
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma") ? tone_kernels::avx2Fma()
                                                                                 : tone_kernels::baseline();
    }();
    return k;
}

// Both sides of a sample are computed side by side, lane 0 left and lane 1 right, with the
// very operations of the one-side (double) form, so a side's result never depends on whether
// the other side exists.
#if defined (__SSE2__)
struct Pair
{
    __m128d v;

    static Pair of (double left, double right) noexcept { return { _mm_set_pd (right, left) }; }
    static Pair splat (double x) noexcept               { return { _mm_set1_pd (x) }; }
    double lane (int i) const noexcept                  { return _mm_cvtsd_f64 (i == 0 ? v : _mm_unpackhi_pd (v, v)); }
};

inline Pair operator+ (Pair a, Pair b) noexcept { return { _mm_add_pd (a.v, b.v) }; }
inline Pair operator- (Pair a, Pair b) noexcept { return { _mm_sub_pd (a.v, b.v) }; }
inline Pair operator* (Pair a, Pair b) noexcept { return { _mm_mul_pd (a.v, b.v) }; }
inline Pair operator/ (Pair a, Pair b) noexcept { return { _mm_div_pd (a.v, b.v) }; }
inline Pair absOf (Pair a) noexcept             { return { _mm_andnot_pd (_mm_set1_pd (-0.0), a.v) }; }

// cond ? a : b per lane, for the conditions the stage needs.
inline Pair ifLess (Pair x, Pair y, Pair a, Pair b) noexcept
{
    const auto m = _mm_cmplt_pd (x.v, y.v);
    return { _mm_or_pd (_mm_and_pd (m, a.v), _mm_andnot_pd (m, b.v)) };
}

inline bool allAtMost (Pair x, double limit) noexcept
{
    return _mm_movemask_pd (_mm_cmple_pd (x.v, _mm_set1_pd (limit))) == 3;
}
#else
struct Pair
{
    double l, r;

    static Pair of (double left, double right) noexcept { return { left, right }; }
    static Pair splat (double x) noexcept               { return { x, x }; }
    double lane (int i) const noexcept                  { return i == 0 ? l : r; }
};

inline Pair operator+ (Pair a, Pair b) noexcept { return { a.l + b.l, a.r + b.r }; }
inline Pair operator- (Pair a, Pair b) noexcept { return { a.l - b.l, a.r - b.r }; }
inline Pair operator* (Pair a, Pair b) noexcept { return { a.l * b.l, a.r * b.r }; }
inline Pair operator/ (Pair a, Pair b) noexcept { return { a.l / b.l, a.r / b.r }; }
inline Pair absOf (Pair a) noexcept             { return { std::abs (a.l), std::abs (a.r) }; }

inline Pair ifLess (Pair x, Pair y, Pair a, Pair b) noexcept
{
    return { x.l < y.l ? a.l : b.l, x.r < y.r ? a.r : b.r };
}

inline bool allAtMost (Pair x, double limit) noexcept { return x.l <= limit && x.r <= limit; }
#endif

inline double splat (double x, double) noexcept { return x; }
inline Pair splat (double x, Pair) noexcept     { return Pair::splat (x); }
inline double absOf (double a) noexcept         { return std::abs (a); }
inline double ifLess (double x, double y, double a, double b) noexcept { return x < y ? a : b; }
inline bool allAtMost (double x, double limit) noexcept { return x <= limit; }

template <typename V>
inline V constant (double x) noexcept { return splat (x, V {}); }

// sin and cos as Taylor series to x^21 and x^22 in Estrin's form: for |x| <= 1.6, the range
// of every argument here apart from a treble boost of a loud signal, the remainder lies far
// below double rounding. Inline, and two sides at once, they cost a fraction of the library
// calls; they agree with the library to the last bit or within one bit, far below what the
// float output can show. Larger arguments take the library's path.
constexpr double polyRange = 1.6;

template <typename V>
forcedinline V sinePoly (V x) noexcept
{
    // x - x z p (z), p = 1/3! - z/5! + z^2/7! - ... - z^9/21!
    const auto z = x * x;
    const auto z2 = z * z;
    const auto z4 = z2 * z2;
    const auto z8 = z4 * z4;
    const auto a0 = constant<V> (1.0 / 6.0) - constant<V> (1.0 / 120.0) * z;
    const auto a1 = constant<V> (1.0 / 5040.0) - constant<V> (1.0 / 362880.0) * z;
    const auto a2 = constant<V> (1.0 / 39916800.0) - constant<V> (1.0 / 6227020800.0) * z;
    const auto a3 = constant<V> (1.0 / 1307674368000.0) - constant<V> (1.0 / 355687428096000.0) * z;
    const auto a4 = constant<V> (1.0 / 121645100408832000.0) - constant<V> (1.0 / 51090942171709440000.0) * z;
    const auto p = (a0 + a1 * z2) + (a2 + a3 * z2) * z4 + a4 * z8;
    return x - (x * z) * p;
}

template <typename V>
forcedinline V cosinePoly (V x) noexcept
{
    // 1 - z p (z), p = 1/2! - z/4! + z^2/6! - ... + z^10/22!
    const auto z = x * x;
    const auto z2 = z * z;
    const auto z4 = z2 * z2;
    const auto z8 = z4 * z4;
    const auto a0 = constant<V> (0.5) - constant<V> (1.0 / 24.0) * z;
    const auto a1 = constant<V> (1.0 / 720.0) - constant<V> (1.0 / 40320.0) * z;
    const auto a2 = constant<V> (1.0 / 3628800.0) - constant<V> (1.0 / 479001600.0) * z;
    const auto a3 = constant<V> (1.0 / 87178291200.0) - constant<V> (1.0 / 20922789888000.0) * z;
    const auto a4 = constant<V> (1.0 / 6402373705728000.0) - constant<V> (1.0 / 2432902008176640000.0) * z
                  + constant<V> (1.0 / 1124000727777607680000.0) * z2;
    const auto p = (a0 + a1 * z2) + (a2 + a3 * z2) * z4 + a4 * z8;
    return constant<V> (1.0) - z * p;
}

forcedinline double sine (double x) noexcept   { return std::abs (x) <= polyRange ? sinePoly (x) : std::sin (x); }
forcedinline double cosine (double x) noexcept { return std::abs (x) <= polyRange ? cosinePoly (x) : std::cos (x); }

// Each side on its own when one of them is out of the polynomials' range (rare).
[[gnu::noinline]] Pair sideBySide (Pair x, bool cosineWanted) noexcept
{
    return cosineWanted ? Pair::of (cosine (x.lane (0)), cosine (x.lane (1)))
                        : Pair::of (sine (x.lane (0)), sine (x.lane (1)));
}

forcedinline Pair sine (Pair x) noexcept
{
    return allAtMost (absOf (x), polyRange) ? sinePoly (x) : sideBySide (x, false);
}

forcedinline Pair cosine (Pair x) noexcept
{
    return allAtMost (absOf (x), polyRange) ? cosinePoly (x) : sideBySide (x, true);
}

template <typename V>
inline V clampTo (V x, double limit) noexcept
{
    const auto hi = constant<V> (limit), lo = constant<V> (-limit);
    return ifLess (x, lo, lo, ifLess (hi, x, hi, x));
}

// Boost by sine saturation, cut by attenuation with a cosine bend; an amount of
// -1 removes the band, +3 replaces it by 3 sin(x pi / 2).
template <typename V>
forcedinline V shapeBand (V x, double amount) noexcept
{
    if (amount > 0.0)
        return x * constant<V> (1.0 - std::min (amount, 1.0)) + constant<V> (amount) * sine (x * constant<V> (halfPi));

    if (amount < 0.0)
    {
        x = clampTo (x, 1.0);
        const auto m = std::min (-amount, 1.0);
        // cos is even: cos (-m x) is cos (m x).
        const auto c = cosine (constant<V> (m) * x);
        const auto one = constant<V> (1.0);
        const auto bent = ifLess (constant<V> (0.0), x, (x + one) - c, (x + c) - one);
        return constant<V> (1.0 - m) * bent;
    }

    return x;
}
} // namespace

//==============================================================================
template <typename FloatType>
Detuner<FloatType>::ToneStage::ToneStage (double rate)
    : sampleRate (rate)
{
    ditherStateL = drawDitherSeed();
    ditherStateR = drawDitherSeed();
    toneKernels();
}

template <typename FloatType>
double Detuner<FloatType>::ToneStage::bandAmount (float control) noexcept
{
    const auto amount = 6.0 * (double) control - 3.0;
    return amount < 0.0 ? amount / 3.0 : amount;
}

template <typename FloatType>
std::pair<double, double> Detuner<FloatType>::ToneStage::panGains (float control) noexcept
{
    const auto p = 2.0 * (double) control - 1.0;
    const auto room = 1.0 - std::abs (p);
    int steps = 16;

    // Halve the far side once more for every further step towards the edge.
    if (room > 0.0)
        steps = (int) std::min (std::max (std::floor (1.0 / room), 0.0), 17.0) - 1;

    const auto gain = steps < 16 ? std::ldexp (1.0, -(steps + 1)) : 0.0;

    return { p > 0.25 ? gain : 1.0, p < -0.25 ? gain : 1.0 };
}

namespace
{
struct Constants
{
    double treble, a, panLeft, panRight, slewAmount, weight;
    int window;
};

inline double lane (double x, int) noexcept { return x; }
inline double lane (Pair x, int i) noexcept { return x.lane (i); }

inline double packed (const double* values, double) noexcept { return values[0]; }
inline Pair packed (const double* values, Pair) noexcept     { return Pair::of (values[0], values[1]); }

template <typename V>
inline V load (const double* values) noexcept { return packed (values, V {}); }

template <typename V>
inline void store (V x, double* values, int sides) noexcept
{
    for (int ch = 0; ch < sides; ++ch)
        values[ch] = lane (x, ch);
}

// One stage of the sine feedback, side by side: y = s + g sin (s - u), and the new state
// s' = g y. For the small arguments the stage nearly always sees, sin x = x - x^3/6 + x^5/120
// exactly to double rounding (up to 2^-8), and the state is taken as g s + g^2 sin x: the same
// value, with a shorter chain from one sample's state to the next.
template <typename V>
forcedinline V feedbackStage (V& s, V u, V g) noexcept
{
    const auto x = s - u;

    if (! allAtMost (absOf (x), 0.00390625))
    {
        const auto y = s + g * sine (x);
        s = g * y;
        return y;
    }

    const auto z = x * x;
    const auto p = constant<V> (1.0 / 6.0) - constant<V> (1.0 / 120.0) * z;
    const auto xz = x * z;
    const auto sinX = x - xz * p;
    const auto y = s + g * sinX;
    const auto gx = (g * g) * x;
    s = (g * s + gx) - (gx * z) * p;
    return y;
}

// One FIR stage over a chunk: out[i] = 1.125 x the mean of newest[i - window + 1 .. i] minus
// 0.125 x the mean of the window before, summed newest first, as the ring holds them.
template <int window>
void runFir (const double* newest, double* out, int n, double weight) noexcept
{
    const auto older = -0.125 * weight;

    for (int i = 0; i < n; ++i)
    {
        double sum = 0.0;

        for (int j = 0; j < window; ++j)
            sum += newest[i - j];

        auto s = 1.125 * (sum * weight);

        for (int j = window; j < 2 * window; ++j)
            s += older * newest[i - j];

        out[i] = s;
    }
}

// The stage in four passes over chunks of the block: band split (its filters feed back, so
// sample by sample, both sides at once), band shaping (four samples at a time), the sine
// feedback (sample by sample again) and the soft clip with dither (four at a time).
template <typename V, int sides, typename Stage, typename FloatType>
void runSamples (Stage& st, FloatType* const* data, int numSamples, const Constants& k) noexcept
{
    constexpr int ringSize = Stage::ringSize;
    constexpr int chunk = 256;
    const auto& kernels = toneKernels();

    // [side][input, FIR stage 1, 2, 3][sample]: each with room for up to 2 x 8 - 1 samples
    // of history in front, which the next FIR stage reads.
    constexpr int headroom = 16;
    alignas (32) double stages[2][4][headroom + chunk];
    alignas (32) double guards[2][chunk];
    alignas (32) double bands[2][3][chunk];  // [side][treble, mid, bass][sample]
    alignas (32) double shaped[2][chunk];    // the shaped sum, then z
    alignas (32) double ditherOffset[2][chunk];
    alignas (32) float result[2][chunk];
    double pair[2] = {};

    // Filter states held side by side for the block.
    V iirA[5], iirB[5];

    for (int stage = 0; stage < 5; ++stage)
    {
        for (int ch = 0; ch < sides; ++ch) pair[ch] = st.iirState[stage][ch][0];
        iirA[stage] = load<V> (pair);
        for (int ch = 0; ch < sides; ++ch) pair[ch] = st.iirState[stage][ch][1];
        iirB[stage] = load<V> (pair);
    }

    V slew[3];

    for (int stage = 0; stage < 3; ++stage)
        slew[stage] = load<V> (st.slewState[stage]);

    const double panGain[2] = { k.panLeft, k.panRight };
    const auto a = constant<V> (k.a);
    const auto oneMinusA = constant<V> (1.0 - k.a);
    const auto half = constant<V> (0.5);
    const bool steadyAmounts = st.midA == st.midB && st.bassA == st.bassB;

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = std::min (chunk, numSamples - start);
        const int firstPosition = st.ringPosition;
        const int padded = (n + tone_kernels::lanes - 1) & ~(tone_kernels::lanes - 1);

        // 1. Band split. The dither states first (each waits on its last), the right one
        // moving on even without a right side; the guard of a sample uses the state before
        // its update.
        for (int i = 0; i < n; ++i)
        {
            guards[0][i] = (double) st.ditherStateL * 1.18e-17;
            guards[1][i] = (double) st.ditherStateR * 1.18e-17;
            st.ditherStateL = xorshift (st.ditherStateL);
            st.ditherStateR = xorshift (st.ditherStateR);
            ditherOffset[0][i] = (double) st.ditherStateL - 2147483647.0;
            ditherOffset[1][i] = (double) st.ditherStateR - 2147483647.0;
        }

        for (int ch = 0; ch < sides; ++ch)
        {
            double* x = stages[ch][0] + headroom;

            // A non-finite sample would stay in the rings and filters for good: take it as
            // silence. Keep denormals out of the filters: near-silence becomes tiny noise.
            for (int i = 0; i < n; ++i)
            {
                const auto v = (double) data[ch][start + i];
                const auto finite = std::abs (v) <= std::numeric_limits<double>::max() ? v : 0.0;
                x[i] = std::abs (finite) < 1.18e-23 ? guards[ch][i] : finite;
            }
        }

        // Low band: three short FIR stages, each 1.125 x the mean of the newest inputs minus
        // 0.125 x the mean of the ones before them. No feedback, so a whole chunk at a time:
        // each stage's input gets its history from the stage's ring in front of it, summed in
        // the ring's order; the ring keeps the chunk's last inputs.
        const int historyLength = 2 * k.window - 1;
        const int kept = std::min (n, ringSize);
        st.ringPosition = ((firstPosition - n) % ringSize + ringSize) % ringSize;

        for (int ch = 0; ch < sides; ++ch)
        {
            for (int stage = 0; stage < 3; ++stage)
            {
                auto* ring = st.history[ch][stage];
                double* stageIn = stages[ch][stage] + headroom;

                for (int j = 1; j <= historyLength; ++j)
                    stageIn[-j] = ring[firstPosition + j - 1];

                // Sample i sits at (firstPosition - 1 - i) modulo the ring size.
                for (int i = n - kept; i < n; ++i)
                {
                    const int position = ((firstPosition - 1 - i) % ringSize + ringSize) % ringSize;
                    ring[position] = stageIn[i];
                    ring[position + ringSize] = stageIn[i];
                }

                double* stageOut = stages[ch][stage + 1] + headroom;

                switch (k.window)
                {
                    case 2:  runFir<2> (stageIn, stageOut, n, k.weight); break;
                    case 4:  runFir<4> (stageIn, stageOut, n, k.weight); break;
                    case 6:  runFir<6> (stageIn, stageOut, n, k.weight); break;
                    default: runFir<8> (stageIn, stageOut, n, k.weight); break;
                }
            }
        }

        // Bass by five IIR stages on the low band, both sides at once.
        for (int i = 0; i < n; ++i)
        {
            double in[2] = {}, lowIn[2] = {};

            for (int ch = 0; ch < sides; ++ch)
            {
                in[ch] = stages[ch][0][headroom + i];
                lowIn[ch] = stages[ch][3][headroom + i];
            }

            const auto x = load<V> (in);
            const auto low = load<V> (lowIn);
            auto bassLow = low;

            for (int stage = 0; stage < 5; ++stage)
            {
                auto& A = iirA[stage];
                auto& B = iirB[stage];
                const auto newB = ((bassLow - A) + B) * a * half;
                const auto newA = a * bassLow + (A + B) * oneMinusA;
                A = newA;
                B = newB;
                bassLow = newA;
            }

            const auto trebleBand = x - low;
            const auto midBand = clampTo (low - bassLow, 1.0);
            const auto bassBand = clampTo (bassLow, 1.0);

            for (int ch = 0; ch < sides; ++ch)
            {
                bands[ch][0][i] = lane (trebleBand, ch);
                bands[ch][1][i] = lane (midBand, ch);
                bands[ch][2][i] = lane (bassBand, ch);
            }
        }

        for (int ch = 0; ch < sides; ++ch)
        {
            for (int i = n; i < padded; ++i)
            {
                bands[ch][0][i] = bands[ch][1][i] = bands[ch][2][i] = 0.0;
                ditherOffset[ch][i] = 0.0;
            }

            // 2. Shaping; mid and bass glide over the block when they moved.
            if (steadyAmounts)
            {
                kernels.shapeBands (bands[ch][0], bands[ch][1], bands[ch][2], k.treble, st.midB, st.bassB,
                                    panGain[ch], shaped[ch], padded);
            }
            else
            {
                for (int i = 0; i < padded; ++i)
                {
                    const auto t = (double) (numSamples - 1 - (start + i)) / (double) numSamples;
                    const auto mid = st.midA * t + st.midB * (1.0 - t);
                    const auto bass = st.bassA * t + st.bassB * (1.0 - t);
                    shaped[ch][i] = (shapeBand (bands[ch][0][i], k.treble) + shapeBand (bands[ch][1][i], mid)
                                     + shapeBand (bands[ch][2][i], bass)) * panGain[ch];
                }
            }
        }

        // 3. Three-stage sine feedback; z goes where the shaped sum was.
        for (int i = 0; i < n; ++i)
        {
            for (int ch = 0; ch < sides; ++ch)
                pair[ch] = shaped[ch][i];

            const auto out = load<V> (pair);
            auto& s1 = slew[0];
            auto& s2 = slew[1];
            auto& s3 = slew[2];

            const auto d = constant<V> (k.slewAmount) * out;
            const auto y1 = feedbackStage (s1, d, absOf (d) * half + half);
            const auto y2 = feedbackStage (s2, y1, absOf (y1) * half + half);
            const auto y3 = feedbackStage (s3, y2, absOf (y2) * half + half);

            const auto z = clampTo (out + constant<V> (16.0) * clampTo (y3, 0.25), 1.097);

            for (int ch = 0; ch < sides; ++ch)
                shaped[ch][i] = lane (z, ch);
        }

        // 4. Soft clip and dither.
        for (int ch = 0; ch < sides; ++ch)
        {
            for (int i = n; i < padded; ++i)
                shaped[ch][i] = 0.0;

            kernels.softClipAndDither (shaped[ch], ditherOffset[ch], result[ch], padded);

            for (int i = 0; i < n; ++i)
                data[ch][start + i] = (FloatType) result[ch][i];
        }
    }

    for (int stage = 0; stage < 5; ++stage)
    {
        for (int ch = 0; ch < sides; ++ch)
        {
            st.iirState[stage][ch][0] = lane (iirA[stage], ch);
            st.iirState[stage][ch][1] = lane (iirB[stage], ch);
        }
    }

    for (int stage = 0; stage < 3; ++stage)
        store (slew[stage], st.slewState[stage], sides);
}
} // namespace

template <typename FloatType>
void Detuner<FloatType>::ToneStage::process (juce::dsp::AudioBlock<FloatType> block) noexcept
{
    const auto numChannels = (int) block.getNumChannels();
    const auto numSamples = (int) block.getNumSamples();

    if (numChannels == 0 || numSamples == 0)
        return;

    FloatType* const data[2] = { block.getChannelPointer (0),
                                 numChannels > 1 ? block.getChannelPointer (1) : nullptr };
    const int sides = numChannels > 1 ? 2 : 1;

    const auto overallscale = sampleRate * (1.0 / 44100.0);
    const auto cycleEnd = (int) juce::jlimit (1.0, 4.0, std::floor (overallscale));

    const auto treble = bandAmount (trebleControl.load (std::memory_order_relaxed));
    midA = midB;
    midB = bandAmount (midControl.load (std::memory_order_relaxed));
    bassA = bassB;
    bassB = bandAmount (bassControl.load (std::memory_order_relaxed));

    // 0.024 again at cycleEnd 4: the coefficient does not keep halving.
    static constexpr double iirCoefficients[4] = { 0.024, 0.012, 0.006, 0.024 };
    const auto a = iirCoefficients[cycleEnd - 1];

    const auto gains = panGains (panControl.load (std::memory_order_relaxed));
    const double panGain[2] = { gains.first, gains.second };

    const auto slewAmount = 0.0011 / overallscale;
    const auto weight = 1.0 / (2.0 * cycleEnd);
    const auto window = 2 * cycleEnd;

    const Constants k { treble, a, panGain[0], panGain[1], slewAmount, weight, window };

    if (sides == 2)
        runSamples<Pair, 2> (*this, data, numSamples, k);
    else
        runSamples<double, 1> (*this, data, numSamples, k);
}

//==============================================================================
template <typename FloatType>
Detuner<FloatType>::Detuner() = default;

template <typename FloatType>
Detuner<FloatType>::~Detuner()
{
    toneStage.reset();
    pitchShifter.reset();
}

template <typename FloatType>
double Detuner<FloatType>::pitchRatio (int semis, int centsValue) noexcept
{
    return std::pow (2.0, (double) centsValue / 1200.0 + (double) semis / 12.0);
}

template <typename FloatType>
int Detuner<FloatType>::getLatencySamples() const noexcept
{
    return pitchShifter != nullptr ? pitchShifter->getLatencySamples() : 0;
}

template <typename FloatType>
void Detuner<FloatType>::writeRatio() noexcept
{
    if (pitchShifter != nullptr)
        pitchShifter->setPitch ((float) pitchRatio (semitones, cents));
}

template <typename FloatType>
bool Detuner<FloatType>::setSemitones (int newSemitones)
{
    newSemitones = juce::jlimit (-12, 12, newSemitones);

    if (newSemitones == semitones)
        return false;

    semitones = newSemitones;
    writeRatio();
    return true;
}

template <typename FloatType>
bool Detuner<FloatType>::setCents (int newCents)
{
    newCents = juce::jlimit (-100, 100, newCents);

    if (newCents == cents)
        return false;

    cents = newCents;
    writeRatio();
    return true;
}

template <typename FloatType>
bool Detuner<FloatType>::setMix (int newMix)
{
    newMix = juce::jlimit (0, 100, newMix);

    if (newMix == mix)
        return false;

    mix = newMix;

    if (pitchShifter != nullptr)
        pitchShifter->mixPercent.exchange ((float) mix);

    return true;
}

template <typename FloatType>
void Detuner<FloatType>::prepareToPlay (int channels, double sampleRate, int maximumBlockSize)
{
    channels = juce::jmax (0, channels);
    maximumBlockSize = juce::jmax (1, maximumBlockSize);

    auto shifter = std::make_unique<smb::PitchShifter<FloatType>>();
    shifter->createChannelStates (channels, sampleRate);

    // The dry path is delayed by the shifter's true delay, so that dry and wet
    // line up at every mix setting. The delay is a whole number of samples, so it is a
    // plain delay line here rather than the mixer's interpolating one: the same samples
    // (the mixer's Thiran line gives the plain delayed sample at a whole delay) for a
    // tenth of its cost; the mixer itself then only blends, with no wet latency.
    const auto latency = shifter->getLatencySamples();
    shifter->dryWetMixer = std::make_unique<juce::dsp::DryWetMixer<FloatType>> (0);

    if (channels > 0)
        shifter->dryWetMixer->prepare ({ sampleRate, (juce::uint32) maximumBlockSize, (juce::uint32) channels });

    shifter->dryWetMixer->setWetLatency (0);
    dryDelay.setSize (channels, juce::jmax (1, latency));
    dryDelay.clear();
    dryDelayPosition = 0;
    dryDelayed.setSize (channels, maximumBlockSize);

    // Swap first: the old shifter still holds the render pool.
    std::swap (pitchShifter, shifter);
    shifter.reset();

    numChannels = channels;
    maxBlockSize = maximumBlockSize;

    pitchShifter->setPitch ((float) pitchRatio (semitones, cents));
    pitchShifter->mixPercent.exchange ((float) mix);

    toneStage = std::make_unique<ToneStage> (sampleRate);

    pitchShifter->postProcess = [this] (juce::dsp::AudioBlock<FloatType>& block)
    {
        if (auto* stage = toneStage.get())
            stage->process (block);
    };
}

template <typename FloatType>
void Detuner<FloatType>::process (juce::AudioBuffer<FloatType>& buffer) noexcept
{
    if (pitchShifter == nullptr || numChannels == 0)
        return;

    const auto channels = juce::jmin (numChannels, buffer.getNumChannels());
    const auto numSamples = buffer.getNumSamples();

    if (channels == 0 || numSamples == 0)
        return;

    juce::dsp::AudioBlock<FloatType> block (buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) numSamples);

    // The mixer's buffers hold one prepared block: split anything longer.
    for (int start = 0; start < numSamples; start += maxBlockSize)
        processChunk (block.getSubBlock ((size_t) start, (size_t) juce::jmin (maxBlockSize, numSamples - start)));
}

template <typename FloatType>
void Detuner<FloatType>::processChunk (juce::dsp::AudioBlock<FloatType> block) noexcept
{
    auto& shifter = *pitchShifter;
    auto& mixer = *shifter.dryWetMixer;

    mixer.pushDrySamples (delayDry (block));
    shifter.process (block);

    if (shifter.postProcess)
        shifter.postProcess (block);

    // No shift and a mix below 100: only the delayed dry signal is heard.
    const auto percent = shifter.mixPercent.load();
    auto target = (FloatType) percent / (FloatType) 100;

    if (shifter.getNumChannels() > 0 && shifter.getChannelState (0)->getPitch() == 1.0f && percent != 100.0f)
        target = 0;

    shifter.wetProportion.setTargetValue (target);
    mixer.setWetMixProportion (juce::jlimit ((FloatType) 0, (FloatType) 1, shifter.wetProportion.getTargetValue()));
    mixer.mixWetSamples (block);
}

template <typename FloatType>
juce::dsp::AudioBlock<const FloatType> Detuner<FloatType>::delayDry (juce::dsp::AudioBlock<FloatType> block) noexcept
{
    const auto numSamples = (int) block.getNumSamples();
    const auto length = dryDelay.getNumSamples();
    int position = dryDelayPosition;

    for (int done = 0; done < numSamples;)
    {
        const auto run = juce::jmin (numSamples - done, length - position);

        for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
        {
            auto* ring = dryDelay.getWritePointer ((int) ch, position);
            const auto* in = block.getChannelPointer (ch) + done;
            std::copy (ring, ring + run, dryDelayed.getWritePointer ((int) ch, done));
            std::copy (in, in + run, ring);
        }

        done += run;
        position = position + run == length ? 0 : position + run;
    }

    dryDelayPosition = position;
    return juce::dsp::AudioBlock<const FloatType> (dryDelayed).getSubsetChannelBlock (0, block.getNumChannels())
                                                              .getSubBlock (0, (size_t) numSamples);
}

template class Detuner<float>;
