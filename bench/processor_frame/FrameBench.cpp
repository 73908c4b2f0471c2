/*
 * Times processBlock on a cmn::PluginProcessor whose product hooks all do nothing, so only the
 * framework's own per-block work is measured. After prepareToPlay and 200 warm-up blocks, it takes
 * three averages: plain blocks, blocks preceded by new level targets, and blocks preceded by a
 * bypass flip. Each figure is printed in microseconds and as a share of the block's real-time
 * length.
 */
#include "framework/PluginProcessor.h"

#include <chrono>
#include <cstdio>

// Defined empty so the bench adds no parameters of its own.
void addPluginParameters (juce::AudioProcessorValueTreeState::ParameterLayout&) {}

namespace
{
    class NullProduct : public cmn::PluginProcessor
    {
    public:
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        int getLogoResourceId() override { return 6; }
        juce::String getPresetFileExtension() override { return ".bench"; }
        void installFactoryPresets (const juce::File&) override {}
        int getAnalyserFlags() override { return 7; }

        // Converts the plain value to the parameter's 0..1 range and then flushes the pending
        // update, so the change is applied before the next timed block; id must name an existing
        // parameter.
        void setParam (const juce::String& id, float value)
        {
            auto* p = params.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (value));
            handleUpdateNowIfNeeded();
        }

    protected:
        void prepareProcessing (double, int) override {}
        void releaseProcessing() override {}
        void processAudio (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    };

    // Mean wall-clock time of one block, in microseconds.
    double timeBlocks (NullProduct& p, juce::AudioBuffer<float>& buffer, int numBlocks)
    {
        juce::MidiBuffer midi;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < numBlocks; ++i)
            p.processBlock (buffer, midi);
        const auto end = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::micro> (end - start).count() / numBlocks;
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    // 1e6 * 512 / 48000 gives about 10666.7 us, the real-time budget of one block.
    const double blockMicros = 1.0e6 * blockSize / rate;

    NullProduct p;
    p.handleUpdateNowIfNeeded();
    p.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random rng (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, rng.nextFloat() * 0.1f);

    timeBlocks (p, buffer, 200); // crossfade after prepare ends here
    const double steady = timeBlocks (p, buffer, 20000);

    // Level ramps moving on every block: a new target before each block.
    juce::MidiBuffer midi;
    double ramps = 0.0;
    for (int i = 0; i < 2000; ++i)
    {
        // Targets swap each iteration (odd i: input 0.9, output 0.3; even i: the reverse), so both
        // ramps always have a new goal.
        p.setParam ("in_level", (i % 2) ? 0.9f : 0.3f);
        p.setParam ("out_level", (i % 2) ? 0.3f : 0.9f);
        // One block per timing call, so the clock reads are counted in each sample; the sum is
        // averaged over 2000 blocks below.
        ramps += timeBlocks (p, buffer, 1);
    }
    ramps /= 2000;

    double crossfade = 0.0;
    for (int i = 0; i < 2000; ++i)
    {
        // Bypass alternates 1 on odd i and 0 on even i, so each timed block follows a change of
        // bypass.
        p.setParam ("bypass", (i % 2) ? 1.0f : 0.0f);
        crossfade += timeBlocks (p, buffer, 1);
    }
    crossfade /= 2000;

    std::printf ("block frame, stereo, %d samples at %.0f Hz (block lasts %.1f us)\n", blockSize, rate, blockMicros);
    // For example, 10.67 us per block gives 100 * 10.67 / 10666.7, about 0.100% of real time.
    std::printf ("  steady levels:         %7.2f us/block (%.3f%% of real time)\n", steady, 100.0 * steady / blockMicros);
    std::printf ("  both level ramps move: %7.2f us/block (%.3f%%)\n", ramps, 100.0 * ramps / blockMicros);
    std::printf ("  bypass crossfade:      %7.2f us/block (%.3f%%)\n", crossfade, 100.0 * crossfade / blockMicros);

    p.releaseResources();
    return 0;
}
