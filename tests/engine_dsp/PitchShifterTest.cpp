#include "engine/PitchShifter.h"
#include "tests/engine_dsp/SignalTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace halvern_test;
using Mono = smb::PitchShifterMono<float>;

namespace
{
// Denormals flushed, as every render on the pool is.
std::vector<float> shift (const std::vector<float>& in, double sampleRate, float ratio, int blockSize)
{
    const juce::ScopedNoDenormals noDenormals;
    auto state = std::make_unique<Mono> (sampleRate);
    state->setPitch (ratio);
    std::vector<float> out (in.size());

    for (size_t i = 0; i < in.size(); i += (size_t) blockSize)
    {
        const auto n = (int) std::min ((size_t) blockSize, in.size() - i);
        state->render (in.data() + i, out.data() + i, n);
    }

    return out;
}

struct RatioCase { double inputHz; double sampleRate; double ratio; };

class ShiftsSineByRatio : public ::testing::TestWithParam<RatioCase> {};
} // namespace

TEST_P (ShiftsSineByRatio, OutputFrequencyIsInputTimesRatio)
{
    const auto c = GetParam();
    const int total = (int) (c.sampleRate * 1.5);
    const auto out = shift (sine (c.inputHz, c.sampleRate, total), c.sampleRate, (float) c.ratio, 512);

    const int start = (int) (c.sampleRate * 0.25);  // well past the latency
    const int len = (int) c.sampleRate;
    const double want = c.inputHz * c.ratio;
    const double got = peakHz (out, start, len, c.sampleRate);

    EXPECT_NEAR (got, want, 0.5) << "in " << c.inputHz << " Hz, ratio " << c.ratio;
    // Not silence, and mostly the one shifted partial.
    EXPECT_GT (rms (out, start, len), 0.1);
    EXPECT_GT (sineFitSnrDb (out, start, len, got, c.sampleRate), 12.0);
}

INSTANTIATE_TEST_SUITE_P (Ratios, ShiftsSineByRatio,
                          ::testing::Values (RatioCase { 440.0, 48000.0, 1.0 },
                                             RatioCase { 440.0, 48000.0, 1.4983070768766815 },   // +7 st
                                             RatioCase { 440.0, 48000.0, 2.0 },                  // +12 st
                                             RatioCase { 440.0, 48000.0, 0.47193715634084676 },  // -13 st
                                             RatioCase { 440.0, 48000.0, 1.0293022366434921 },   // +50 ct
                                             RatioCase { 440.0, 48000.0, 0.5 },
                                             RatioCase { 1000.0, 44100.0, 0.75 },
                                             RatioCase { 3000.0, 96000.0, 1.2599210498948732 },  // +4 st
                                             RatioCase { 5000.0, 48000.0, 0.9438743126816935 })); // -1 st

