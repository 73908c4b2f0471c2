#include "tests/common/WaitUntil.h"
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "framework/FftAnalyser.h"

using Analyser = cmn::FftAnalyser<float>;

namespace
{
constexpr int kAllFlags = 7;

// A block size giving an idle time-out of minutes: no zeros are inserted while a test
// feeds the analyser at its own pace.
int noIdleBlock (double rate) { return (int) rate * 600; }

void pushSignal (Analyser& a, const std::function<float (int)>& signal, int start, int count,
                 int channels = 1, int block = 512)
{
    juce::AudioBuffer<float> b (channels, block);
    for (int done = 0; done < count; done += block)
    {
        const int len = std::min (block, count - done);
        b.setSize (channels, len, false, false, true);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < len; ++i)
                b.setSample (c, i, signal (start + done + i));
        a.pushSamples (b, channels);
    }
}

std::function<float (int)> binSine (int bin, int n, float amplitude = 1.0f)
{
    return [=] (int i) { return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * bin * i / n); };
}

std::vector<float> spectrum (const Analyser& a)
{
    std::vector<float> s ((size_t) a.getNumBins());
    a.copySpectrum (s.data(), (int) s.size());
    return s;
}
} // namespace

TEST (FftAnalyser, FrameSizeFollowsConstructionRate)
{
    struct Case { double rate; int n; int bins; };
    for (const auto& c : { Case { 44100, 4096, 2049 }, Case { 48000, 4096, 2049 },
                           Case { 48001, 16384, 8193 }, Case { 96000, 16384, 8193 } })
    {
        SCOPED_TRACE (c.rate);
        Analyser a (kAllFlags, c.rate);
        EXPECT_EQ (a.getFftSize(), c.n);
        EXPECT_EQ (a.getNumBins(), c.bins);
        EXPECT_EQ (a.getThreadName(), juce::String ("Oscilloscope"));

        // Symmetric Hann with mean 1.
        const auto& w = a.getWindow();
        ASSERT_EQ ((int) w.size(), c.n);
        double sum = 0;
        for (float v : w)
            sum += v;
        EXPECT_NEAR (sum, (double) c.n, 1e-3 * c.n / 4096);
        EXPECT_EQ (w.front(), 0.0f);
        EXPECT_EQ (w.back(), 0.0f);
        EXPECT_NEAR (w[(size_t) c.n / 2], 2.0f, 1e-3f);
    }
}

TEST (FftAnalyser, PrepareSetsFifoAndIdleTimeout)
{
    struct Case { double rate; int block; int timeout; int fifo; };
    for (const auto& c : { Case { 44100, 512, 100, 44100 }, Case { 44100, 8820, 200, 44100 },
                           Case { 48000, 4800, 100, 48000 }, Case { 96000, 14400, 150, 96000 } })
    {
        Analyser a (kAllFlags, c.rate);
        a.prepare (c.rate, c.block);
        EXPECT_EQ (a.getIdleTimeoutMs(), c.timeout) << c.rate << " " << c.block;
        EXPECT_EQ (a.getFifoSize(), c.fifo);
        EXPECT_TRUE (a.isThreadRunning());
    }

    // Without the spectrum bit there is no thread and no FIFO work.
    Analyser none (3, 44100);
    none.prepare (44100, 512);
    EXPECT_FALSE (none.isThreadRunning());
    EXPECT_EQ (none.getNumBins(), 0);
}

