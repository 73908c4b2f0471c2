#include <gtest/gtest.h>

#include "tests/common/AllocationCounter.h"
#include "TestProduct.h"
#include "framework/FftAnalyser.h"
#include "framework/LevelMeasurer.h"

#include <cmath>
#include <thread>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int crossfadeSamples = 3600; // 75 ms at 48 kHz
    constexpr int levelRampSamples = 2400; // 50 ms at 48 kHz

    // Runs `total` samples of a constant input through the processor in blocks
    // and returns channel 0 of the output.
    std::vector<float> run (TestProcessor& p, int total, int blockSize, float input, int channels = 2)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;

        for (int done = 0; done < total; done += blockSize)
        {
            const int n = std::min (blockSize, total - done);
            buffer.setSize (channels, n, false, false, true);
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), input, n);

            p.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        }
        return out;
    }

    float maxStep (const std::vector<float>& v, size_t from, size_t to)
    {
        float m = 0.0f;
        for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
            m = std::max (m, std::abs (v[i] - v[i - 1]));
        return m;
    }
}

// Dry input 0, processed output 1: the output is the processed share.
TEST (BlockFrame, BypassOffFadesInOver3600Samples)
{
    TestProcessor p;
    pumpMessages(); // the constructor's update sets the level targets
    p.prepareToPlay (rate, 512);

    const auto out = run (p, 5120, 512, 0.0f);

    EXPECT_EQ (p.bypassedCalls.load(), 1); // the first block is dry
    EXPECT_EQ (p.processCalls.load(), 9);

    for (size_t i = 0; i < 512; ++i)
        ASSERT_EQ (out[i], 0.0f) << i;

    for (size_t i = 512; i < (size_t) crossfadeSamples; ++i)
        ASSERT_NEAR (out[i], (float) (i + 1) / crossfadeSamples, 1.0e-4f) << i;

    EXPECT_LT (out[crossfadeSamples - 2], 1.0f);
    for (size_t i = crossfadeSamples - 1; i < out.size(); ++i)
        ASSERT_EQ (out[i], 1.0f) << i;

    // The ramp moved during the dry first block, so the product enters at that share.
    EXPECT_NEAR (out[512], 513.0f / crossfadeSamples, 1.0e-4f);
    EXPECT_LE (maxStep (out, 513, out.size()), (1.0f / crossfadeSamples) * 1.001f);
}

TEST (BlockFrame, BypassToggledMidRampReversesWithoutJump)
{
    TestProcessor p;
    pumpMessages(); // the constructor's update sets the level targets
    p.prepareToPlay (rate, 480);
    auto out = run (p, 1920, 480, 0.0f);              // share 1920 / 3600
    const float shareAtToggle = out.back();
    ASSERT_NEAR (shareAtToggle, 1920.0f / crossfadeSamples, 1.0e-4f);

    p.setParam ("bypass", 1.0f);
    const auto back = run (p, 4800, 480, 0.0f);
    out.insert (out.end(), back.begin(), back.end());

    // Falls from where it was, over a fresh 3600 samples, never jumping.
    EXPECT_LE (maxStep (out, 481, out.size()), (1.0f / crossfadeSamples) * 1.001f);
    EXPECT_NEAR (back[0], shareAtToggle * (1.0f - 1.0f / crossfadeSamples), 1.0e-4f);
    EXPECT_EQ (back[crossfadeSamples - 1], 0.0f);
    EXPECT_GT (back[crossfadeSamples - 2], 0.0f);
    EXPECT_EQ (back.back(), 0.0f);

    // Once the share is 0 the product is no longer called.
    const int calls = p.processCalls.load();
    run (p, 960, 480, 0.0f);
    EXPECT_EQ (p.processCalls.load(), calls);
}

