#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <complex>
#include <vector>

// Measurements on rendered signals for the engine tests.
namespace halvern_test
{
inline constexpr double twoPi = 6.283185307179586;

// Amplitude of the sinusoid at a known frequency: least-squares fit of
// a cos + b sin + c over [start, start + length).
inline double sineAmplitude (const float* data, double frequency, double sampleRate, int start, int length)
{
    double cc = 0, ss = 0, cs = 0, c1 = 0, s1 = 0, n = 0, yc = 0, ys = 0, y1 = 0;

    for (int i = start; i < start + length; ++i)
    {
        const auto ph = twoPi * frequency * i / sampleRate;
        const auto c = std::cos (ph), s = std::sin (ph), y = (double) data[i];
        cc += c * c; ss += s * s; cs += c * s; c1 += c; s1 += s; n += 1.0;
        yc += y * c; ys += y * s; y1 += y;
    }

    // Solve the 3x3 normal equations by Cramer's rule.
    const double m[3][3] = { { cc, cs, c1 }, { cs, ss, s1 }, { c1, s1, n } };
    const double r[3] = { yc, ys, y1 };
    const auto det3 = [] (const double a[3][3])
    {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1])
             - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
             + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const auto d = det3 (m);
    double coeff[2];

    for (int k = 0; k < 2; ++k)
    {
        double t[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                t[i][j] = j == k ? r[i] : m[i][j];
        coeff[k] = det3 (t) / d;
    }

    return std::hypot (coeff[0], coeff[1]);
}

inline double sineAmplitude (const juce::AudioBuffer<float>& buffer, int channel, double frequency,
                             double sampleRate, int start, int length)
{
    return sineAmplitude (buffer.getReadPointer (channel), frequency, sampleRate, start, length);
}

// Hann-windowed copy of data[0..n), for spectrum magnitudes at any frequency.
inline std::vector<double> hannWindowed (const float* data, int n)
{
    std::vector<double> w ((size_t) n);

    for (int i = 0; i < n; ++i)
        w[(size_t) i] = (0.5 - 0.5 * std::cos (twoPi * i / (n - 1))) * data[i];

    return w;
}

inline double windowedMagnitude (const std::vector<double>& windowed, double frequency, double sampleRate)
{
    std::complex<double> sum;
    const auto step = std::polar (1.0, -twoPi * frequency / sampleRate);
    std::complex<double> rot (1.0, 0.0);
    const auto n = windowed.size();

    for (size_t i = 0; i < n; ++i)
    {
        sum += rot * windowed[i];
        rot *= step;

        if ((i & 1023) == 1023)
            rot = std::polar (1.0, -twoPi * frequency * (double) (i + 1) / sampleRate);
    }

    return std::abs (sum);
}

inline double windowedMagnitude (const float* data, int n, double frequency, double sampleRate)
{
    return windowedMagnitude (hannWindowed (data, n), frequency, sampleRate);
}

// Frequency of the strongest partial between lo and hi Hz: a 1 Hz scan of the
// windowed spectrum, then a golden-section search of its peak to 1 mHz.
inline double dominantFrequency (const float* data, int n, double sampleRate, double lo = 20.0, double hi = 4000.0)
{
    const auto windowed = hannWindowed (data, n);
    double best = lo, bestMag = -1.0;

    for (double f = lo; f <= hi; f += 1.0)
    {
        const auto m = windowedMagnitude (windowed, f, sampleRate);
        if (m > bestMag) { bestMag = m; best = f; }
    }

    double a = best - 1.0, b = best + 1.0;
    const auto g = 0.6180339887498949;

    while (b - a > 1.0e-3)
    {
        const auto x1 = b - g * (b - a), x2 = a + g * (b - a);

        if (windowedMagnitude (windowed, x1, sampleRate) > windowedMagnitude (windowed, x2, sampleRate))
            b = x2;
        else
            a = x1;
    }

    return 0.5 * (a + b);
}

// Lag in [-maxLag, maxLag] at which sum x[i] y[i + lag] over [start, start + length) peaks.
inline int crossCorrelationPeak (const float* x, const float* y, int start, int length, int maxLag)
{
    int bestLag = 0;
    double best = -1.0e300;

    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = start; i < start + length; ++i)
            sum += (double) x[i] * (double) y[i + lag];

        if (sum > best) { best = sum; bestLag = lag; }
    }

    return bestLag;
}

// The same peak refined to a fraction of a sample by a parabola through its neighbours.
inline double crossCorrelationPeakFractional (const float* x, const float* y, int start, int length, int maxLag)
{
    const auto at = [&] (int lag)
    {
        double sum = 0.0;
        for (int i = start; i < start + length; ++i)
            sum += (double) x[i] * (double) y[i + lag];
        return sum;
    };

    const auto lag = crossCorrelationPeak (x, y, start, length, maxLag);
    const auto a = at (lag - 1), b = at (lag), c = at (lag + 1);
    const auto denominator = a - 2.0 * b + c;
    return lag + (denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0);
}

inline double rms (const float* data, int start, int length)
{
    double sum = 0.0;
    for (int i = start; i < start + length; ++i)
        sum += (double) data[i] * data[i];
    return std::sqrt (sum / length);
}
} // namespace halvern_test