TEST (FftAnalyser, SineAtBinCentreReadsHalfAfterFiveFrames)
{
    struct Case { const char* name; int bufferChannels; int pushedChannels; float expected; };
    for (const auto& c : { Case { "mono", 1, 1, 0.5f },
                           Case { "identical stereo channels add up", 2, 2, 1.0f },
                           Case { "only the channels asked for", 2, 1, 0.5f } })
    {
        SCOPED_TRACE (c.name);
        const double rate = 48000;
        Analyser a (kAllFlags, rate);
        a.prepare (rate, noIdleBlock (rate));
        const int n = a.getFftSize();
        const int bin = 64; // 750 Hz

        // Skipped first frame, then five frames with a hop of N/2.
        const int total = n + 5 * n / 2;
        juce::AudioBuffer<float> b (c.bufferChannels, total);
        for (int ch = 0; ch < c.bufferChannels; ++ch)
            for (int i = 0; i < total; ++i)
                b.setSample (ch, i, binSine (bin, n) (i));
        a.pushSamples (b, c.pushedChannels);

        ASSERT_TRUE (waitUntil ([&] { return a.getNumSpectra() == 5; }));
        ASSERT_EQ (a.getNumFramesTaken(), 6);
        EXPECT_TRUE (a.takeNewData());
        EXPECT_FALSE (a.takeNewData());

        const auto s = spectrum (a);
        EXPECT_NEAR (s[(size_t) bin], c.expected, 0.002f * c.expected);
        // Hann: half of it in each neighbour, nothing further out.
        EXPECT_NEAR (s[(size_t) bin + 1], c.expected / 2, 0.002f * c.expected);
        EXPECT_LT (s[(size_t) bin + 3], 1e-3f * c.expected);
        EXPECT_LT (s[0], 1e-3f * c.expected);
    }
}

TEST (FftAnalyser, FirstSpectrumAfterOneAndAHalfFrames)
{
    const double rate = 44100;
    Analyser a (kAllFlags, rate);
    a.prepare (rate, noIdleBlock (rate));
    const int n = a.getFftSize();
    const auto signal = binSine (100, n);

    pushSignal (a, signal, 0, n + n / 2 - 1);
    ASSERT_TRUE (waitUntil ([&] { return a.getNumSamplesTaken() == n + n / 2 - 1 && a.getNumFramesTaken() == 1; }));
    EXPECT_EQ (a.getNumSpectra(), 0);
    EXPECT_FALSE (a.takeNewData());

    pushSignal (a, signal, n + n / 2 - 1, 1);
    ASSERT_TRUE (waitUntil ([&] { return a.getNumSpectra() == 1; }));
    EXPECT_TRUE (a.takeNewData());
    // One frame of a unit sine: a fifth of the settled 0.5.
    EXPECT_NEAR (spectrum (a)[100], 0.1f, 0.001f);
}

TEST (FftAnalyser, BlockLargerThanFreeFifoSpaceIsDropped)
{
    struct Case { int extra; bool dropped; };
    for (const auto& c : { Case { 0, true }, Case { -1, false } })
    {
        SCOPED_TRACE (c.dropped ? "dropped" : "accepted");
        const double rate = 48000;
        Analyser a (kAllFlags, rate);
        a.prepare (rate, noIdleBlock (rate));
        const int n = a.getFftSize();
        // The FIFO holds at most size - 1 samples.
        const int len = a.getFifoSize() + c.extra;

        juce::AudioBuffer<float> loud (1, len);
        for (int i = 0; i < len; ++i)
            loud.setSample (0, i, binSine (64, n) (i));
        a.pushSamples (loud, 1);
        EXPECT_EQ (a.getNumDroppedBlocks(), c.dropped ? 1 : 0);

        if (c.dropped)
        {
            // Zeros follow; the first spectrum they make holds nothing of the dropped block.
            pushSignal (a, [] (int) { return 0.0f; }, 0, n + n / 2);
            ASSERT_TRUE (waitUntil ([&] { return a.getNumSpectra() >= 1; }));
            const auto s = spectrum (a);
            EXPECT_EQ (*std::max_element (s.begin(), s.end()), 0.0f);
            EXPECT_EQ (a.getNumSamplesTaken(), n + n / 2);
        }
        else
        {
            ASSERT_TRUE (waitUntil ([&] { return a.getNumSamplesTaken() == len; }));
            ASSERT_TRUE (waitUntil ([&] { return a.getNumSpectra() >= 5; }));
            EXPECT_NEAR (spectrum (a)[64], 0.5f, 0.002f);
        }
    }
}

