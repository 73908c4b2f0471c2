#include "tests/engine/ChainTestRig.h"
#include "tests/engine/SignalTools.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/TestDevice.h"

#include <gtest/gtest.h>

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <limits>
#include <ostream>
#include <thread>

using namespace halvern_test;

namespace
{
// The shifter's measured delay: a frame's first output sample is its oldest input sample.
constexpr int trueLatency = 1024;

struct PitchCase
{
    int semitones, cents;
    double expectedHz;
};

std::ostream& operator<< (std::ostream& os, const PitchCase& c)
{
    return os << c.semitones << " st " << c.cents << " ct";
}

class WholeChainPitch : public testing::TestWithParam<PitchCase> {};
} // namespace

//==============================================================================
// A 440 Hz sine through processBlock at default levels and mix comes out at 440 x ratio.
TEST_P (WholeChainPitch, SineComesOutAtTheShiftedFrequency)
{
    const auto c = GetParam();
    ChainRig rig (48000.0, 512);
    rig.prepare();
    rig.set (DetuneParams::semitones, (float) c.semitones);
    rig.set (DetuneParams::cents, (float) c.cents);

    const auto input = makeSine (2, 440.0, 48000.0, 3 * 48000);
    const auto output = rig.run (input, 512);

    // Past the latency, the bypass fade-in and the mixer's glide: 1 s to 3 s.
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* out = output.getReadPointer (ch) + 48000;
        const auto n = 2 * 48000;
        ASSERT_GT (rms (out, 0, n), 0.1);

        const auto hz = dominantFrequency (out, n, 48000.0, 100.0, 1500.0);
        RecordProperty ("measured_hz_ch" + std::to_string (ch), std::to_string (hz));
        EXPECT_NEAR (hz, c.expectedHz, 0.5) << "channel " << ch;

        // Mix 100: the input tone itself is gone when the pitch moves.
        if (c.semitones != 0 || c.cents != 0)
        {
            EXPECT_LT (windowedMagnitude (out, n, 440.0, 48000.0),
                       0.1 * windowedMagnitude (out, n, c.expectedHz, 48000.0));
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Shifts, WholeChainPitch,
                          testing::Values (PitchCase { 0, 0, 440.0 }, PitchCase { 7, 0, 659.26 },
                                           PitchCase { 12, 0, 880.0 }, PitchCase { -12, -100, 207.65 },
                                           PitchCase { 0, 50, 452.89 }));

//==============================================================================
// After the same first block, any later block size gives the same samples.
TEST (WholeChain, BlockSizesGiveIdenticalOutput)
{
    const auto input = makeNoise (2, 9600, 99, 0.4f);
    juce::AudioBuffer<float> reference;

    for (auto blockSize : { 512, 1, 7, 128 })
    {
        SCOPED_TRACE (testing::Message() << "block size " << blockSize);
        ChainRig rig (48000.0, 512);
        rig.set (DetuneParams::semitones, 5.0f);
        rig.set (DetuneParams::cents, 30.0f);
        rig.set (DetuneParams::treble, 40.0f);
        rig.set (DetuneParams::pan, -30.0f);
        rig.set (DetuneParams::mix, 70.0f);
        rig.prepare();

        const auto output = rig.run (input, blockSize, 512);

        if (reference.getNumSamples() == 0)
        {
            reference = output;
            ASSERT_GT (rms (output.getReadPointer (0), 4800, 4800), 0.05);
            continue;
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (ch, i), reference.getSample (ch, i)) << "channel " << ch << " sample " << i;
    }
}

// A block longer than the prepared maximum is run in prepared-size pieces: the same samples
// as when the host keeps to the maximum, and the mixer's buffers are never overrun.
TEST (WholeChain, BlockLongerThanPreparedIsSplit)
{
    const auto input = makeNoise (2, 9600, 41, 0.4f);

    const auto render = [&] (int blockSize)
    {
        ChainRig rig (48000.0, 128);
        rig.set (DetuneParams::semitones, -5.0f);
        rig.set (DetuneParams::mix, 40.0f);
        rig.prepare();
        return rig.run (input, blockSize, 128);
    };

    const auto kept = render (128);
    const auto longer = render (1200);
    ASSERT_GT (rms (kept.getReadPointer (0), 4800, 4800), 0.05);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (longer.getSample (ch, i), kept.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

//==============================================================================
// The device path hands separate input and output arrays (out of place); the result equals
// processing the same samples in place in one buffer.
TEST (WholeChain, InPlaceEqualsOutOfPlace)
{
    const auto input = makeNoise (2, 256 * 180, 5, 0.4f);

    ChainRig inPlace (48000.0, 256);
    inPlace.set (DetuneParams::semitones, -3.0f);
    inPlace.set (DetuneParams::bass, 50.0f);
    inPlace.prepare();
    const auto expected = inPlace.run (input, 256);

    ChainRig outOfPlace (48000.0, 256);
    outOfPlace.set (DetuneParams::semitones, -3.0f);
    outOfPlace.set (DetuneParams::bass, 50.0f);

    juce::AudioProcessorPlayer player;
    TestDevice device (256, 2, 2);  // tells JUCE's player the format; the test calls the callback itself
    std::srand (12345);
    player.audioDeviceAboutToStart (&device);
    player.setProcessor (outOfPlace.processor.get());
    ASSERT_TRUE (outOfPlace.processor->prepared.load());

    juce::AudioBuffer<float> output (2, input.getNumSamples());
    output.clear();

    for (int start = 0; start < input.getNumSamples(); start += 256)
    {
        const float* in[2] = { input.getReadPointer (0, start), input.getReadPointer (1, start) };
        float* out[2] = { output.getWritePointer (0, start), output.getWritePointer (1, start) };
        player.audioDeviceIOCallbackWithContext (in, 2, out, 2, 256, {});
    }

    player.setProcessor (nullptr);
    player.audioDeviceStopped();

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << " sample " << i;

    // The input arrays were only read.
    EXPECT_EQ (input.getSample (0, 1000), makeNoise (2, 256 * 180, 5, 0.4f).getSample (0, 1000));
}

//==============================================================================
namespace
{
struct DryCase
{
    int semitones, cents, mix;
    int maxBlock;
    double sampleRate;
    bool onlyDry;
};

std::ostream& operator<< (std::ostream& os, const DryCase& c)
{
    return os << c.semitones << " st " << c.cents << " ct mix " << c.mix << " block " << c.maxBlock << " @ " << c.sampleRate;
}
} // namespace

// The dry path is the input delayed by exactly the shifter's true delay, whatever the block
// size; with no shift and a mix below 100 it is all that is heard; mix 0 is dry at any shift.
TEST (WholeChain, DryPathIsTheInputDelayedByTheTrueLatency)
{
    const DryCase cases[] = {
        { 7, 0, 0, 512, 48000.0, true },    { -12, -100, 0, 128, 48000.0, true },
        { 3, 20, 0, 2048, 44100.0, true },  { 0, 0, 50, 512, 48000.0, true },
        { 0, 0, 99, 64, 96000.0, true },    { 0, 0, 100, 512, 48000.0, false },
        { 0, 1, 50, 512, 48000.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c);
        ChainRig rig (c.sampleRate, c.maxBlock);
        rig.set (DetuneParams::semitones, (float) c.semitones);
        rig.set (DetuneParams::cents, (float) c.cents);
        rig.set (DetuneParams::mix, (float) c.mix);
        rig.set (DetuneParams::bass, 80.0f);
        rig.prepare();

        EXPECT_EQ (rig.processor->getLatencySamples(), trueLatency);
        EXPECT_EQ (rig.processor->getDetuner()->getLatencySamples(), trueLatency);

        const auto numSamples = (int) c.sampleRate;
        const auto input = makeNoise (2, numSamples, 17, 0.5f);
        const auto output = rig.run (input, c.maxBlock);

        // After the 75 ms bypass fade-in and the mixer's 50 ms glide.
        const auto from = (int) (0.2 * c.sampleRate);
        double worst = 0.0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = from; i < numSamples; ++i)
                worst = std::max (worst, (double) std::abs (output.getSample (ch, i) - input.getSample (ch, i - trueLatency)));

        if (c.onlyDry)
            EXPECT_LT (worst, 1.0e-6);
        else
            EXPECT_GT (worst, 0.05);
    }
}

// A click through the wet path alone (no shift, mix 100) peaks at the reported latency.
TEST (WholeChain, WetClickPeaksAtTheReportedLatency)
{
    ChainRig rig (48000.0, 512);
    rig.prepare();

    juce::AudioBuffer<float> input (2, 48000);
    input.clear();

    for (int click = 12000; click < 48000 - 4096; click += 8192)
    {
        input.setSample (0, click, 0.8f);
        input.setSample (1, click, 0.8f);
    }

    const auto output = rig.run (input, 512);
    const auto latency = rig.processor->getLatencySamples();
    ASSERT_EQ (latency, trueLatency);

    for (int click = 12000; click < 48000 - 4096; click += 8192)
    {
        const auto* out = output.getReadPointer (0);
        int peak = click;

        for (int i = click; i < click + 3000; ++i)
            if (std::abs (out[i]) > std::abs (out[peak]))
                peak = i;

        EXPECT_EQ (peak - click, latency) << "click at " << click;
        EXPECT_GT (std::abs (out[peak]), 0.2f);
    }
}

// Dry and wet line up. With no shift the wet signal alone (mix 100) correlates best with the
// dry signal alone (mix 0) at lag 0 all along. With a shift the vocoder's phases advance by
// the ratio, so the wet signal slowly runs ahead (by (ratio - 1) x elapsed samples); the lag
// measured over the run, taken back to where processing began, is 0 there. At mix 50 the
// output is the even blend of exactly these two signals.
TEST (WholeChain, DryAndWetLineUpAtMix50)
{
    const auto input = makeNoise (2, 48000, 23, 0.3f);

    const auto render = [&] (int cents, int mix)
    {
        ChainRig rig (48000.0, 512);
        rig.set (DetuneParams::cents, (float) cents);
        rig.set (DetuneParams::mix, (float) mix);
        rig.prepare();
        return rig.run (input, 512);
    };

    const int firstProcessed = 512; // the first block after prepare is still dry
    const int window = 4800;

    {
        const auto wet = render (0, 100);
        const auto dry = render (0, 0);

        for (int ch = 0; ch < 2; ++ch)
            for (int from = 7200; from + window + 400 < 48000; from += window)
                EXPECT_EQ (crossCorrelationPeak (dry.getReadPointer (ch), wet.getReadPointer (ch), from, window, 400), 0)
                    << "channel " << ch << " from " << from;
    }

    const auto wet = render (1, 100);
    const auto dry = render (1, 0);
    const auto blend = render (1, 50);
    const auto ratio = std::pow (2.0, 1.0 / 1200.0);

    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (testing::Message() << "channel " << ch);

        // Least-squares line through the measured lags.
        double st = 0, sl = 0, stt = 0, stl = 0, n = 0;

        for (int from = 7200; from + window + 400 < 48000; from += window)
        {
            const auto lag = crossCorrelationPeakFractional (dry.getReadPointer (ch), wet.getReadPointer (ch), from, window, 400);
            const double t = from + window / 2 - firstProcessed;
            st += t; sl += lag; stt += t * t; stl += t * lag; n += 1;
        }

        const auto slope = (n * stl - st * sl) / (n * stt - st * st);
        const auto intercept = (sl - slope * st) / n;
        RecordProperty ("lag_at_start_ch" + std::to_string (ch), std::to_string (intercept));
        EXPECT_NEAR (intercept, 0.0, 1.0);
        EXPECT_NEAR (slope, -(ratio - 1.0), 0.2 * (ratio - 1.0));

        double error = 0.0;
        for (int i = 7200; i < 48000; ++i)
        {
            const auto expected = 0.5 * wet.getSample (ch, i) + 0.5 * dry.getSample (ch, i);
            error = std::max (error, std::abs (blend.getSample (ch, i) - expected));
        }

        EXPECT_LT (error, 1.0e-5);
        EXPECT_GT (rms (wet.getReadPointer (ch), 7200, 40000), 0.05);
        EXPECT_GT (rms (blend.getReadPointer (ch), 7200, 40000), 0.05);
    }
}

//==============================================================================
// Extreme tone settings moved through the value-tree state bound the whole chain's output.
TEST (WholeChain, ExtremeToneSettingsKeepTheOutputBounded)
{
    const auto input = makeNoise (2, 24000, 31, 1.0f);
    const float extremes[] = { -100.0f, 100.0f };
    float loudest = 0.0f;

    for (auto bass : extremes)
        for (auto treble : extremes)
            for (auto pan : { -100.0f, 0.0f, 100.0f })
            {
                SCOPED_TRACE (testing::Message() << "bass " << bass << " treble " << treble << " pan " << pan);
                ChainRig rig (48000.0, 512);
                rig.prepare();
                rig.set (DetuneParams::semitones, 4.0f);
                rig.set (DetuneParams::bass, bass);
                rig.set (DetuneParams::mid, -bass);
                rig.set (DetuneParams::treble, treble);
                rig.set (DetuneParams::pan, pan);

                // Ask the input level for +6 dB, so the shifter sees up to +-2.
                rig.set (cmn::ParamIds::inLevel, 1.0f);
                const auto output = rig.run (input, 512);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 9600; i < output.getNumSamples(); ++i)
                    {
                        const auto v = output.getSample (ch, i);
                        ASSERT_TRUE (std::isfinite (v));
                        ASSERT_LE (std::abs (v), 0.86f);
                        loudest = std::max (loudest, std::abs (v));
                    }
            }

    EXPECT_GT (loudest, 0.8f);
}

