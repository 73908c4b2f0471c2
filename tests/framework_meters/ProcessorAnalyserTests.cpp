/*
 * Tests how the plugin processor builds, feeds and drops its input and output spectrum analysers
 * and level measurers, using the half-gain MetersTestProcessor. prepareToPlay creates the
 * analysers that analyserFlags asks for, and releaseResources frees them. prepareAnalysers either
 * rebuilds them or keeps them. processBlock feeds both measurers and analysers, but does not feed
 * the analysers while another thread holds analyserLock. The last test runs audio, display and
 * message threads at once so that a thread sanitizer can watch their shared state.
 */
#include "tests/common/WaitUntil.h"
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <thread>

#include "framework/FftAnalyser.h"
#include "framework/LevelMeasurer.h"
#include "TestProduct.h"

namespace
{
// phase is passed by reference so that consecutive blocks continue one sine without a jump. It
// steps 0.05 rad per sample, and every channel gets the same value.
void fillSine (juce::AudioBuffer<float>& b, int& phase, float amplitude)
{
    for (int i = 0; i < b.getNumSamples(); ++i, ++phase)
        for (int c = 0; c < b.getNumChannels(); ++c)
            b.setSample (c, i, amplitude * (float) std::sin (0.05 * phase));
}

struct Reader : cmn::LevelMeasurer::Client
{
};
} // namespace

TEST (ProcessorAnalysers, PrepareBuildsWhatTheFlagsAsk)
{
    struct Case { int flags; bool input; bool output; };
    // Per these cases, flags 7 build both analysers, 6 only the output one, 5 only the input one,
    // and 0 neither.
    for (const auto& c : { Case { 7, true, true }, Case { 6, false, true }, Case { 5, true, false },
                           Case { 0, false, false } })
    {
        SCOPED_TRACE (c.flags);
        MetersTestProcessor p;
        p.analyserFlags = c.flags;
        p.prepareToPlay (48000, 256);
        EXPECT_EQ (p.inputAnalyser != nullptr, c.input);
        EXPECT_EQ (p.outputAnalyser != nullptr, c.output);
        for (auto* a : { p.inputAnalyser.get(), p.outputAnalyser.get() })
            if (a != nullptr)
            {
                // Each analyser built gets the whole flags value and the prepared rate, and its
                // thread is already running.
                EXPECT_EQ (a->getFlags(), c.flags);
                EXPECT_EQ (a->getSampleRate(), 48000.0);
                EXPECT_TRUE (a->isThreadRunning());
            }

        p.releaseResources();
        EXPECT_EQ (p.inputAnalyser, nullptr);
        EXPECT_EQ (p.outputAnalyser, nullptr);
    }
}

TEST (ProcessorAnalysers, EveryPrepareMakesNewAnalysersAndFlagsZeroReprepares)
{
    MetersTestProcessor p;
    p.prepareToPlay (44100, 512);
    ASSERT_NE (p.inputAnalyser, nullptr);
    ASSERT_NE (p.outputAnalyser, nullptr);

    // An analyser's push count tells it apart from a fresh one (a deleted analyser's
    // address may be reused, so pointers alone prove nothing).
    juce::AudioBuffer<float> b (2, 512);
    juce::MidiBuffer midi;
    int phase = 0;
    // A fatal gtest assertion inside this lambda returns only from the lambda, not from the test.
    // Each call pushes one 512-sample block into each analyser.
    auto feedOneBlock = [&]
    {
        fillSine (b, phase, 0.5f);
        p.processBlock (b, midi);
        ASSERT_EQ (p.inputAnalyser->getNumSamplesPushed(), 512);
        ASSERT_EQ (p.outputAnalyser->getNumSamplesPushed(), 512);
    };
    feedOneBlock();

    // Editor opening: new analysers again.
    p.prepareAnalysers (false);
    ASSERT_NE (p.inputAnalyser, nullptr);
    ASSERT_NE (p.outputAnalyser, nullptr);
    EXPECT_EQ (p.inputAnalyser->getNumSamplesPushed(), 0);
    EXPECT_EQ (p.outputAnalyser->getNumSamplesPushed(), 0);
    feedOneBlock();
    auto* secondIn = p.inputAnalyser.get();
    auto* secondOut = p.outputAnalyser.get();

    // keepExisting keeps them.
    p.prepareAnalysers (true);
    EXPECT_EQ (p.inputAnalyser.get(), secondIn);
    EXPECT_EQ (p.outputAnalyser.get(), secondOut);
    EXPECT_EQ (p.inputAnalyser->getNumSamplesPushed(), 512);

    // Flags 0: nothing new, what exists is prepared again for the current rate.
    p.analyserFlags = 0;
    p.currentSampleRate = 96000; // as a prepare would have stored it
    p.prepareAnalysers (false);
    EXPECT_EQ (p.inputAnalyser.get(), secondIn);
    EXPECT_EQ (p.outputAnalyser.get(), secondOut);
    EXPECT_EQ (p.inputAnalyser->getNumSamplesPushed(), 512);
    EXPECT_EQ (p.outputAnalyser->getNumSamplesPushed(), 512);
    EXPECT_EQ (p.inputAnalyser->getSampleRate(), 96000.0);
    // At 96000 Hz the FIFO size is 96000 samples, showing it was sized again for the new rate.
    EXPECT_EQ (p.inputAnalyser->getFifoSize(), 96000);
    EXPECT_TRUE (p.inputAnalyser->isThreadRunning());

    p.releaseResources();
    EXPECT_EQ (p.inputAnalyser, nullptr);
}

