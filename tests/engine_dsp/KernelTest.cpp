// The vector loops of the vocoder and the tone stage, every build this CPU can run (the
// baseline one always), against the same computation in double with the C library.
#include "tests/common/FloatSteps.h"
#include "engine/ToneKernels.h"
#include "engine/VocoderKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// One instruction-set build's kernel tables. tone is null for the avx512 entry, which is why only
// vocoderBuildsThisCpuRuns adds that entry.
struct Build
{
    std::string name;
    const vocoder_kernels::Kernels* vocoder;
    const tone_kernels::Kernels* tone;
};

// Baseline is always listed. avx2Fma is added only when kernel_build::cpuRuns reports it, so on a
// CPU without it only the baseline build is checked.
std::vector<Build> buildsThisCpuRuns()
{
    std::vector<Build> builds { { "baseline", &vocoder_kernels::baseline(), &tone_kernels::baseline() } };

    if (kernel_build::cpuRuns (kernel_build::Build::avx2Fma))
        builds.push_back ({ "avx2Fma", &vocoder_kernels::avx2Fma(), &tone_kernels::avx2Fma() });

    return builds;
}

// The vocoder has a sixteen-lane build as well.
std::vector<Build> vocoderBuildsThisCpuRuns()
{
    auto builds = buildsThisCpuRuns();

    if (kernel_build::cpuRuns (kernel_build::Build::avx512))
        builds.push_back ({ "avx512", &vocoder_kernels::avx512(), nullptr });

    return builds;
}

// std::remainder rounds the quotient to nearest, giving a result in [-π, π]; for example, wrap(4)
// = 4 − 2π ≈ −2.283.
double wrap (double x) { return std::remainder (x, 2.0 * pi); }

// Allocates 16 spare elements and hands out a pointer rounded up to a 64-byte boundary. The
// round-up skips fewer than 64 bytes, which the spare 64 bytes (float) or 128 bytes (double)
// always cover.
template <typename T>
struct Aligned
{
    explicit Aligned (size_t n) : storage (n + 16) {}
    // Adding 63 and clearing the low six bits rounds up; for example, address 0x1004 becomes
    // 0x1040, while 0x1040 stays as it is.
    T* data() { return reinterpret_cast<T*> ((reinterpret_cast<std::uintptr_t> (storage.data()) + 63) & ~std::uintptr_t (63)); }
    T& operator[] (size_t i) { return data()[i]; }
    std::vector<T> storage;
};
} // namespace

// Each bin should yield magnitude 2·|bin|, last overwritten with the bin's phase, and deviation
// equal to the wrapped phase minus the previous phase minus k·π/4.
TEST (VocoderKernels, AnalysisMatchesDoublePrecision)
{
    // 528 = 33·16, so the bins fill whole blocks for every build, including the sixteen-lane one.
    constexpr int bins = 528;
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> value (-300.0f, 300.0f), angle (-3.14159f, 3.14159f);

    for (const auto& build : vocoderBuildsThisCpuRuns())
    {
        SCOPED_TRACE (build.name);
        Aligned<float> spectrum (2 * bins), last (bins), magnitude (bins), deviation (bins);

        for (int k = 0; k < bins; ++k)
        {
            spectrum[(size_t) (2 * k)] = value (rng);
            spectrum[(size_t) (2 * k + 1)] = value (rng);
            last[(size_t) k] = angle (rng);
        }

        // The cases the plain vocoder treats apart: im 0 (phase 0, also for a negative re),
        // re 0, silence, and an overflowed bin.
        spectrum[0] = -5.0f; spectrum[1] = 0.0f;
        spectrum[2] = 0.0f;  spectrum[3] = 7.0f;
        spectrum[4] = 0.0f;  spectrum[5] = -7.0f;
        spectrum[6] = 0.0f;  spectrum[7] = 0.0f;
        // Bins 4 and 5 carry an infinity and a NaN in their real parts. Bin 6 has both parts
        // finite, but re² + im² ≈ 1.8e77 overflows float. The reference expects magnitude 0 and
        // phase 0 for all three.
        spectrum[8] = std::numeric_limits<float>::infinity();
        spectrum[10] = std::numeric_limits<float>::quiet_NaN();
        spectrum[12] = 3.0e38f; spectrum[13] = 3.0e38f;

        const std::vector<float> lastBefore (last.data(), last.data() + bins);
        build.vocoder->analyse (spectrum.data(), last.data(), magnitude.data(), deviation.data(), bins);

        for (int k = 0; k < bins; ++k)
        {
            SCOPED_TRACE (k);
            const double re = spectrum[(size_t) (2 * k)], im = spectrum[(size_t) (2 * k + 1)];
            const double power = re * re + im * im;
            // This is also false for a NaN power, since any comparison with NaN is false.
            const bool finite = power <= (double) std::numeric_limits<float>::max();
            // An imaginary part of exactly 0 gives phase 0 even for re = −5, where atan2 would
            // return π.
            const double phase = ! finite || im == 0.0 ? 0.0 : std::atan2 (im, re);
            const double wantMagnitude = finite ? 2.0 * std::sqrt (power) : 0.0;
            const double wantDeviation = wrap (phase - (double) lastBefore[(size_t) k] - k * pi / 4.0);

            // The tolerance is relative to the magnitude, so where 0 is expected the kernel must
            // return exactly 0.
            EXPECT_NEAR (magnitude[(size_t) k], wantMagnitude, 1e-6 * wantMagnitude);
            EXPECT_NEAR (last[(size_t) k], phase, 1e-6);
            // Near +-pi either side of the wrap is the same phase step.
            EXPECT_LT (std::abs (wrap (deviation[(size_t) k] - wantDeviation)), 2e-6);
            // The kernel itself must keep the deviation within float π, not just match it modulo
            // 2π.
            EXPECT_LE (std::abs (deviation[(size_t) k]), (float) pi);
        }
    }
}