TEST (FftAnalyser, BlocksBeforeTheFirstPrepareAreDropped)
{
    // No FIFO exists yet, so even the smallest block does not fit.
    for (int len : { 1, 2, 512 })
    {
        SCOPED_TRACE (len);
        Analyser a (kAllFlags, 48000);
        juce::AudioBuffer<float> b (2, len);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.5f, len);
        a.pushSamples (b, 2);
        EXPECT_EQ (a.getNumSamplesPushed(), 0);
        EXPECT_EQ (a.getNumDroppedBlocks(), 1);

        // After prepare the same block goes in.
        a.prepare (48000, noIdleBlock (48000));
        a.pushSamples (b, 2);
        EXPECT_EQ (a.getNumSamplesPushed(), len);
    }
}

TEST (FftAnalyser, WithoutInputTheSpectrumDecaysToZeroAndNeverBelow)
{
    const double rate = 44100;
    // The analyser's clock stands still until the input's spectrum has been read: a slow
    // reader must not see it already decaying.
    std::atomic<juce::int64> now { 1000 };
    Analyser a (kAllFlags, rate);
    a.setClock ([&] { return now.load(); });
    a.prepare (rate, 512); // idle time-out 100 ms
    ASSERT_EQ (a.getIdleTimeoutMs(), 100);
    const int n = a.getFftSize();
    const int bin = 40;

    // Enough signal for eight spectra, pushed at once (it fits the one-second FIFO).
    pushSignal (a, binSine (bin, n), 0, n + 8 * n / 2);
    ASSERT_TRUE (waitUntil ([&] { return a.getNumSpectra() >= 8; }));
    const juce::int64 taken = a.getNumSamplesTaken();
    EXPECT_EQ (taken, n + 8 * n / 2);

    float previous = spectrum (a)[(size_t) bin];
    EXPECT_GT (previous, 0.25f);

    // From here on nothing is pushed and the clock runs: the analyser counts the missing
    // input as zeros.
    bool reachedZero = false;
    juce::int64 seen = a.getNumSpectra();
    ASSERT_TRUE (waitUntil ([&]
    {
        now += 10;
        if (a.getNumSpectra() == seen)
            return false;
        seen = a.getNumSpectra();
        const auto s = spectrum (a);
        for (float v : s)
            EXPECT_GE (v, 0.0f);
        EXPECT_LE (s[(size_t) bin], previous + 1e-6f);
        previous = s[(size_t) bin];
        reachedZero = *std::max_element (s.begin(), s.end()) == 0.0f;
        return reachedZero;
    }));
    EXPECT_TRUE (reachedZero);
    // The zeros never went through the FIFO.
    EXPECT_EQ (a.getNumSamplesTaken(), taken);
    EXPECT_EQ (a.getNumDroppedBlocks(), 0);
}

TEST (FftAnalyser, ZerosOnlyWhenInputStopsNotBetweenFramesLongerThanTheTimeout)
{
    // At 64 kHz a hop of 8192 samples lasts 128 ms, longer than the 100 ms time-out: a
    // steady feed must still never be padded with zeros.
    const double rate = 64000;
    std::atomic<juce::int64> now { 1000 };
    Analyser a (kAllFlags, rate);
    a.setClock ([&] { return now.load(); });
    a.prepare (rate, 512);
    ASSERT_EQ (a.getFftSize(), 16384);
    ASSERT_EQ (a.getIdleTimeoutMs(), 100);
    const int n = a.getFftSize();

    // 512 samples every 8 ms of the analyser's clock, for a skipped frame and four more.
    juce::int64 pushed = 0;
    for (int block = 0; block < (n + 4 * n / 2) / 512; ++block)
    {
        now += 8;
        pushSignal (a, binSine (64, n), (int) pushed, 512);
        pushed += 512;
        ASSERT_TRUE (waitUntil ([&] { return a.getNumSamplesTaken() == pushed; }));
    }
    EXPECT_EQ (a.getNumZerosAdded(), 0);
    ASSERT_TRUE (waitUntil ([&] { return a.getNumSpectra() == 4; }));
    EXPECT_NEAR (spectrum (a)[64], 0.4f, 0.002f);

    // The input stops: past the time-out the missing input counts as zeros.
    now += 101;
    ASSERT_TRUE (waitUntil ([&] { return a.getNumSpectra() == 5; }));
    EXPECT_EQ (a.getNumZerosAdded(), n / 2);
    EXPECT_EQ (a.getNumSamplesTaken(), pushed);
}