TEST (PitchShifterMono, FirstHopOfAFreshStateIsExactlyZero)
{
    const auto in = noise (4096, 1, 0.9);
    const auto out = shift (in, 48000.0, 1.5f, 4096);

    for (int i = 0; i < Mono::stepSize; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << i;

    EXPECT_GT (rms (out, 1024, 3072), 0.05);  // the shifter is not just silent
}

TEST (PitchShifterMono, MeasuredDelayIsTheReportedLatency)
{
    // Cross-correlate noise with the unshifted output: the peak lag is the true delay.
    constexpr double sr = 48000.0;
    const auto in = noise (3 * 48000, 77, 0.5);
    const auto out = shift (in, sr, 1.0f, 480);

    const int from = 4096, len = 96000;
    int bestLag = -1;
    double best = 0, energyIn = 0, energyOut = 0;

    for (int i = 0; i < len; ++i)
        energyIn += (double) in[(size_t) (from + i)] * in[(size_t) (from + i)];

    for (int lag = 0; lag <= 2048; ++lag)
    {
        double acc = 0;

        for (int i = 0; i < len; ++i)
            acc += (double) in[(size_t) (from + i)] * out[(size_t) (from + i + lag)];

        if (acc > best)
        {
            best = acc;
            bestLag = lag;
        }
    }

    for (int i = 0; i < len; ++i)
        energyOut += (double) out[(size_t) (from + i + bestLag)] * out[(size_t) (from + i + bestLag)];

    EXPECT_EQ (bestLag, 1024);
    EXPECT_EQ (Mono::latencySamples, 1024);
    EXPECT_EQ (bestLag, Mono (sr).getLatencySamples());
    // At ratio 1 the output is close to the delayed input (normalised correlation).
    EXPECT_GT (best / std::sqrt (energyIn * energyOut), 0.9);
}

TEST (PitchShifterMono, ImpulseComesOutAtTheLatency)
{
    constexpr double sr = 48000.0;
    std::vector<float> in (8192, 0.0f);
    in[3000] = 1.0f;
    const auto out = shift (in, sr, 1.0f, 64);

    const auto peak = std::max_element (out.begin(), out.end(),
                                        [] (float a, float b) { return std::abs (a) < std::abs (b); });
    EXPECT_EQ ((int) (peak - out.begin()), 3000 + Mono::latencySamples);
    EXPECT_GT (*peak, 0.5f);
}

TEST (PitchShifterMono, BlockSizeDoesNotChangeTheOutput)
{
    constexpr double sr = 44100.0;
    auto in = sine (523.25, sr, 60000, 0.4);
    const auto n = noise (60000, 3, 0.1);

    for (size_t i = 0; i < in.size(); ++i)
        in[i] += n[i];

    const auto whole = shift (in, sr, 1.3348f, 60000);
    ASSERT_GT (rms (whole, 2048, 50000), 0.1);

    for (int block : { 1, 7, 64, 128, 441, 480, 512, 1000, 2048 })
        EXPECT_EQ (shift (in, sr, 1.3348f, block), whole) << "block " << block;
}

TEST (PitchShifterMono, InPlaceEqualsOutOfPlace)
{
    constexpr double sr = 48000.0;
    const auto in = sine (700.0, sr, 20000, 0.5);
    const auto outOfPlace = shift (in, sr, 0.8f, 333);

    Mono state (sr);
    state.setPitch (0.8f);
    auto buffer = in;

    for (size_t i = 0; i < buffer.size(); i += 333)
        state.render (buffer.data() + i, buffer.data() + i, (int) std::min<size_t> (333, buffer.size() - i));

    EXPECT_EQ (buffer, outOfPlace);
}

TEST (PitchShifterMono, NewPitchTakesEffectAtTheNextCall)
{
    constexpr double sr = 48000.0;
    const auto in = sine (440.0, sr, 96000);
    std::vector<float> a (in.size()), b (in.size());
    Mono sa (sr), sb (sr);

    // Same history up to sample 48000, then b changes its ratio for the next call.
    sa.render (in.data(), a.data(), 48000);
    sb.render (in.data(), b.data(), 48000);
    ASSERT_EQ (a, b);

    sa.render (in.data() + 48000, a.data() + 48000, 48000);
    sb.setPitch (2.0f);
    sb.render (in.data() + 48000, b.data() + 48000, 48000);

    EXPECT_NEAR (peakHz (a, 72000, 24000, sr), 440.0, 0.5);
    EXPECT_NEAR (peakHz (b, 72000, 24000, sr), 880.0, 0.5);
    // The old ratio is still in the delay line, nothing of the new one before it.
    EXPECT_TRUE (std::equal (a.begin(), a.begin() + 48000 + 128, b.begin()));
}

TEST (PitchShifterMono, HighPartialsStayCleanAfterALongRun)
{
    // The running synthesis phase of a high bin grows by about 300 rad a frame; held as a
    // float sum it would lose its fraction within a minute and smear the top octave.
    constexpr double sr = 48000.0, hz = 15000.0;
    constexpr int seconds = 60;
    Mono state (sr);
    const auto tone = sine (hz, sr, 48000, 0.5);  // whole periods of 15 kHz in 1 s
    std::vector<float> out (tone.size());
    double firstSnr = 0;

    for (int s = 0; s < seconds; ++s)
    {
        state.render (tone.data(), out.data(), (int) tone.size());

        if (s == 1)
            firstSnr = sineFitSnrDb (out, 0, 32768, hz, sr);
    }

    const double lastSnr = sineFitSnrDb (out, 0, 32768, hz, sr);
    EXPECT_GT (firstSnr, 30.0);
    EXPECT_GT (lastSnr, firstSnr - 3.0);
}

TEST (PitchShifterMono, NonFiniteInputDoesNotBreakTheState)
{
    constexpr double sr = 48000.0;
    Mono state (sr);
    state.setPitch (1.5f);

    std::vector<float> junk (2048, 0.0f);
    junk[10] = std::numeric_limits<float>::quiet_NaN();
    junk[500] = std::numeric_limits<float>::infinity();
    junk[900] = -std::numeric_limits<float>::infinity();
    std::fill (junk.begin() + 1000, junk.begin() + 1400, std::numeric_limits<float>::max());
    std::vector<float> out (junk.size());
    state.render (junk.data(), out.data(), (int) junk.size());

    const auto tone = sine (440.0, sr, 96000);
    std::vector<float> after (tone.size());
    state.render (tone.data(), after.data(), (int) tone.size());

    for (size_t i = 4096; i < after.size(); ++i)
        ASSERT_TRUE (std::isfinite (after[i])) << i;

    EXPECT_NEAR (peakHz (after, 48000, 48000, sr), 660.0, 0.5);
    EXPECT_GT (rms (after, 48000, 48000), 0.1);
}

TEST (PitchShifter, RendersEachChannelWithItsOwnState)
{
    constexpr double sr = 48000.0;
    smb::PitchShifter<float> shifter;
    shifter.createChannelStates (2, sr);
    ASSERT_EQ (shifter.getNumChannels(), 2);
    EXPECT_EQ (shifter.getLatencySamples(), Mono::latencySamples);
    shifter.setPitch (2.0f);

    const auto left = sine (440.0, sr, 72000);
    const auto right = sine (600.0, sr, 72000);
    juce::AudioBuffer<float> buffer (2, 72000);
    buffer.copyFrom (0, 0, left.data(), 72000);
    buffer.copyFrom (1, 0, right.data(), 72000);

    for (int pos = 0; pos < 72000; pos += 512)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        shifter.process (block.getSubBlock ((size_t) pos, (size_t) std::min (512, 72000 - pos)));
    }

    std::vector<float> l (buffer.getReadPointer (0), buffer.getReadPointer (0) + 72000);
    std::vector<float> r (buffer.getReadPointer (1), buffer.getReadPointer (1) + 72000);
    EXPECT_NEAR (peakHz (l, 12000, 48000, sr), 880.0, 0.5);
    EXPECT_NEAR (peakHz (r, 12000, 48000, sr), 1200.0, 0.5);

    // The pool renders the same as the state on its own.
    EXPECT_EQ (l, shift (left, sr, 2.0f, 512));
}

TEST (PitchShifter, ChannelOutsideTheStatesRendersNothing)
{
    smb::PitchShifter<float> shifter;
    shifter.createChannelStates (2, 48000.0);
    std::vector<float> in (256, 0.25f), out (256, 7.0f);

    for (int channel : { -1, 2, 100 })
    {
        shifter.renderChannel (channel, in.data(), out.data(), 256);
        EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == 7.0f; })) << channel;
    }

    shifter.renderChannel (0, in.data(), out.data(), 0);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == 7.0f; }));
    EXPECT_EQ (shifter.getChannelState (2), nullptr);
    EXPECT_EQ (smb::PitchShifter<float>().getLatencySamples(), 0);
}
