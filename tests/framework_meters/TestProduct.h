/*
 * A processor with no editor whose analyserFlags field is what getAnalyserFlags returns. Tests
 * change it before prepareToPlay or prepareAnalysers to choose which analysers are built; the
 * default of 7 builds both.
 */
#pragma once

#include "framework/PluginProcessor.h"

// Smallest concrete processor: passes audio through at half gain.
class MetersTestProcessor : public cmn::PluginProcessor
{
public:
    MetersTestProcessor() = default;
    // Deletes any active editor before the base class is destroyed.
    ~MetersTestProcessor() override { deleteActiveEditor(); }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getLogoResourceId() override { return 6; }
    juce::String getPresetFileExtension() override { return ".sp_preset"; }
    void installFactoryPresets (const juce::File&) override {}
    int getAnalyserFlags() override { return analyserFlags; }

    int analyserFlags = 7;

protected:
    void prepareProcessing (double, int) override {}
    void releaseProcessing() override {}
    void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.applyGain (0.5f); }
};