// The phase sum should advance by base + ratio·deviation, wrapped into [-π, π], and each bin
// should be rebuilt as magnitude·(cos, sin) of the new sum.
TEST (VocoderKernels, SynthesisMatchesDoublePrecision)
{
    constexpr int bins = 528;
    constexpr float ratio = 1.4983071f;
    std::mt19937 rng (6);
    std::uniform_real_distribution<float> mag (0.0f, 50.0f), angle (-3.14159f, 3.14159f), base (0.0f, 6.2831f);

    for (const auto& build : vocoderBuildsThisCpuRuns())
    {
        SCOPED_TRACE (build.name);
        Aligned<float> magnitude (bins), bases (bins), deviation (bins), sum (bins), spectrum (2 * bins);

        for (int k = 0; k < bins; ++k)
        {
            magnitude[(size_t) k] = mag (rng);
            bases[(size_t) k] = base (rng);
            deviation[(size_t) k] = angle (rng);
            sum[(size_t) k] = angle (rng);
        }

        const std::vector<float> sumBefore (sum.data(), sum.data() + bins);
        build.vocoder->synthesise (magnitude.data(), bases.data(), deviation.data(), ratio, sum.data(),
                                   spectrum.data(), bins);

        for (int k = 0; k < bins; ++k)
        {
            SCOPED_TRACE (k);
            const double phase = wrap ((double) sumBefore[(size_t) k] + (double) bases[(size_t) k]
                                       + (double) ratio * (double) deviation[(size_t) k]);
            EXPECT_LT (std::abs (wrap (sum[(size_t) k] - phase)), 2e-6);
            EXPECT_LE (std::abs (sum[(size_t) k]), (float) pi);
            // An absolute bound of 3e-6 times the largest magnitude drawn, which is 50.
            EXPECT_NEAR (spectrum[(size_t) (2 * k)], magnitude[(size_t) k] * std::cos (phase), 3e-6 * 50.0);
            EXPECT_NEAR (spectrum[(size_t) (2 * k + 1)], magnitude[(size_t) k] * std::sin (phase), 3e-6 * 50.0);
        }
    }
}

namespace
{
// e^(sign 2 pi i j k / n) for every j k, as a table of the n roots of unity.
std::vector<std::complex<double>> directDft (const std::vector<std::complex<double>>& x, double sign)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> roots (n), out (n);

    for (size_t j = 0; j < n; ++j)
        roots[j] = std::polar (1.0, sign * 2.0 * pi * (double) j / (double) n);

