#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace halvern_test
{
constexpr double pi = 3.14159265358979323846;

inline std::vector<float> sine (double hz, double sampleRate, int numSamples, double amplitude = 0.5)
{
    std::vector<float> v ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
        v[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * hz * i / sampleRate));

    return v;
}

inline std::vector<float> noise (int numSamples, std::uint32_t seed, double amplitude = 0.5)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> d (-amplitude, amplitude);
    std::vector<float> v ((size_t) numSamples);

    for (auto& x : v)
        x = (float) d (rng);

    return v;
}

// Magnitude of the Hann-windowed DTFT of x[start .. start + len) at hz.
inline double dtftMagnitude (const std::vector<float>& x, int start, int len, double hz, double sampleRate)
{
    // Phasors by recurrence; double keeps the drift far below what matters over 10^5 steps.
    std::complex<double> acc {}, z (1.0, 0.0), zw (1.0, 0.0);
    const auto rot = std::polar (1.0, -2.0 * pi * hz / sampleRate);
    const auto rotWin = std::polar (1.0, 2.0 * pi / (len - 1));

    for (int n = 0; n < len; ++n)
    {
        acc += (0.5 - 0.5 * zw.real()) * (double) x[(size_t) (start + n)] * z;
        z *= rot;
        zw *= rotWin;
    }

    return std::abs (acc);
}

// Frequency of the strongest partial between loHz and hiHz: a coarse scan over a short
// piece, a finer scan over the whole segment near it, then a golden-section search on the
// windowed DTFT. Resolution far below 0.01 Hz for a 1 s segment.
inline double peakHz (const std::vector<float>& x, int start, int len, double sampleRate,
                      double loHz = 20.0, double hiHz = 20000.0)
{
    auto scan = [&] (int l, double from, double to, double step)
    {
        double best = from, bestMag = -1.0;

        for (double f = from; f <= to; f += step)
        {
            const double m = dtftMagnitude (x, start, l, f, sampleRate);

            if (m > bestMag)
            {
                bestMag = m;
                best = f;
            }
        }

        return best;
    };

    const int shortLen = std::min (len, 4096);
    const double coarse = scan (shortLen, loHz, hiHz, sampleRate / shortLen / 4.0);
    const double step = sampleRate / len / 4.0;
    const double fine = scan (len, coarse - 20.0, coarse + 20.0, step);

    double a = fine - step, b = fine + step;
    const double g = (std::sqrt (5.0) - 1.0) / 2.0;

    for (int i = 0; i < 50; ++i)
    {
        const double c = b - g * (b - a), d = a + g * (b - a);

        if (dtftMagnitude (x, start, len, c, sampleRate) > dtftMagnitude (x, start, len, d, sampleRate))
            b = d;
        else
            a = c;
    }

    return 0.5 * (a + b);
}

// Signal-to-residual ratio in dB of the least-squares fit of a sine at hz (with DC) to x.
inline double sineFitSnrDb (const std::vector<float>& x, int start, int len, double hz, double sampleRate)
{
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    const double w = 2.0 * pi * hz / sampleRate;

    for (int n = 0; n < len; ++n)
    {
        const double s = std::sin (w * n), c = std::cos (w * n), v = x[(size_t) (start + n)];
        ss += s * s; cc += c * c; sc += s * c; xs += v * s; xc += v * c;
    }

    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    double signal = 0, residual = 0;

    for (int n = 0; n < len; ++n)
    {
        const double fit = a * std::sin (w * n) + b * std::cos (w * n);
        const double r = x[(size_t) (start + n)] - fit;
        signal += fit * fit;
        residual += r * r;
    }

    return 10.0 * std::log10 (signal / std::max (residual, 1e-300));
}

inline double rms (const std::vector<float>& x, int start, int len)
{
    double s = 0;

    for (int n = 0; n < len; ++n)
        s += (double) x[(size_t) (start + n)] * x[(size_t) (start + n)];

    return std::sqrt (s / len);
}
} // namespace halvern_test