TEST (ProcessorAnalysers, BlockFrameFeedsMeasurersAndAnalysers)
{
    MetersTestProcessor p;
    p.handleUpdateNowIfNeeded(); // ramp targets of the default levels (0 dB)
    // Prepared after the ramp update above, so the first block starts from the default levels.
    p.prepareToPlay (44100, 512);

    Reader in, out;
    p.inputMeasurer->addClient (&in);
    p.outputMeasurer->addClient (&out);

    juce::AudioBuffer<float> b (2, 512);
    juce::MidiBuffer midi;
    int phase = 0;
    fillSine (b, phase, 0.5f);
    p.processBlock (b, midi);

    // The first block after prepare is dry; both measurers see 0.5 (-6.02 dB) on two channels.
    EXPECT_NEAR (in.peakDb[0], 20.0f * std::log10 (0.5f), 0.01f);
    EXPECT_NEAR (out.peakDb[1], 20.0f * std::log10 (0.5f), 0.01f);
    EXPECT_EQ (in.getNumChannels(), 2);
    EXPECT_EQ (p.inputAnalyser->getNumSamplesPushed(), 512);
    EXPECT_EQ (p.outputAnalyser->getNumSamplesPushed(), 512);

    p.releaseResources();
    // releaseResources sets every registered client back to -100 on all six channels.
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ (in.peakDb[c], -100.0f);
    // The readers are destroyed before p, which was declared first, so they are removed to keep
    // the measurers from holding pointers to them.
    p.inputMeasurer->removeClient (&in);
    p.outputMeasurer->removeClient (&out);
}

TEST (ProcessorAnalysers, AudioThreadSkipsFeedingInsteadOfWaitingForTheLock)
{
    MetersTestProcessor p;
    p.prepareToPlay (44100, 512);

    juce::AudioBuffer<float> b (2, 512);
    juce::MidiBuffer midi;
    int phase = 0;
    fillSine (b, phase, 0.5f);

    // The future is assigned inside the block, so its destructor does not wait while the lock is
    // still held.
    std::future<void> audio;
    {
        // juce::CriticalSection can be re-entered by the thread that holds it, so processBlock
        // must run on another thread for this lock to stand in its way.
        const juce::ScopedLock sl (p.analyserLock); // as the display holds it while reading
        audio = std::async (std::launch::async, [&] { p.processBlock (b, midi); });
        // The block completes while the lock is held elsewhere.
        ASSERT_EQ (audio.wait_for (std::chrono::seconds (30)), std::future_status::ready);
    }
    EXPECT_EQ (p.inputAnalyser->getNumSamplesPushed(), 0);
    EXPECT_EQ (p.outputAnalyser->getNumSamplesPushed(), 0);

    // With the lock free, the same block reaches the analysers. get() waits for it to finish
    // before the count is read.
    std::async (std::launch::async, [&] { p.processBlock (b, midi); }).get();
    EXPECT_EQ (p.outputAnalyser->getNumSamplesPushed(), 512);
    p.releaseResources();
}

// Run in the thread-sanitizer build: audio thread feeding, analyser threads running, a
// display thread reading spectra under the lock, the message thread rebuilding and
// releasing analysers and a reader joining and leaving a measurer.
TEST (ProcessorAnalysers, AudioDisplayAndMessageThreadsTogether)
{
    MetersTestProcessor p;
    p.handleUpdateNowIfNeeded();
    p.prepareToPlay (44100, 512);

    // Shared by all threads: stop ends both loops, and the counters show that audio and display
    // actually ran.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, spectraSeen { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> b (2, 512);
        juce::MidiBuffer midi;
        int phase = 0;
        while (! stop.load())
        {
            fillSine (b, phase, 0.5f);
            p.processBlock (b, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // Reads spectra only while holding analyserLock, the lock that processBlock tests before it
    // feeds the analysers.
    std::thread display ([&]
    {
        std::vector<float> s (16384);
        while (! stop.load())
        {
            {
                const juce::ScopedLock sl (p.analyserLock);
                for (auto* a : { p.inputAnalyser.get(), p.outputAnalyser.get() })
                    if (a != nullptr && a->takeNewData())
                    {
                        const int n = a->copySpectrum (s.data(), (int) s.size());
                        EXPECT_GT (n, 0);
                        ++spectraSeen;
                    }
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    Reader fader;
    float loudest = -100.0f;
    // Twenty rounds: rounds 3, 7, 11, 15 and 19 release the analysers and the others rebuild them.
    // Each round the fader joins the output measurer, waits 20 ms and keeps the loudest peak it
    // takes.
    for (int round = 0; round < 20; ++round)
    {
        p.outputMeasurer->addClient (&fader);
        if (round % 4 == 3)
            p.releaseAnalysers(); // editor closing
        else
            p.prepareAnalysers (false); // editor opening
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        loudest = std::max (loudest, fader.takePeakDb (0));
        p.outputMeasurer->removeClient (&fader);
    }

    // Ends with analysers built and the fader registered, so the waits below can see a new
    // spectrum and a level above -100.
    p.prepareAnalysers (false);
    p.outputMeasurer->addClient (&fader);
    const int seenBefore = spectraSeen.load();
    EXPECT_TRUE (waitUntil ([&] { return spectraSeen.load() > seenBefore; }));
    EXPECT_TRUE (waitUntil ([&] { return fader.takePeakDb (0) > -100.0f; }));
    p.outputMeasurer->removeClient (&fader);

    // Both threads capture p by reference, so they are joined before resources are released and p
    // is destroyed.
    stop = true;
    audio.join();
    display.join();
    p.releaseResources();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (loudest, -100.0f);
}