    for (size_t k = 0; k < n; ++k)
        for (size_t j = 0; j < n; ++j)
            out[k] += x[j] * roots[(j * k) % n];

    return out;
}
} // namespace

// A real frame's spectrum through the half-length complex transform, and back, against the
// direct transforms of the whole frame in double.
TEST (VocoderKernels, RealSpectrumThroughTheHalfLengthTransform)
{
    // A 1024-sample real frame goes through m = 512 complex points; the buffers hold 528 bins,
    // more than the m + 1 = 513 used.
    constexpr int n = 1024, m = n / 2, paddedBins = 528;
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> value (-1.0, 1.0);
    Aligned<float> cosines (n / 4), sines (n / 4);

    // The kernels get cos and sin of 2πk/n only for k < n/4 = 256.
    for (int k = 0; k < n / 4; ++k)
    {
        cosines[(size_t) k] = (float) std::cos (2.0 * pi * k / n);
        sines[(size_t) k] = (float) std::sin (2.0 * pi * k / n);
    }

    std::vector<std::complex<double>> frame (n), pairs (m);

    for (int j = 0; j < n; ++j)
        frame[(size_t) j] = value (rng);

    for (int j = 0; j < m; ++j)
        pairs[(size_t) j] = { frame[(size_t) (2 * j)].real(), frame[(size_t) (2 * j + 1)].real() };

    const auto wantSpectrum = directDft (frame, -1.0);
    const auto packedForward = directDft (pairs, -1.0);

    // A spectrum to send back: random bins, the first and the last real.
    std::vector<std::complex<double>> bins (n);

    for (int k = 0; k <= m; ++k)
        bins[(size_t) k] = { value (rng), k == 0 || k == m ? 0.0 : value (rng) };

    // Conjugate symmetry, with real bins at 0 and m, makes the inverse of bins a real frame, so
    // only wantFrame's real parts are compared later.
    for (int k = 1; k < m; ++k)
        bins[(size_t) (n - k)] = std::conj (bins[(size_t) k]);

    const auto wantFrame = directDft (bins, 1.0);

    for (const auto& build : vocoderBuildsThisCpuRuns())
    {
        SCOPED_TRACE (build.name);
        Aligned<float> packed (2 * paddedBins), spectrum (2 * paddedBins);

        for (int k = 0; k <= m; ++k)
        {
            // Entry m repeats entry 0 (k % m), since the m-point transform is periodic in m.
            packed[(size_t) (2 * k)] = (float) packedForward[(size_t) (k % m)].real();
            packed[(size_t) (2 * k + 1)] = (float) packedForward[(size_t) (k % m)].imag();
        }

        build.vocoder->unpackSpectrum (packed.data(), cosines.data(), sines.data(), spectrum.data(), n);

        for (int k = 0; k <= m; ++k)
        {
            SCOPED_TRACE (k);
            EXPECT_NEAR (spectrum[(size_t) (2 * k)], wantSpectrum[(size_t) k].real(), 2e-5);
            EXPECT_NEAR (spectrum[(size_t) (2 * k + 1)], wantSpectrum[(size_t) k].imag(), 2e-5);
        }

        // The two real bins come out exactly real, as the phase analysis tells im 0 apart.
        EXPECT_EQ (spectrum[1], 0.0f);
        // Index 2m + 1 is the imaginary part of bin m, the highest bin.
        EXPECT_EQ (spectrum[(size_t) (2 * m + 1)], 0.0f);

        for (int k = 0; k <= m; ++k)
        {
            spectrum[(size_t) (2 * k)] = (float) bins[(size_t) k].real();
            spectrum[(size_t) (2 * k + 1)] = (float) bins[(size_t) k].imag();
        }

        // packSpectrum goes the other way. An unscaled inverse m-point DFT of its output should
        // give the inverse frame's even samples as real parts and odd samples as imaginary parts,
        // with no extra factor.
        build.vocoder->packSpectrum (spectrum.data(), cosines.data(), sines.data(), packed.data(), n);
        std::vector<std::complex<double>> packedInverse (m);

        for (int j = 0; j < m; ++j)
            packedInverse[(size_t) j] = { packed[(size_t) (2 * j)], packed[(size_t) (2 * j + 1)] };

        const auto got = directDft (packedInverse, 1.0);

        for (int j = 0; j < m; ++j)
        {
            SCOPED_TRACE (j);
            EXPECT_NEAR (got[(size_t) j].real(), wantFrame[(size_t) (2 * j)].real(), 2e-4);
            EXPECT_NEAR (got[(size_t) j].imag(), wantFrame[(size_t) (2 * j + 1)].real(), 2e-4);
        }
    }
}