//==============================================================================
// Parameters moved on the message thread while the audio thread keeps processing (as in the
// application) reach the chain; the last setting is what is heard afterwards.
TEST (WholeChain, ParameterMovesWhileAudioRuns)
{
    ChainRig rig (48000.0, 512);
    rig.prepare();

    std::atomic<bool> moved { false };
    std::atomic<int> blocksDone { 0 };
    constexpr int settleBlocks = 188, tailBlocks = 93;
    juce::AudioBuffer<float> tail (2, tailBlocks * 512);

    std::thread audio ([&]
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, 512);
        long position = 0;

        const auto next = [&]
        {
            for (int i = 0; i < 512; ++i)
            {
                const auto v = (float) (0.5 * std::sin (twoPi * 440.0 * (double) (position + i) / 48000.0));
                block.setSample (0, i, v);
                block.setSample (1, i, v);
            }

            position += 512;
            rig.processor->processBlock (block, midi);
        };

        while (! moved.load())
        {
            next();
            ++blocksDone;
        }

        for (int b = 0; b < settleBlocks + tailBlocks; ++b)
        {
            next();

            if (b >= settleBlocks)
                for (int ch = 0; ch < 2; ++ch)
                    tail.copyFrom (ch, (b - settleBlocks) * 512, block, ch, 0, 512);
        }
    });

    while (blocksDone.load() < 20)
        std::this_thread::yield();

    for (auto v : { -100.0f, -40.0f, 30.0f, 100.0f, 0.0f })
    {
        rig.set (DetuneParams::bass, v);
        rig.set (DetuneParams::mid, -v);
        rig.set (DetuneParams::treble, v);
        rig.set (DetuneParams::pan, v);
        rig.set (DetuneParams::mix, 50.0f + v / 2.0f);
        rig.set (DetuneParams::semitones, v / 10.0f);
        rig.set (DetuneParams::cents, v);
    }

    rig.set (DetuneParams::semitones, 12.0f);
    rig.set (DetuneParams::mix, 100.0f);
    moved = true;
    audio.join();

    EXPECT_GT (blocksDone.load(), 20);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* out = tail.getReadPointer (ch);
        // An octave up the vocoder leaves about -4.5 dB of the 0.35 rms input.
        ASSERT_GT (rms (out, 0, tail.getNumSamples()), 0.05);
        EXPECT_NEAR (dominantFrequency (out, tail.getNumSamples(), 48000.0, 100.0, 1500.0), 880.0, 0.5) << "channel " << ch;
    }
}

