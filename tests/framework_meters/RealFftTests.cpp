/*
 * Checks the real forward FFT against a direct long-double DFT at several power-of-two sizes, and
 * checks the float wrapper FftImpl in the same way. It also checks known signals with exact bin
 * values, and that sizes other than powers of two are refused without harm.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include <juce_core/juce_core.h>

#include "framework/RealFft.h"

namespace
{
// Direct DFT in long double; the angle index is reduced exactly first.
std::vector<std::complex<long double>> directDft (const std::vector<double>& x)
{
    const long long n = (long long) x.size();
    const long double pi = 3.141592653589793238462643383279502884L;
    // Only bins 0 to n/2 exist for a real input; the upper half would be their mirror.
    std::vector<std::complex<long double>> out ((size_t) (n / 2 + 1));
    for (long long k = 0; k <= n / 2; ++k)
    {
        long double re = 0, im = 0;
        for (long long j = 0; j < n; ++j)
        {
            // For n = 4096 and j = k = 2048, j·k = 4194304, which reduces to 0. The angle then
            // stays below 2π, and no precision is lost on a large product.
            const long double a = -2.0L * pi * (long double) ((j * k) % n) / (long double) n;
            re += (long double) x[(size_t) j] * std::cos (a);
            im += (long double) x[(size_t) j] * std::sin (a);
        }
        out[(size_t) k] = { re, im };
    }
    return out;
}

// Uniform in [-1, 1); the seed makes every run give the same signal.
std::vector<double> randomSignal (int n, int seed)
{
    juce::Random rng (seed);
    std::vector<double> x ((size_t) n);
    for (auto& v : x)
        v = rng.nextDouble() * 2.0 - 1.0;
    return x;
}
} // namespace

TEST (RealFft, MatchesDirectDftInDouble)
{
    for (int n : { 2, 4, 16, 1024, 4096 })
    {
        SCOPED_TRACE (n);
        cmn::RealFft fft;
        ASSERT_TRUE (fft.init (n));

        const auto x = randomSignal (n, n);
        // Filled with 12345 so that the loop below can show entries past n/2 are left untouched.
        std::vector<double> re ((size_t) n, 12345.0), im ((size_t) n, 12345.0);
        fft.forward (x.data(), re.data(), im.data());

        const auto ref = directDft (x);
        double worst = 0.0;
        for (int k = 0; k <= n / 2; ++k)
        {
            worst = std::max (worst, std::abs (re[(size_t) k] - (double) ref[(size_t) k].real()));
            worst = std::max (worst, std::abs (im[(size_t) k] - (double) ref[(size_t) k].imag()));
        }
        EXPECT_LE (worst, 1.0e-9);
        // For a real input, the DC and n/2 bins have exactly zero imaginary part.
        EXPECT_EQ (im[0], 0.0);
        EXPECT_EQ (im[(size_t) n / 2], 0.0);
        // Entries past N/2 are not part of the output.
        for (int k = n / 2 + 1; k < n; ++k)
            ASSERT_EQ (re[(size_t) k], 12345.0);
    }
}

TEST (RealFft, FloatInterfaceThroughFftImpl)
{
    const int n = 4096;
    cmn::FftImpl impl;
    ASSERT_TRUE (impl.init (n));
    EXPECT_EQ (impl.getSize(), n);
    EXPECT_EQ (impl.getNumBins(), n / 2 + 1);

    const auto x = randomSignal (n, 3);
    std::vector<float> xf (x.begin(), x.end());
    std::vector<double> xd (xf.begin(), xf.end()); // the values the float path sees
    impl.perform (xf.data());

    const auto ref = directDft (xd);
    for (int k = 0; k <= n / 2; ++k)
    {
        // Only the final rounding to float separates the two.
        const auto r = ref[(size_t) k];
        // The tolerance is 1e-6, scaled by the size of the bin, so large bins are judged relative
        // to their value.
        EXPECT_NEAR (impl.getReal()[k], (double) r.real(), 1.0e-6 * (1.0 + std::abs ((double) r.real()))) << k;
        EXPECT_NEAR (impl.getImag()[k], (double) r.imag(), 1.0e-6 * (1.0 + std::abs ((double) r.imag()))) << k;
    }
}

TEST (RealFft, KnownSignals)
{
    const int n = 64;
    cmn::RealFft fft;
    ASSERT_TRUE (fft.init (n));
    std::vector<double> x ((size_t) n), re ((size_t) n), im ((size_t) n);

    // Cosine at bin 5: N/2 in bin 5, nothing elsewhere.
    for (int j = 0; j < n; ++j)
        x[(size_t) j] = std::cos (2.0 * juce::MathConstants<double>::pi * 5 * j / n);
    fft.forward (x.data(), re.data(), im.data());
    for (int k = 0; k <= n / 2; ++k)
    {
        // A unit cosine at bin 5 gives n/2 = 32 in bin 5: half of its energy, with the mirror bin
        // holding the rest.
        EXPECT_NEAR (re[(size_t) k], k == 5 ? n / 2.0 : 0.0, 1e-12) << k;
        EXPECT_NEAR (im[(size_t) k], 0.0, 1e-12) << k;
    }

    // Sine at bin 3: imaginary part -N/2 (X = sum x e^{-i...}).
    for (int j = 0; j < n; ++j)
        x[(size_t) j] = std::sin (2.0 * juce::MathConstants<double>::pi * 3 * j / n);
    fft.forward (x.data(), re.data(), im.data());
    EXPECT_NEAR (im[3], -n / 2.0, 1e-12);

    // Alternating signal: everything at N/2.
    for (int j = 0; j < n; ++j)
        x[(size_t) j] = (j % 2 == 0) ? 1.0 : -1.0;
    fft.forward (x.data(), re.data(), im.data());
    // ±1 alternating is cos(πj), so it all lands in bin n/2 with value n = 64, since that bin has
    // no mirror; the DC sum cancels to 0.
    EXPECT_NEAR (re[(size_t) n / 2], (double) n, 1e-12);
    EXPECT_NEAR (re[0], 0.0, 1e-12);
}

TEST (RealFft, RejectsSizesThatAreNotPowersOfTwo)
{
    // 1 is refused too, as are 0 and negatives; each failure leaves size 0.
    for (int bad : { -4, 0, 1, 3, 12, 1000 })
    {
        cmn::FftImpl impl;
        EXPECT_FALSE (impl.init (bad)) << bad;
        EXPECT_EQ (impl.getSize(), 0);
        float in[16] = {};
        impl.perform (in); // no-op, no crash
    }

    // A rejected size leaves the transform usable after a good init.
    cmn::RealFft fft;
    // A failed init does not stop later ones, and getSize reports the most recent size that
    // succeeded.
    EXPECT_FALSE (fft.init (24));
    EXPECT_TRUE (fft.init (16));
    EXPECT_TRUE (fft.init (1024));
    EXPECT_EQ (fft.getSize(), 1024);
}