// Source values spread over the target bins of each block, the other bins cleared.
TEST (VocoderKernels, SpreadSourcesFillsTheMarkedBinsInTurn)
{
    // Each block covers vocoder_kernels::lanes bins, and its mask has one bit per bin.
    constexpr int bins = 528, block = vocoder_kernels::lanes, blocks = bins / block;
    std::mt19937 rng (8);
    std::uniform_real_distribution<float> value (-10.0f, 10.0f);
    Aligned<float> magnitude (bins), deviation (bins);
    std::vector<unsigned> masks (blocks);
    std::vector<int> starts (blocks);

    for (int k = 0; k < bins; ++k)
    {
        magnitude[(size_t) k] = value (rng);
        deviation[(size_t) k] = value (rng);
    }

    // Full, empty and random blocks; the sources run on from block to block.
    for (int b = 0, next = 0; b < blocks; ++b)
    {
        // Block 0 takes every bin, block 1 none, and the rest a random subset. starts is the
        // running count of set bits, so for example block 2 starts at source lanes, the same as
        // block 1.
        masks[(size_t) b] = b == 0 ? (1u << block) - 1u : b == 1 ? 0u : (unsigned) rng() & ((1u << block) - 1u);
        starts[(size_t) b] = next;
        next += __builtin_popcount (masks[(size_t) b]);
    }

    for (const auto& build : vocoderBuildsThisCpuRuns())
    {
        SCOPED_TRACE (build.name);
        Aligned<float> spreadMagnitude (bins), spreadDeviation (bins);

        // Filling with 99 shows that bins whose mask bit is clear are written with zero, not left
        // alone.
        for (int k = 0; k < bins; ++k)
            spreadMagnitude[(size_t) k] = spreadDeviation[(size_t) k] = 99.0f;

        build.vocoder->spreadSources (magnitude.data(), deviation.data(), masks.data(), starts.data(),
                                      spreadMagnitude.data(), spreadDeviation.data(), bins);

        for (int b = 0; b < blocks; ++b)
        {
            // Set bits take consecutive sources from starts[b], in order of increasing bit index.
            for (int j = 0, next = starts[(size_t) b]; j < block; ++j)
            {
                const int k = b * block + j;
                SCOPED_TRACE (k);
                const bool taken = (masks[(size_t) b] >> j & 1u) != 0;
                EXPECT_EQ (spreadMagnitude[(size_t) k], taken ? magnitude[(size_t) next] : 0.0f);
                EXPECT_EQ (spreadDeviation[(size_t) k], taken ? deviation[(size_t) next] : 0.0f);
                next += taken ? 1 : 0;
            }
        }
    }
}

namespace
{
// For positive k, this blends x toward k·sin(xπ/2); from k = 1 on, the linear part is gone and the
// sine weight stays k, so k = 3 gives 3·sin(xπ/2). For negative k, x is clamped to [-1, 1]; for
// example, k = −0.2 and x = 0.5 give 0.8·(1.5 − cos 0.1) ≈ 0.404. At k ≤ −1 the result is 0.
double plainShape (double x, double k)
{
    if (k > 0.0)
        return x * (1.0 - std::min (k, 1.0)) + k * std::sin (x * pi / 2.0);

    if (k < 0.0)
    {
        x = std::max (-1.0, std::min (1.0, x));
        const auto m = std::min (-k, 1.0);
        return x > 0.0 ? (1.0 - m) * (x + 1.0 - std::cos (m * x)) : (1.0 - m) * (x + std::cos (-m * x) - 1.0);
    }

    return x;
}

} // namespace