TEST (BlockFrame, LevelRampTakes2400Samples)
{
    TestProcessor p;
    pumpMessages(); // the constructor's update sets the level targets
    p.mode = TestProcessor::Mode::identity;
    p.prepareToPlay (rate, 512);
    pumpMessages();
    run (p, 4096, 512, 1.0f);

    p.setParam ("in_level", 1.0f);
    pumpMessages();
    const auto out = run (p, 4096, 512, 1.0f);

    const float target = 1.9953f;
    EXPECT_NEAR (out[levelRampSamples - 1], target, 1.0e-3f);
    EXPECT_LT (out[levelRampSamples - 2], out[levelRampSamples - 1] - 1.0e-4f);
    for (size_t i = levelRampSamples; i < out.size(); ++i)
        ASSERT_EQ (out[i], out[levelRampSamples - 1]) << i;

    // Linear: every step is the same.
    // Linear: every step is the same, the last one included.
    const float step = (out[levelRampSamples - 1] - 1.0f) / levelRampSamples;
    for (size_t i = 1; i < levelRampSamples; ++i)
        ASSERT_NEAR (out[i] - out[i - 1], step, 1.0e-6f) << i;
}

TEST (BlockFrame, LevelChangedBeforeFirstPrepareJumps)
{
    TestProcessor p;
    pumpMessages(); // the constructor's update sets the level targets
    p.mode = TestProcessor::Mode::identity;
    p.setParam ("out_level", 0.5f);
    pumpMessages();
    p.prepareToPlay (rate, 256);

    const auto out = run (p, 256, 256, 1.0f);
    EXPECT_NEAR (out[0], 0.4044f, 1.0e-4f);
    EXPECT_EQ (out[0], out[255]);
}

// With bypass on and the default levels the block passes unchanged, whatever
// the product would do.
TEST (BlockFrame, BypassOnWithDefaultLevelsIsTransparent)
{
    TestProcessor p;
    pumpMessages(); // the constructor's update sets the level targets
    p.constantValue = 0.25f;
    p.setParam ("bypass", 1.0f);
    pumpMessages();
    p.prepareToPlay (rate, 300);

    juce::Random rng (7);
    juce::AudioBuffer<float> buffer (2, 300), input (2, 300);
    juce::MidiBuffer midi;

    for (int block = 0; block < 20; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 300; ++i)
                input.setSample (ch, i, rng.nextFloat() * 2.0f - 1.0f);
        buffer.makeCopyOf (input);
        p.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 300; ++i)
                ASSERT_NEAR (buffer.getSample (ch, i), input.getSample (ch, i), 1.0e-6f) << block << " " << i;
    }
    EXPECT_EQ (p.processCalls.load(), 0);
}

TEST (BlockFrame, ProcessBlockBypassedNeverCallsProduct)
{
    TestProcessor p;
    pumpMessages(); // the constructor's update sets the level targets
    p.prepareToPlay (rate, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 12; ++block)
    {
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, 512);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.5f, 512);
        p.processBlockBypassed (buffer, midi);
        ASSERT_NEAR (buffer.getSample (0, 511), 0.5f, 1.0e-6f);
    }
    EXPECT_EQ (p.processCalls.load(), 0);
    EXPECT_EQ (p.bypassedCalls.load(), 12);
}

TEST (BlockFrame, MonoInStereoOutClearsSecondChannel)
{
    TestProcessor p;
    pumpMessages(); // the constructor's update sets the level targets
    p.acceptAnyLayout = true;
    ASSERT_TRUE (p.setBusesLayout (
        [] { juce::AudioProcessor::BusesLayout l;
             l.inputBuses.add (juce::AudioChannelSet::mono());
             l.outputBuses.add (juce::AudioChannelSet::stereo());
             return l; }()));
    p.mode = TestProcessor::Mode::identity;
    p.setParam ("bypass", 1.0f);
    pumpMessages();
    p.prepareToPlay (rate, 64);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, 64);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.9f, 64); // stale device data
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    EXPECT_NEAR (buffer.getSample (0, 10), 0.5f, 1.0e-6f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 64), 0.0f);
}

