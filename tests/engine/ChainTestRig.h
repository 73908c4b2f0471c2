#pragma once

#include "engine/DetuneProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>

// A DetuneProcessor driven as the application drives it: created through the
// factory, parameters moved through its value-tree state, the message loop
// pumped for the asynchronous update, blocks run through processBlock.
namespace halvern_test
{
inline void pumpMessages (int milliseconds = 10)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

struct ChainRig
{
    explicit ChainRig (double rate = 48000.0, int maxBlock = 512, int channels = 2)
        : sampleRate (rate), maximumBlockSize (maxBlock)
    {
        processor.reset (dynamic_cast<DetuneProcessor*> (createPluginFilter()));

        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            processor->setBusesLayout (mono);
        }

        // The constructor's update sets the level ramps to their default gains.
        pumpMessages();
    }

    ~ChainRig()
    {
        if (processor != nullptr && processor->prepared)
            processor->releaseResources();
    }

    // Fixed dither seeds, so that two rigs prepared alike render alike.
    void prepare (unsigned seed = 12345)
    {
        std::srand (seed);
        processor->setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
        processor->prepareToPlay (sampleRate, maximumBlockSize);
    }

    void set (const juce::String& id, float value)
    {
        auto* parameter = processor->params.getParameter (id);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        parameter->endChangeGesture();
        pumpMessages();
    }

    // Processes a copy of input in place: firstBlock samples first, then blocks of blockSize.
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, int blockSize, int firstBlock = 0)
    {
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;
        int start = 0;

        while (start < output.getNumSamples())
        {
            const auto size = start == 0 && firstBlock > 0 ? firstBlock : blockSize;
            const auto n = juce::jmin (size, output.getNumSamples() - start);
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
            processor->processBlock (block, midi);
            start += n;
        }

        return output;
    }

    double sampleRate;
    int maximumBlockSize;
    std::unique_ptr<DetuneProcessor> processor;
};

inline juce::AudioBuffer<float> makeSine (int channels, double frequency, double sampleRate, int numSamples, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, (float) (amplitude * std::sin (6.283185307179586 * frequency * i / sampleRate)));

    return buffer;
}

inline juce::AudioBuffer<float> makeNoise (int channels, int numSamples, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    juce::AudioBuffer<float> buffer (channels, numSamples);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, d (rng));

    return buffer;
}
} // namespace halvern_test