// Arguments in every range the series are cut for, and beyond, where the library takes over.
TEST (ToneKernels, ShapingMatchesTheLibrary)
{
    constexpr int n = 64;
    // Each row gives the treble, mid and bass amounts: above 1, at −1, exactly zero, and a tiny
    // negative value.
    const double amounts[][3] = { { 0.6, -0.2, 1.2 }, { 3.0, -1.0, 0.0 }, { -0.5, 2.0, -0.01 } };

    for (double scale : { 0.01, 0.2, 0.9, 3.0 })
    {
        std::mt19937 rng (9);
        std::uniform_real_distribution<double> value (-scale, scale);
        std::vector<double> treble (n), mid (n), bass (n), out (n);

        // The mid and bass bands come limited to -1..1 from the band split.
        for (int i = 0; i < n; ++i)
        {
            treble[(size_t) i] = value (rng);
            mid[(size_t) i] = std::max (-1.0, std::min (1.0, value (rng)));
            bass[(size_t) i] = std::max (-1.0, std::min (1.0, value (rng)));
        }

        for (const auto& build : buildsThisCpuRuns())
            for (const auto& a : amounts)
            {
                SCOPED_TRACE (build.name + " scale " + std::to_string (scale));
                // 0.5 and 0.25 are the gains the reference applies to even and odd elements.
                build.tone->shapeBands (treble.data(), mid.data(), bass.data(), a[0], a[1], a[2], 0.5, 0.25, out.data(), n);

                for (int i = 0; i < n; ++i)
                {
                    // Left at even elements, right at odd ones.
                    const auto want = (plainShape (treble[(size_t) i], a[0]) + plainShape (mid[(size_t) i], a[1])
                                       + plainShape (bass[(size_t) i], a[2])) * (i % 2 == 0 ? 0.5 : 0.25);
                    // A tolerance of a few doubles' ulps relative to 1 + |want|, so the kernel's
                    // approximations must be nearly exact.
                    EXPECT_NEAR (out[(size_t) i], want, 4e-15 * (1.0 + std::abs (want))) << i;
                }
            }
    }
}

// The reference computes q = sin(x|x|)/|x|, with x = 0 giving 0, and then 0.8q + 0.2·sin x. It
// adds (state − 2147483647)·5.5e-36·2^(e+62) in long double, where e is the frexp exponent of the
// result as a float, so the dither follows the sample's size.
TEST (ToneKernels, SoftClipAndDitherMatchTheExtendedPrecisionForm)
{
    constexpr int n = 4096;
    std::mt19937 rng (10);
    std::uniform_real_distribution<double> value (-1.097, 1.097);
    std::vector<double> z (n);
    std::vector<std::uint32_t> states (n);
    std::vector<float> out (n), left (n / 2), right (n / 2);
    std::uint32_t state = 2463534242u;

    for (int i = 0; i < n; ++i)
    {
        z[(size_t) i] = i < 8 ? std::ldexp (value (rng), -8 * i) : value (rng);  // down to tiny values
        // One xorshift step per sample, so each sample has its own state.
        state ^= state << 13; state ^= state >> 17; state ^= state << 5;
        states[(size_t) i] = state;
    }

    // Exercises the x == 0 branch, where the reference divides by 1 and q is 0.
    z[9] = 0.0;

    for (const auto& build : buildsThisCpuRuns())
    {
        SCOPED_TRACE (build.name);
        // The samples go to the left and right sides; with an odd count, nothing is written
        // past the last one.
        std::fill (left.begin(), left.end(), 9.0f);
        // The count is in left/right pairs: 2047 pairs read z[0..4093] and write left[0..2046], so
        // left[2047] must keep its 9.
        build.tone->softClipAndDither (z.data(), states.data(), left.data(), right.data(), n / 2 - 1);
        EXPECT_EQ (left[(size_t) (n / 2 - 1)], 9.0f);
        build.tone->softClipAndDither (z.data(), states.data(), left.data(), right.data(), n / 2);

        for (int i = 0; i < n; ++i)
            out[(size_t) i] = i % 2 == 0 ? left[(size_t) (i / 2)] : right[(size_t) (i / 2)];

        int identical = 0;

        for (int i = 0; i < n; ++i)
        {
            const auto x = z[(size_t) i];
            const auto q = std::sin (x * std::abs (x)) / (x == 0.0 ? 1.0 : std::abs (x));
            auto result = 0.8 * q + 0.2 * std::sin (x);
            int e = 0;
            std::frexp ((float) result, &e);
            result = (double) ((long double) result + ((long double) states[(size_t) i] - 2147483647.0L) * 5.5e-36L * std::ldexp (1.0L, e + 62));
            const auto want = (float) result;

            // At most one float step from the long double form, and at least 4056 of the 4096
            // samples must be identical.
            EXPECT_LE (floatSteps (out[(size_t) i], want), 1) << i << ": " << out[(size_t) i] << " vs " << want;
            identical += out[(size_t) i] == want ? 1 : 0;
        }

        EXPECT_GT (identical, n * 99 / 100);
    }
}