//==============================================================================
// Values reach the chain as the processor's parameter handling says: rounded, limited,
// normalised for the tone stage, and applied again to every new chain.
TEST (DetuneProcessor, ParameterChangesReachTheChain)
{
    ChainRig rig (48000.0, 512);

    // Before the first prepare only the integers move.
    rig.set (DetuneParams::mix, 30.0f);
    rig.set (DetuneParams::semitones, 12.0f);
    auto* detuner = rig.processor->getDetuner();
    EXPECT_EQ (detuner->getMix(), 30);
    EXPECT_EQ (detuner->getSemitones(), 12);
    EXPECT_EQ (detuner->getPitchShifter(), nullptr);

    rig.prepare();
    auto* shifter = detuner->getPitchShifter();
    ASSERT_NE (shifter, nullptr);
    ASSERT_EQ (shifter->getNumChannels(), 2);
    EXPECT_EQ (shifter->getChannelState (0)->getPitch(), 2.0f);
    EXPECT_EQ (shifter->getChannelState (1)->getPitch(), 2.0f);
    EXPECT_EQ (shifter->mixPercent.load(), 30.0f);

    rig.set (DetuneParams::semitones, -12.0f);
    rig.set (DetuneParams::cents, -100.0f);
    EXPECT_EQ (shifter->getChannelState (1)->getPitch(), (float) std::pow (2.0, -13.0 / 12.0));
    EXPECT_NEAR (shifter->getChannelState (0)->getPitch(), 0.4719f, 1.0e-4f);

    // Halves go to the even neighbour; the value itself is limited.
    struct Rounding { float value; int semitones; };
    for (const auto& r : { Rounding { 2.5f, 2 }, Rounding { 3.5f, 4 }, Rounding { -2.5f, -2 }, Rounding { 40.0f, 12 } })
    {
        rig.processor->parameterChanged (DetuneParams::semitones, r.value);
        EXPECT_EQ (detuner->getSemitones(), r.semitones) << r.value;
    }

    rig.processor->parameterChanged (DetuneParams::cents, 3.4f);
    rig.processor->parameterChanged (DetuneParams::semitones, 3.0f);
    const auto ratio = shifter->getChannelState (0)->getPitch();
    rig.processor->parameterChanged (DetuneParams::cents, 3.2f);   // same rounded value
    EXPECT_EQ (shifter->getChannelState (0)->getPitch(), ratio);
    EXPECT_EQ (ratio, (float) std::pow (2.0, 3.0 / 1200.0 + 3.0 / 12.0));

    struct Tone { float value; float normalised; };
    for (const auto& t : { Tone { 0.0f, 0.5f }, Tone { -100.0f, 0.0f }, Tone { 100.0f, 1.0f }, Tone { 50.0f, 0.75f } })
    {
        rig.set (DetuneParams::bass, t.value);
        rig.set (DetuneParams::mid, t.value);
        rig.set (DetuneParams::treble, t.value);
        rig.set (DetuneParams::pan, t.value);
        auto* stage = detuner->getToneStage();
        EXPECT_EQ (stage->bassControl.load(), t.normalised);
        EXPECT_EQ (stage->midControl.load(), t.normalised);
        EXPECT_EQ (stage->trebleControl.load(), t.normalised);
        EXPECT_EQ (stage->panControl.load(), t.normalised);
    }

    // A new prepare builds a new chain that starts with the current values.
    rig.set (DetuneParams::mix, 64.0f);
    rig.set (DetuneParams::pan, -50.0f);
    rig.sampleRate = 96000.0;
    rig.maximumBlockSize = 128;
    rig.prepare();
    auto* rebuilt = detuner->getPitchShifter();
    EXPECT_EQ (rebuilt->mixPercent.load(), 64.0f);
    // The parameters, not the direct calls above, hold -12 and -100.
    EXPECT_EQ (rebuilt->getChannelState (0)->getPitch(), (float) std::pow (2.0, -13.0 / 12.0));
    EXPECT_EQ (detuner->getToneStage()->panControl.load(), 0.25f);
    EXPECT_EQ (detuner->getToneStage()->sampleRate, 96000.0);
    EXPECT_EQ (rig.processor->getLatencySamples(), trueLatency);
}

