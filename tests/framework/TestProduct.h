#pragma once

#include "framework/PluginProcessor.h"

#include <atomic>

// A minimal product on the processor base: two product parameters ("semitones",
// "mix") and a process hook whose effect is easy to see in a buffer.
class TestProcessor : public cmn::PluginProcessor
{
public:
    enum class Mode { identity, constant };

    TestProcessor();
    ~TestProcessor() override;

    juce::AudioProcessorEditor* createEditor() override;
    int getLogoResourceId() override { return 6; }
    juce::String getPresetFileExtension() override { return ".test_preset"; }
    void installFactoryPresets (const juce::File&) override {}
    int getAnalyserFlags() override { return analyserFlags; }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return acceptAnyLayout || cmn::PluginProcessor::isBusesLayoutSupported (layouts);
    }

    void handleAsyncUpdate() override
    {
        ++asyncUpdates;
        cmn::PluginProcessor::handleAsyncUpdate();
    }

    // Sets a parameter as a control would, by its unnormalised value.
    void setParam (const juce::String& id, float value);
    float getParam (const juce::String& id);
    float getNormalised (const juce::String& id);

    const float* dryData() const noexcept { return dryBuffer.getReadPointer (0); }
    int dryChannels() const noexcept { return dryBuffer.getNumChannels(); }
    float bypassShare() const noexcept { return bypassRamp.getCurrentValue(); }

    Mode mode = Mode::constant;
    float constantValue = 1.0f;
    int analyserFlags = 6;
    bool acceptAnyLayout = false;

    std::atomic<int> processCalls { 0 };
    std::atomic<int> bypassedCalls { 0 };
    int prepareCalls = 0;
    int releaseCalls = 0;
    int asyncUpdates = 0;

protected:
    void prepareProcessing (double, int) override { ++prepareCalls; }
    void releaseProcessing() override { ++releaseCalls; }
    void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override;
    void processAudioBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { ++bypassedCalls; }
};

// Records what it sees of its processor when it is destroyed.
class TestEditor : public juce::AudioProcessorEditor
{
public:
    explicit TestEditor (cmn::PluginProcessor& p) : juce::AudioProcessorEditor (p) {}
    ~TestEditor() override;

    static inline int destroyed = 0;
    static inline bool productAliveAtDestruction = false;
};

// Pumps the message loop so that asynchronous updates and action messages run.
void pumpMessages (int ms = 30);
