/*
 * Checks smb::fft and smb::fftReference against a direct DFT computed in double, on buffers of n
 * interleaved complex floats (real part at even indices, imaginary at odd). A parameterised suite
 * runs both transforms on noise for power-of-two sizes from 2 to 8192, in either direction, and
 * measures the worst error relative to the spectrum's RMS size. Further tests check the unscaled
 * round trip, a pure tone landing in one bin, and that bad sizes or a null buffer leave memory
 * untouched.
 */
#include "engine/PitchShifter.h"
#include "tests/engine_dsp/SignalTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace halvern_test;

namespace
{
// Sums x_j·e^(±2πi·jk/n) for each output bin k, with the sign positive for the inverse. No 1/n
// factor is applied in either direction, matching the unscaled fast transforms. The input holds 2n
// floats.
std::vector<std::complex<double>> directDft (const std::vector<float>& interleaved, int n, bool inverse)
{
    std::vector<std::complex<double>> out ((size_t) n);
    const double sign = inverse ? 1.0 : -1.0;

    for (int k = 0; k < n; ++k)
    {
        std::complex<double> acc {};

        for (int j = 0; j < n; ++j)
        {
            const std::complex<double> x (interleaved[(size_t) (2 * j)], interleaved[(size_t) (2 * j + 1)]);
            // Reduce k j modulo n first so the angle stays exact.
            acc += x * std::polar (1.0, sign * 2.0 * pi * (double) ((long) k * j % n) / n);
        }

        out[(size_t) k] = acc;
    }

    return out;
}

// Largest error relative to the spectrum's RMS size.
double relativeError (const std::vector<float>& got, const std::vector<std::complex<double>>& want)
{
    double maxErr = 0, energy = 0;

    for (size_t k = 0; k < want.size(); ++k)
    {
        const std::complex<double> g (got[2 * k], got[2 * k + 1]);
        maxErr = std::max (maxErr, std::abs (g - want[k]));
        energy += std::norm (want[k]);
    }

    // Dividing by sqrt(energy/n) makes the measure independent of the input's scale, so one
    // tolerance serves every size.
    return maxErr / std::sqrt (energy / (double) want.size());
}

struct FftCase { int size; bool inverse; };

class FftAgainstDft : public ::testing::TestWithParam<FftCase> {};
} // namespace

TEST_P (FftAgainstDft, MatchesDirectDftWithinFloatRounding)
{
    const auto [n, inverse] = GetParam();
    // The seed depends on size and direction, so each case gets its own noise; for example, n =
    // 512 inverse gives seed 3585.
    const auto input = noise (2 * n, (std::uint32_t) (n * 7 + (inverse ? 1 : 0)), 1.0);
    const auto want = directDft (input, n, inverse);

    auto fast = input;
    smb::fft (fast.data(), n, inverse);
    auto textbook = input;
    smb::fftReference (textbook.data(), n, inverse);

    // A float transform of n points is good to roughly log2(n) ulps of the RMS size.
    const double tolerance = 1e-6 * std::log2 ((double) n) + 1e-6;
    // For n = 1024 the bound is 1e-6·10 + 1e-6 = 1.1e-5; the textbook transform is allowed 50
    // times that.
    EXPECT_LT (relativeError (fast, want), tolerance) << "n=" << n;
    EXPECT_LT (relativeError (textbook, want), 50 * tolerance) << "n=" << n;

    // The fast transform is at least as accurate as the textbook one, give or take rounding.
    EXPECT_LE (relativeError (fast, want), relativeError (textbook, want) * 1.5 + 1e-7);
}

INSTANTIATE_TEST_SUITE_P (Sizes, FftAgainstDft,
                          ::testing::Values (FftCase { 2, false }, FftCase { 4, false }, FftCase { 8, true },
                                             FftCase { 16, false }, FftCase { 64, true }, FftCase { 512, false },
                                             FftCase { 512, true }, FftCase { 1024, false }, FftCase { 1024, true },
                                             FftCase { 4096, false }, FftCase { 8192, true }));

// Neither direction scales its output, so a round trip multiplies every value by n; dividing by n
// recovers the input to within 2e-6.
TEST (Fft, ForwardThenInverseGivesInputTimesN)
{
    constexpr int n = 1024;
    const auto input = noise (2 * n, 99, 1.0);
    auto x = input;
    smb::fft (x.data(), n, false);
    smb::fft (x.data(), n, true);

    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (x[i] / n, input[i], 2e-6) << i;
}

TEST (Fft, PureToneLandsInOneBin)
{
    constexpr int n = 1024;
    std::vector<float> x (2 * n);

    for (int j = 0; j < n; ++j)
    {
        // A complex exponential at 37 cycles per frame; the forward kernel e^(-2πi·jk/n) sums it
        // coherently only at k = 37, to a magnitude of n = 1024.
        x[(size_t) (2 * j)] = (float) std::cos (2.0 * pi * 37 * j / n);
        x[(size_t) (2 * j + 1)] = (float) std::sin (2.0 * pi * 37 * j / n);
    }

    smb::fft (x.data(), n, false);

    for (int k = 0; k < n; ++k)
    {
        const double mag = std::hypot (x[(size_t) (2 * k)], x[(size_t) (2 * k + 1)]);

        if (k == 37)
            EXPECT_NEAR (mag, n, 1e-3);
        else
            EXPECT_LT (mag, 1e-3) << k;
    }
}

TEST (Fft, SizesThatAreNotAPowerOfTwoLeaveTheBufferAlone)
{
    // Zero, negative, odd and even non-power-of-two sizes. The buffer holds 2048 floats, so it is
    // large enough for any of these sizes and cannot be overrun.
    for (int n : { 0, -4, 3, 1000 })
    {
        auto x = noise (2 * 1024, 5, 1.0);
        const auto before = x;
        smb::fft (x.data(), n, false);
        EXPECT_EQ (x, before) << n;
    }

    smb::fft (nullptr, 1024, false);  // no crash
}