TEST (FftAnalyser, PushesKeepWorkingWhileZerosAreBeingAdded)
{
    // The idle feed and the audio thread used to write the same FIFO. Now the FIFO has one
    // writer: pushes that arrive during an idle stretch are all taken, none dropped.
    const double rate = 44100;
    Analyser a (kAllFlags, rate);
    a.prepare (rate, 512);
    ASSERT_TRUE (waitUntil ([&] { return a.getNumSpectra() >= 2; })); // idle zeros running

    const int n = a.getFftSize();
    juce::int64 pushed = 0;
    for (int round = 0; round < 20; ++round)
    {
        pushSignal (a, binSine (10, n), 0, 512);
        pushed += 512;
        std::this_thread::sleep_for (std::chrono::milliseconds (round % 3 == 0 ? 120 : 5));
    }
    ASSERT_TRUE (waitUntil ([&] { return a.getNumSamplesTaken() == pushed; }));
    EXPECT_EQ (a.getNumDroppedBlocks(), 0);
}

TEST (FftAnalyser, PrepareRestartsWithAnEmptyFifoAndSkipsTheFirstFrameAgain)
{
    const double rate = 48000;
    Analyser a (kAllFlags, rate);
    a.prepare (rate, noIdleBlock (rate));
    const int n = a.getFftSize();
    pushSignal (a, binSine (64, n), 0, n + 5 * n / 2);
    ASSERT_TRUE (waitUntil ([&] { return a.getNumSpectra() == 5; }));

    a.prepare (rate, noIdleBlock (rate));
    EXPECT_TRUE (a.isThreadRunning());
    pushSignal (a, binSine (64, n), 0, n + n / 2 - 1);
    ASSERT_TRUE (waitUntil ([&] { return a.getNumFramesTaken() == 7; }));
    EXPECT_EQ (a.getNumSpectra(), 5); // the frame after prepare was skipped
    pushSignal (a, binSine (64, n), 0, 1);
    ASSERT_TRUE (waitUntil ([&] { return a.getNumSpectra() == 6; }));
}

TEST (MovingAverage, RunningSumIsReadClampedAtZero)
{
    // With float sums, removing a big frame then a tiny one leaves the sum below 0.
    cmn::MovingAverage avg;
    avg.setSize (1);
    const float big = 5.0f;
    const float tiny = big * std::ldexp (1.0f, -26); // a quarter of big's last bit
    const float zero = 0.0f;

    for (float v : { big, tiny, zero, zero, zero, zero, zero })
        avg.add (&v, 1);
    EXPECT_LT (avg.rawSum (0), 0.0f);
    EXPECT_EQ (avg.read (0), 0.0f);
    float copied = -1.0f;
    avg.copyTo (&copied, 1);
    EXPECT_EQ (copied, 0.0f);

    // Once the last five frames are all zero and the slots come round, the sum is exactly 0.
    for (int i = 0; i < 3; ++i)
        avg.add (&zero, 1);
    EXPECT_EQ (avg.rawSum (0), 0.0f);
}

TEST (MovingAverage, MeanOfLastFiveFramesOverLength)
{
    cmn::MovingAverage avg;
    avg.setSize (4);
    const float frames[7][4] = { { 40, 0, 0, 0 }, { 40, 0, 0, 0 }, { 40, 0, 0, 0 }, { 40, 0, 0, 0 },
                                 { 40, 0, 0, 0 }, { 0, 20, 0, 0 }, { 0, 20, 0, 0 } };
    for (auto& f : frames)
        avg.add (f, 4);
    // Last five: three of 40 in bin 0, two of 20 in bin 1; each / (5 * 4).
    EXPECT_NEAR (avg.read (0), 3 * 40 / 20.0f, 1e-6f);
    EXPECT_NEAR (avg.read (1), 2 * 20 / 20.0f, 1e-6f);
    EXPECT_EQ (avg.read (2), 0.0f);
    EXPECT_EQ (avg.index, 3);
}