// Varying block lengths after prepare: no allocation at all on the audio path.
TEST (BlockFrame, VaryingBlockLengthsDoNotAllocate)
{
    TestProcessor p;
    pumpMessages(); // the constructor's update sets the level targets
    p.analyserFlags = 7;
    p.prepareToPlay (rate, 512);
    const float* dryBefore = p.dryData();

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();

    long allocations = 0;
    for (int n : { 512, 100, 37, 512, 1, 300, 512 })
    {
        buffer.setSize (2, n, false, false, true);
        AllocationCounter::start();
        p.processBlock (buffer, midi);
        allocations += AllocationCounter::stop();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (p.dryData(), dryBefore);
    p.releaseResources();
}

TEST (BlockFrame, ReleaseResetsMeterReadersAndDeletesAnalysers)
{
    TestProcessor p;
    pumpMessages(); // the constructor's update sets the level targets
    p.analyserFlags = 7;
    cmn::LevelMeasurer::Client in, out;
    p.inputMeasurer->addClient (&in);
    p.outputMeasurer->addClient (&out);

    p.prepareToPlay (rate, 512);
    EXPECT_NE (p.inputAnalyser, nullptr);
    EXPECT_NE (p.outputAnalyser, nullptr);
    run (p, 512, 512, 0.5f);
    EXPECT_NEAR (in.peakDb[0], 20.0f * std::log10 (0.5f), 1.0e-3f);
    EXPECT_NEAR (out.peakDb[1], 20.0f * std::log10 (0.5f), 1.0e-3f); // first block is dry

    p.releaseResources();
    EXPECT_EQ (p.releaseCalls, 1);
    for (int c = 0; c < cmn::LevelMeasurer::maxChannels; ++c)
    {
        EXPECT_EQ (in.peakDb[c], -100.0f);
        EXPECT_EQ (out.peakDb[c], -100.0f);
    }
    EXPECT_EQ (p.inputAnalyser, nullptr);
    EXPECT_EQ (p.outputAnalyser, nullptr);

    p.inputMeasurer->removeClient (&in);
    p.outputMeasurer->removeClient (&out);
}

// The message thread moves levels and bypass while another thread processes
// blocks (run under TSan too). With the product passing audio through, the
// output of a constant input may only glide: no step larger than two full
// level ramps allow.
TEST (BlockFrame, ParameterChangesWhileAnotherThreadProcesses)
{
    TestProcessor p;
    pumpMessages(); // the constructor's update sets the level targets
    p.mode = TestProcessor::Mode::identity;
    p.analyserFlags = 7;
    p.prepareToPlay (rate, 256);

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    float worstStep = 0.0f;
    bool allFinite = true;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        float previous = std::numeric_limits<float>::quiet_NaN();

        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 256);
            p.processBlock (buffer, midi);

            for (int i = 0; i < 256; ++i)
            {
                const float s = buffer.getSample (0, i);
                allFinite = allFinite && std::isfinite (s);
                if (! std::isnan (previous))
                    worstStep = std::max (worstStep, std::abs (s - previous));
                previous = s;
            }
            ++blocks;
        }
    });

    // Meter readers and analyser rebuilds (as the editor opening and closing
    // does) share the same moments.
    cmn::LevelMeasurer::Client meterIn, meterOut;
    p.inputMeasurer->addClient (&meterIn);
    p.outputMeasurer->addClient (&meterOut);
    float loudestIn = -100.0f;

    juce::Random rng (3);
    for (int change = 0; change < 60; ++change)
    {
        p.setParam ("in_level", rng.nextFloat());
        p.setParam ("out_level", rng.nextFloat());
        p.setParam ("bypass", rng.nextBool() ? 1.0f : 0.0f);
        if (change % 20 == 10)
            p.releaseAnalysers();
        if (change % 20 == 15)
            p.prepareAnalysers (false);
        pumpMessages (5);
        loudestIn = std::max (loudestIn, meterIn.takePeakDb (0));
        meterOut.takePeakDb (1);
    }
    p.inputMeasurer->removeClient (&meterIn);
    p.outputMeasurer->removeClient (&meterOut);
    EXPECT_GT (loudestIn, -100.0f); // the dry signal was measured

    // Settle on known values and let the ramps finish.
    p.setParam ("in_level", 1.0f);
    p.setParam ("out_level", 0.7408182f);
    pumpMessages (5);
    const long settledFrom = blocks.load();
    while (blocks.load() < settledFrom + 40)
        std::this_thread::yield();

    stop = true;
    audio.join();

    const float gmax = 1.9953f;
    EXPECT_TRUE (allFinite);
    EXPECT_LE (worstStep, 0.5f * 2.0f * gmax * gmax / levelRampSamples * 1.01f);

    run (p, 256, 256, 0.5f);
    EXPECT_NEAR (run (p, 256, 256, 0.5f)[100], 0.5f * gmax, 1.0e-3f);
    p.releaseResources();
}
