#pragma once

#include "ui/editor/PluginEditor.h"
#include "ui/spectrum/SpectrumComp.h"

class DetuneProcessor;

// The product's editor: the spectrum of the dry input and of the output as the
// central panel, and the product's control panel. DetuneProcessor::createEditor
// builds it and completes its size, panels, limits and version checker.
// Threads: message thread only.
class DetuneEditor : public cmn::PluginEditor
{
public:
    explicit DetuneEditor (DetuneProcessor& processor);
    ~DetuneEditor() override;

    void paint (juce::Graphics&) override;

    juce::Point<int> getDefaultSize() override;
    cmn::PluginPanel* createCentralPanel() override;
    cmn::PluginControlPanel* createControlPanel() override;

    // The two spectrum styles: the input filled with a gradient and stroked 1 px,
    // the output stroked 2 px; the colours of the input and output faders.
    static void applyTraceStyles (cmn::SpectrumComp& spectrum);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DetuneEditor)
};