TEST (DetuneProcessor, ParametersAndHooks)
{
    ChainRig rig;
    auto& p = *rig.processor;

    struct Expected { const char* id; const char* name; float start, end, def; };
    const Expected expected[] = {
        { "semitones", "Semitones", -12, 12, 0 }, { "cents", "Cents", -100, 100, 0 },
        { "bass", "Bass", -100, 100, 0 },         { "mid", "Mid", -100, 100, 0 },
        { "treble", "Treble", -100, 100, 0 },     { "pan", "Pan", -100, 100, 0 },
        { "mix", "Mix", 0, 100, 100 },
    };

    const auto& all = p.getParameters();
    ASSERT_EQ (all.size(), 10);

    for (int i = 0; i < 7; ++i)
    {
        const auto& e = expected[i];
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (all[i + 3]);
        ASSERT_NE (param, nullptr) << i;
        EXPECT_EQ (param->getParameterID(), e.id);
        EXPECT_EQ (param->getName (100), e.name);
        EXPECT_EQ (param->getLabel(), e.name);
        EXPECT_EQ (param->range.start, e.start);
        EXPECT_EQ (param->range.end, e.end);
        EXPECT_EQ (param->range.interval, 1.0f);
        EXPECT_EQ (param->get(), e.def);
        EXPECT_TRUE (param->isAutomatable());
    }

    auto* semis = p.params.getParameter ("semitones");
    EXPECT_EQ (semis->getText (semis->convertTo0to1 (-3.0f), 2), "-3.");
    EXPECT_EQ (semis->getText (semis->convertTo0to1 (5.0f), 0), "5");

    EXPECT_EQ (p.getLogoResourceId(), 6);
    EXPECT_EQ (p.getPresetFileExtension(), ".sp_preset");
    EXPECT_EQ (p.getAnalyserFlags(), 7);

    const auto folder = juce::File::createTempFile ("presets");
    ASSERT_TRUE (folder.createDirectory());
    p.installFactoryPresets (folder);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    folder.deleteRecursively();
}