// Amounts that glide through zero, element by element, against the same plain shaping.
TEST (ToneKernels, GlidingShapingMatchesTheLibrary)
{
    constexpr int n = 256;
    std::mt19937 rng (11);
    std::uniform_real_distribution<double> value (-1.5, 1.5);
    std::vector<double> treble (n), mid (n), bass (n), midAmounts (n), bassAmounts (n), out (n);

    for (int i = 0; i < n; ++i)
    {
        treble[(size_t) i] = value (rng);
        mid[(size_t) i] = std::max (-1.0, std::min (1.0, value (rng)));
        bass[(size_t) i] = std::max (-1.0, std::min (1.0, value (rng)));
        // Both sides of a sample share its amounts.
        midAmounts[(size_t) i] = -1.0 + 4.0 * (i / 2) / (n / 2);
        bassAmounts[(size_t) i] = 2.0 - 3.0 * (i / 2) / (n / 2);
    }

    for (const auto& build : buildsThisCpuRuns())
    {
        SCOPED_TRACE (build.name);
        // The treble amount is fixed at 0.7; the gains 1.0 and 0.5 apply to even and odd elements.
        build.tone->shapeGliding (treble.data(), mid.data(), bass.data(), 0.7, midAmounts.data(), bassAmounts.data(),
                                  1.0, 0.5, out.data(), n);

        for (int i = 0; i < n; ++i)
        {
            const auto want = (plainShape (treble[(size_t) i], 0.7) + plainShape (mid[(size_t) i], midAmounts[(size_t) i])
                               + plainShape (bass[(size_t) i], bassAmounts[(size_t) i])) * (i % 2 == 0 ? 1.0 : 0.5);
            EXPECT_NEAR (out[(size_t) i], want, 4e-15 * (1.0 + std::abs (want))) << i;
        }
    }
}

