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

struct Build
{
    std::string name;
    const vocoder_kernels::Kernels* vocoder;
    const tone_kernels::Kernels* tone;
};

std::vector<Build> buildsThisCpuRuns()
{
    std::vector<Build> builds { { "baseline", &vocoder_kernels::baseline(), &tone_kernels::baseline() } };
    __builtin_cpu_init();

    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        builds.push_back ({ "avx2Fma", &vocoder_kernels::avx2Fma(), &tone_kernels::avx2Fma() });

    return builds;
}

double wrap (double x) { return std::remainder (x, 2.0 * pi); }

template <typename T>
struct Aligned
{
    explicit Aligned (size_t n) : storage (n + 16) {}
    T* data() { return reinterpret_cast<T*> ((reinterpret_cast<std::uintptr_t> (storage.data()) + 63) & ~std::uintptr_t (63)); }
    T& operator[] (size_t i) { return data()[i]; }
    std::vector<T> storage;
};
} // namespace

TEST (VocoderKernels, AnalysisMatchesDoublePrecision)
{
    constexpr int bins = 520;
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> value (-300.0f, 300.0f), angle (-3.14159f, 3.14159f);

    for (const auto& build : buildsThisCpuRuns())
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
            const bool finite = power <= (double) std::numeric_limits<float>::max();
            const double phase = ! finite || im == 0.0 ? 0.0 : std::atan2 (im, re);
            const double wantMagnitude = finite ? 2.0 * std::sqrt (power) : 0.0;
            const double wantDeviation = wrap (phase - (double) lastBefore[(size_t) k] - k * pi / 4.0);

            EXPECT_NEAR (magnitude[(size_t) k], wantMagnitude, 1e-6 * wantMagnitude);
            EXPECT_NEAR (last[(size_t) k], phase, 1e-6);
            // Near +-pi either side of the wrap is the same phase step.
            EXPECT_LT (std::abs (wrap (deviation[(size_t) k] - wantDeviation)), 2e-6);
            EXPECT_LE (std::abs (deviation[(size_t) k]), (float) pi);
        }
    }
}

TEST (VocoderKernels, SynthesisMatchesDoublePrecision)
{
    constexpr int bins = 520;
    constexpr float ratio = 1.4983071f;
    std::mt19937 rng (6);
    std::uniform_real_distribution<float> mag (0.0f, 50.0f), angle (-3.14159f, 3.14159f), base (0.0f, 6.2831f);

    for (const auto& build : buildsThisCpuRuns())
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
    constexpr int n = 1024, m = n / 2, paddedBins = 520;
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> value (-1.0, 1.0);
    Aligned<float> cosines (n / 4), sines (n / 4);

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

    for (int k = 1; k < m; ++k)
        bins[(size_t) (n - k)] = std::conj (bins[(size_t) k]);

    const auto wantFrame = directDft (bins, 1.0);

    for (const auto& build : buildsThisCpuRuns())
    {
        SCOPED_TRACE (build.name);
        Aligned<float> packed (2 * paddedBins), spectrum (2 * paddedBins);

        for (int k = 0; k <= m; ++k)
        {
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
        EXPECT_EQ (spectrum[(size_t) (2 * m + 1)], 0.0f);

        for (int k = 0; k <= m; ++k)
        {
            spectrum[(size_t) (2 * k)] = (float) bins[(size_t) k].real();
            spectrum[(size_t) (2 * k + 1)] = (float) bins[(size_t) k].imag();
        }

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

namespace
{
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
    const double amounts[][3] = { { 0.6, -0.2, 1.2 }, { 3.0, -1.0, 0.0 }, { -0.5, 2.0, -0.01 } };

    for (double scale : { 0.01, 0.2, 0.9, 3.0 })
    {
        std::mt19937 rng (9);
        std::uniform_real_distribution<double> value (-scale, scale);
        std::vector<double> treble (n), mid (n), bass (n), out (n);

        for (int i = 0; i < n; ++i)
        {
            treble[(size_t) i] = value (rng);
            mid[(size_t) i] = value (rng);
            bass[(size_t) i] = value (rng);
        }

        for (const auto& build : buildsThisCpuRuns())
            for (const auto& a : amounts)
            {
                SCOPED_TRACE (build.name + " scale " + std::to_string (scale));
                build.tone->shapeBands (treble.data(), mid.data(), bass.data(), a[0], a[1], a[2], 0.5, out.data(), n);

                for (int i = 0; i < n; ++i)
                {
                    const auto want = (plainShape (treble[(size_t) i], a[0]) + plainShape (mid[(size_t) i], a[1])
                                       + plainShape (bass[(size_t) i], a[2])) * 0.5;
                    EXPECT_NEAR (out[(size_t) i], want, 4e-15 * (1.0 + std::abs (want))) << i;
                }
            }
    }
}

TEST (ToneKernels, SoftClipAndDitherMatchTheExtendedPrecisionForm)
{
    constexpr int n = 4096;
    std::mt19937 rng (10);
    std::uniform_real_distribution<double> value (-1.097, 1.097);
    std::vector<double> z (n), offset (n);
    std::vector<float> out (n);
    std::uint32_t state = 2463534242u;

    for (int i = 0; i < n; ++i)
    {
        z[(size_t) i] = i < 8 ? std::ldexp (value (rng), -8 * i) : value (rng);  // down to tiny values
        state ^= state << 13; state ^= state >> 17; state ^= state << 5;
        offset[(size_t) i] = (double) state - 2147483647.0;
    }

    z[9] = 0.0;

    for (const auto& build : buildsThisCpuRuns())
    {
        SCOPED_TRACE (build.name);
        build.tone->softClipAndDither (z.data(), offset.data(), out.data(), n);
        int identical = 0;

        for (int i = 0; i < n; ++i)
        {
            const auto x = z[(size_t) i];
            const auto q = std::sin (x * std::abs (x)) / (x == 0.0 ? 1.0 : std::abs (x));
            auto result = 0.8 * q + 0.2 * std::sin (x);
            int e = 0;
            std::frexp ((float) result, &e);
            result = (double) ((long double) result + (long double) offset[(size_t) i] * 5.5e-36L * std::ldexp (1.0L, e + 62));
            const auto want = (float) result;

            EXPECT_LE (floatSteps (out[(size_t) i], want), 1) << i << ": " << out[(size_t) i] << " vs " << want;
            identical += out[(size_t) i] == want ? 1 : 0;
        }

        EXPECT_GT (identical, n * 99 / 100);
    }
}
