// Prints the cost of the spectrum transform, of one analyser push and of one level
// measurement, the three things the meters add per audio block or analyser frame.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <juce_core/juce_core.h>

#include "framework/FftAnalyser.h"
#include "framework/LevelMeasurer.h"
#include "framework/RealFft.h"

namespace
{
using Clock = std::chrono::steady_clock;

// Runs f calls times back to back and returns the mean wall-clock microseconds per call; calls
// must be above zero.
template <typename F>
double microsPerCall (int calls, F&& f)
{
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
        f();
    return std::chrono::duration<double, std::micro> (Clock::now() - start).count() / calls;
}

// Evaluates the n/2 + 1 bins of a real DFT straight from the definition, timed once. For n = 1024
// that is 513 bins of 1024 terms, about 525k cos/sin pairs, against the FFT's O(n log n).
double directDftMicros (int n)
{
    std::vector<double> x ((size_t) n), re ((size_t) n / 2 + 1), im ((size_t) n / 2 + 1);
    for (int j = 0; j < n; ++j)
        x[(size_t) j] = std::sin (0.01 * j);
    return microsPerCall (1, [&]
    {
        for (int k = 0; k <= n / 2; ++k)
        {
            double r = 0, s = 0;
            for (int j = 0; j < n; ++j)
            {
                // j*k is taken modulo n in 64-bit arithmetic, so the angle stays within one turn,
                // in (-2π, 0].
                const double a = -2.0 * juce::MathConstants<double>::pi * (double) (((long long) j * k) % n) / n;
                r += x[(size_t) j] * std::cos (a);
                s += x[(size_t) j] * std::sin (a);
            }
            re[(size_t) k] = r;
            im[(size_t) k] = s;
        }
    });
}
} // namespace

int main()
{
    std::printf ("real FFT (double), one frame:\n");
    for (int n : { 1024, 4096, 16384 })
    {
        cmn::FftImpl fft;
        fft.init (n);
        std::vector<float> in ((size_t) n);
        for (int j = 0; j < n; ++j)
            in[(size_t) j] = (float) std::sin (0.01 * j);
        const double us = microsPerCall (2000, [&] { fft.perform (in.data()); });
        // Normalises by N log2 N. For N = 1024 that is 10240, so 102.4 us would print as 10.00 ns.
        std::printf ("  N=%5d  %8.1f us   (%.2f ns per N log2 N)\n", n, us, us * 1000.0 / (n * std::log2 ((double) n)));
    }
    std::printf ("direct DFT for comparison:\n");
    for (int n : { 1024, 4096 })
        std::printf ("  N=%5d  %8.1f us\n", n, directDftMicros (n));

    {
        cmn::FftAnalyser<float> analyser (7, 48000);
        analyser.prepare (48000, 512);
        juce::AudioBuffer<float> block (2, 512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                block.setSample (c, i, (float) std::sin (0.01 * i));
        // 80 blocks fit the one-second FIFO; re-prepared between rounds so none is dropped.
        double total = 0;
        // 50 rounds of 80 pushes each; total / 50 averages the per-round means.
        for (int round = 0; round < 50; ++round)
        {
            analyser.prepare (48000, 512);
            total += microsPerCall (80, [&] { analyser.pushSamples (block, 2); });
        }
        // The dropped count is read after the last round, so it covers only the blocks pushed
        // since the final prepare.
        std::printf ("analyser push, stereo 512: %.3f us per block (%lld dropped)\n", total / 50,
                     (long long) analyser.getNumDroppedBlocks());
    }

    {
        cmn::LevelMeasurer::Ptr m = new cmn::LevelMeasurer();
        cmn::LevelMeasurer::Client a, b;
        // Two clients are registered, so each measurement serves two readers, as the printed label
        // says.
        m->addClient (&a);
        m->addClient (&b);
        juce::AudioBuffer<float> block (2, 512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                block.setSample (c, i, (float) std::sin (0.01 * i));
        // 100000 calls over the same 512-sample stereo block; the mean per call is printed.
        const double us = microsPerCall (100000, [&] { m->measureBlock (block, 512); });
        std::printf ("level measurer, stereo 512, two readers: %.3f us per block\n", us);
    }
    return 0;
}