// The band split on both sides at once against its difference equations, from history and
// filter states that are not zero, with and without non-finite and near-silent samples among
// the input; the dither states move on by one xorshift step a sample either way.
TEST (ToneKernels, BandSplitMatchesTheFilters)
{
    // 203 frames per side. headroom is 32 interleaved values, which is 16 frames per side, enough
    // for window 8, whose older sum reaches 15 frames back.
    constexpr int n = 203, headroom = 32;

    for (int window : { 2, 4, 6, 8 })
    for (bool nearSilence : { false, true })
    {
        std::mt19937 rng ((unsigned) window);
        std::uniform_real_distribution<double> value (-1.2, 1.2);
        std::vector<float> left (n), right (n);
        std::vector<std::vector<double>> history (3, std::vector<double> (headroom));
        double iir[5][2][2];
        const std::uint32_t seeds[2] = { 2463534242u, 88675123u };

        for (int i = 0; i < n; ++i)
        {
            left[(size_t) i] = (float) value (rng);
            right[(size_t) i] = (float) value (rng);
        }

        if (nearSilence)
        {
            left[3] = std::numeric_limits<float>::quiet_NaN();
            right[4] = std::numeric_limits<float>::infinity();
            left[5] = 1.0e-30f;
            right[6] = 0.0f;
        }

        for (auto& h : history)
            for (auto& v : h)
                v = value (rng);

        for (auto& stage : iir)
            for (auto& ab : stage)
                for (auto& v : ab)
                    v = 0.5 * value (rng);

        // Each window gets its own one-pole coefficient a; weight is 1/window.
        const double a = window == 4 ? 0.012 : (window == 6 ? 0.006 : 0.024), weight = 1.0 / window;

        // The plain filters, one side at a time.
        std::vector<double> wantTreble (2 * n), wantMid (2 * n), wantBass (2 * n);
        std::vector<std::uint32_t> wantDither (2 * n + 2);

        for (int side = 0; side < 2; ++side)
        {
            std::vector<double> in (headroom + n);
            double A[5], B[5];
            auto state = seeds[side];

            for (int s = 0; s < 5; ++s)
            {
                A[s] = iir[s][0][side];
                B[s] = iir[s][1][side];
            }

            for (int i = 0; i < n; ++i)
            {
                const double v = side == 0 ? left[(size_t) i] : right[(size_t) i];
                const double finite = std::isfinite (v) ? v : 0.0;
                // A non-finite sample becomes 0 and then counts as near-silent. A near-silent
                // sample (below 1.18e-23, like left[5] and right[6]) is replaced by
                // state·1.18e-17, which is below about 5.1e-8.
                in[(size_t) (headroom + i)] = std::abs (finite) < 1.18e-23 ? (double) state * 1.18e-17 : finite;
                // The state is recorded before its step, interleaved by side. The states after the
                // last sample go to 2n and 2n + 1 and must equal the kernel's state array
                // afterwards.
                wantDither[(size_t) (2 * i + side)] = state;
                state ^= state << 13; state ^= state >> 17; state ^= state << 5;
            }

            wantDither[(size_t) (2 * n + side)] = state;
            // x keeps the stage input before smoothing; the treble band is x minus the smoothed
            // low band.
            std::vector<double> x = in;

            for (int stage = 0; stage < 3; ++stage)
            {
                std::vector<double> out (headroom + n);

                // Stage history is interleaved: frame j back for a side sits at headroom − 2j +
                // side, so for example the right side's previous frame is at index 31.
                for (int j = 1; j < headroom / 2; ++j)
                    in[(size_t) (headroom - j)] = history[(size_t) stage][(size_t) (headroom - 2 * j + side)];

                for (int i = 0; i < n; ++i)
                {
                    double newer = 0.0, older = 0.0;
                    for (int j = 0; j < window; ++j) newer += in[(size_t) (headroom + i - j)];
                    for (int j = window; j < 2 * window; ++j) older += in[(size_t) (headroom + i - j)];
                    // The gains 1.125 and −0.125 sum to 1, so a constant input passes each stage
                    // unchanged.
                    out[(size_t) (headroom + i)] = (1.125 * newer - 0.125 * older) * weight;
                }

                in = out;
            }

            for (int i = 0; i < n; ++i)
            {
                const double low = in[(size_t) (headroom + i)];
                double u = low;

                for (int s = 0; s < 5; ++s)
                {
                    // newB needs the old A, so it must be computed before A is overwritten. Each
                    // of the five sections feeds its new A to the next.
                    const double newB = (u - A[s] + B[s]) * a * 0.5;
                    A[s] = a * u + (A[s] + B[s]) * (1.0 - a);
                    B[s] = newB;
                    u = A[s];
                }

                wantTreble[(size_t) (2 * i + side)] = x[(size_t) (headroom + i)] - low;
                // Mid and bass are clamped to [-1, 1], which is the range the shaping tests
                // assume.
                wantMid[(size_t) (2 * i + side)] = std::max (-1.0, std::min (1.0, low - u));
                wantBass[(size_t) (2 * i + side)] = std::max (-1.0, std::min (1.0, u));
            }
        }

        for (const auto& build : buildsThisCpuRuns())
        {
            SCOPED_TRACE (build.name + " window " + std::to_string (window) + (nearSilence ? " near silence" : ""));
            // Four stage buffers, each headroom + 2n + 4 values. The pointers start past the
            // headroom, so the kernel reads history behind them; the fourth stage gets no history.
            Aligned<double> stages (4 * (headroom + 2 * n + 4)), treble (2 * n + 4), mid (2 * n + 4), bass (2 * n + 4);
            std::vector<std::uint32_t> dither (2 * n + 2);
            std::uint32_t state[2] = { seeds[0], seeds[1] };
            double* stage[4];

            for (int s = 0; s < 4; ++s)
            {
                stage[s] = stages.data() + s * (headroom + 2 * n + 4) + headroom;

                if (s < 3)
                    std::copy (history[(size_t) s].begin(), history[(size_t) s].end(), stage[s] - headroom);
            }

            double filters[5][2][2];
            // The kernel updates the filter states in place, so each build starts from its own
            // copy of iir.
            std::memcpy (filters, iir, sizeof (filters));
            const tone_kernels::SplitChunk chunk { left.data(), right.data(), dither.data(), state,
                                                   { stage[0], stage[1], stage[2], stage[3] },
                                                   treble.data(), mid.data(), bass.data(), &filters[0][0][0],
                                                   n, window, weight, a };
            build.tone->splitBands (chunk);

            for (int i = 0; i < 2 * n; ++i)
            {
                EXPECT_NEAR (treble[(size_t) i], wantTreble[(size_t) i], 1e-14) << i;
                EXPECT_NEAR (mid[(size_t) i], wantMid[(size_t) i], 1e-14) << i;
                EXPECT_NEAR (bass[(size_t) i], wantBass[(size_t) i], 1e-14) << i;
            }

            // The dither states must match exactly, including the ones recorded for near-silent
            // and non-finite samples.
            EXPECT_EQ (dither, wantDither);
            EXPECT_EQ (state[0], wantDither[(size_t) (2 * n)]);
            EXPECT_EQ (state[1], wantDither[(size_t) (2 * n + 1)]);
        }
    }
}