// A mono layout shifts its one channel; a chain before its first prepare, or with no channel,
// passes blocks unchanged.
TEST (WholeChain, MonoLayoutAndUnpreparedChain)
{
    Detuner<float> unprepared;
    auto untouched = makeNoise (2, 1000, 3);
    const auto copy = untouched;
    unprepared.process (untouched);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (untouched.getSample (1, i), copy.getSample (1, i));

    // No channel to shift (a bus switched off): no delay, and blocks pass unchanged.
    Detuner<float> empty;
    empty.prepareToPlay (0, 48000.0, 512);
    EXPECT_EQ (empty.getLatencySamples(), 0);
    empty.process (untouched);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (untouched.getSample (0, i), copy.getSample (0, i));

    ChainRig rig (48000.0, 512, 1);
    rig.set (DetuneParams::semitones, 12.0f);
    rig.prepare();
    ASSERT_EQ (rig.processor->getDetuner()->getNumChannels(), 1);

    const auto output = rig.run (makeSine (1, 440.0, 48000.0, 2 * 48000), 512);
    EXPECT_NEAR (dominantFrequency (output.getReadPointer (0) + 48000, 48000, 48000.0, 100.0, 1500.0), 880.0, 0.5);
}

namespace
{
using Pool = ChannelRenderer<float>::RenderThreadPool;

// From this block size on the shifter shares its channels with the render pool's workers.
constexpr int sharedBlock = 8192;
static_assert (sharedBlock >= smb::PitchShifter<float>::minSamplesToShare);

struct PoolCase { int blockSize, workers; };

std::ostream& operator<< (std::ostream& os, const PoolCase& c)
{
    return os << "block " << c.blockSize << ", " << c.workers << " workers";
}

class ChainOnThePool : public testing::TestWithParam<PoolCase> {};

// Prepares the rig's chain shifted, toned, panned and mixed, the render pool holding the
// given workers.
void prepareShifted (ChainRig& rig, int workers)
{
    rig.set (DetuneParams::semitones, 5.0f);
    rig.set (DetuneParams::cents, -20.0f);
    rig.set (DetuneParams::treble, 40.0f);
    rig.set (DetuneParams::pan, -30.0f);
    rig.set (DetuneParams::mix, 70.0f);
    rig.prepare();
    Pool::getInstance()->setNumThreads (workers);
}
} // namespace

