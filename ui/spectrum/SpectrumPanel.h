#pragma once

#include "ui/panels/PluginPanel.h"
#include "ui/spectrum/SpectrumComp.h"

#include <memory>

namespace cmn
{
// The product's central panel: one spectrum component with a column of dB labels to
// its left and a row of frequency labels under it, drawn in the component layer.
// Threads: message thread only (the component draws its traces on the render thread).
class SpectrumPanel : public PluginPanel
{
public:
    explicit SpectrumPanel (PluginEditor& editor);
    ~SpectrumPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    std::unique_ptr<SpectrumComp> spectrum; // may be null
};
} // namespace cmn