// The sine feedback against its plain form, over arguments from the tiny ones it nearly
// always sees to ones where the library's sine takes over; and a side's result does not
// depend on the other side's.
TEST (ToneKernels, FeedbackMatchesTheSineForm)
{
    // Per side, each of three stages computes g = |u|/2 + 0.5, y = s + g·sin(s − u), stores s =
    // g·y and passes y on. The output adds 16 times the last y, clamped to ±0.25 (at most ±4), and
    // the total is clamped to ±1.097.
    constexpr int n = 3000;
    std::mt19937 rng (12);
    std::vector<double> shaped (2 * n);

    for (int i = 0; i < 2 * n; ++i)
    {
        // Quiet, loud, and a burst that drives the stages far from small arguments.
        const double scale = i < 2000 ? 0.01 : (i < 5000 ? 4.0 : (i < 5400 ? 500.0 : 0.5));
        shaped[(size_t) i] = std::uniform_real_distribution<double> (-scale, scale) (rng);
    }

    constexpr double slewAmount = 0.0011;
    double want[2 * n];
    {
        double s[3][2] {};

        for (int i = 0; i < n; ++i)
            for (int side = 0; side < 2; ++side)
            {
                const double out = shaped[(size_t) (2 * i + side)];
                // For example, a sample of 500 enters the first stage as u = 0.55.
                double u = slewAmount * out;

                for (int stage = 0; stage < 3; ++stage)
                {
                    const double g = std::abs (u) / 2 + 0.5;
                    const double y = s[stage][side] + g * std::sin (s[stage][side] - u);
                    s[stage][side] = g * y;
                    u = y;
                }

                want[2 * i + side] = std::max (-1.097, std::min (1.097, out + 16.0 * std::max (-0.25, std::min (0.25, u))));
            }
    }

    for (const auto& build : buildsThisCpuRuns())
    {
        SCOPED_TRACE (build.name);
        std::vector<double> io = shaped, other = shaped;
        // States start at zero, like s in the reference, and are passed flat as [stage][side].
        double slew[3][2] {}, otherSlew[3][2] {};
        build.tone->feedback (io.data(), n, slewAmount, &slew[0][0]);

        for (int i = 0; i < 2 * n; ++i)
            EXPECT_NEAR (io[(size_t) i], want[i], 1e-12) << i;

        // The right side made loud everywhere: the left side's results stay bit for bit.
        for (int i = 1; i < 2 * n; i += 2)
            other[(size_t) i] = 300.0 * std::sin (0.1 * i);

        // Only odd elements (the right side) differ from io, so any mixing between sides would
        // change the even results checked next.
        build.tone->feedback (other.data(), n, slewAmount, &otherSlew[0][0]);

        for (int i = 0; i < 2 * n; i += 2)
            ASSERT_EQ (other[(size_t) i], io[(size_t) i]) << i;
    }
}