// Once prepared, the audio thread's part of a block allocates nothing, also when the block is
// shared with the workers.
TEST_P (ChainOnThePool, ProcessingAllocatesNothing)
{
    const auto [blockSize, workers] = GetParam();
    ChainRig rig (48000.0, blockSize);
    prepareShifted (rig, workers);

    juce::MidiBuffer midi;
    long allocations = 0;
    const int blocks = std::max (8, 102400 / blockSize);

    for (int block = 0; block < blocks; ++block)
    {
        auto chunk = makeNoise (2, blockSize, (unsigned) block);
        AllocationCounter::start();
        rig.processor->processBlock (chunk, midi);
        allocations += AllocationCounter::stop();
    }

    EXPECT_EQ (allocations, 0);
}

// Blocks shared with the workers give, bit for bit, what the same chain gives when the audio
// thread renders every channel itself.
TEST_P (ChainOnThePool, GivesTheSingleThreadedRender)
{
    const auto [blockSize, workers] = GetParam();
    const auto input = makeNoise (2, 6 * blockSize, 17, 0.4f);

    ChainRig single (48000.0, blockSize);
    prepareShifted (single, 0);
    single.processor->getDetuner()->getPitchShifter()->getChannelRenderer().setMinSamplesToShare (
        std::numeric_limits<int>::max());
    const auto alone = single.run (input, blockSize);

    ChainRig shared (48000.0, blockSize);
    prepareShifted (shared, workers);
    const auto output = shared.run (input, blockSize);

    ASSERT_GT (rms (alone.getReadPointer (1), 2 * blockSize, 4 * blockSize), 0.05);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), alone.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

// 512 stays on the audio thread whatever the pool holds.
INSTANTIATE_TEST_SUITE_P (Blocks, ChainOnThePool,
                          testing::Values (PoolCase { 512, 7 }, PoolCase { sharedBlock, 0 }, PoolCase { sharedBlock, 1 },
                                           PoolCase { sharedBlock, 7 }));
