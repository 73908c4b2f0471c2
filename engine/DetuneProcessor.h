#pragma once

#include "engine/DetuneParameters.h"
#include "engine/Detuner.h"
#include "framework/PluginProcessor.h"

#include <memory>

// The product's processor: the base's three parameters plus the seven of the
// detune chain, which it owns and to which it hands every parameter change.
//
// Threads:
// - construction, destruction, createEditor and the product hooks: message thread.
// - parameterChanged: the thread that changed the parameter (the message
//   thread in the standalone application); it writes the ratio, the mix and the
//   tone controls into the chain with atomic exchanges.
// - prepareProcessing / releaseProcessing: the thread that prepares the
//   processor, with no block running.
// - processAudio: audio thread; allocates nothing.
class DetuneProcessor : public cmn::PluginProcessor
{
public:
    DetuneProcessor();
    ~DetuneProcessor() override;

    // Defined by the user interface (the engine never links the editor).
    juce::AudioProcessorEditor* createEditor() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    int getLogoResourceId() override;
    juce::String getPresetFileExtension() override;
    void installFactoryPresets (const juce::File& presetFolder) override;
    int getAnalyserFlags() override;

    Detuner<float>* getDetuner() const noexcept { return detuner.get(); }

protected:
    void prepareProcessing (double sampleRate, int maximumBlockSize) override;
    void releaseProcessing() override;
    void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

private:
    std::unique_ptr<Detuner<float>> detuner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DetuneProcessor)
};

// Creates the product's processor; the standalone holder owns the result.
juce::AudioProcessor* createPluginFilter();
