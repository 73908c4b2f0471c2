#pragma once

#include "ui/controls/ControlImageStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{

class PluginProcessor;

/*  Base of the parameter controls of a control panel: owns an optional image
    strip and paints its frame `frameIndex`; without a usable strip or frame it
    paints solid blue, so a broken control is plain to see.

    Threads: message thread only.
*/
class ParamControlBase : public juce::Component,
                         public juce::SettableTooltipClient
{
public:
    // Takes ownership of strip (null allowed). Opaque exactly when there is no strip.
    ParamControlBase (PluginProcessor* processor, ControlImageStrip* strip);
    ~ParamControlBase() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::String controlName;            // how the owning panel finds it ("PwrLed")
    PluginProcessor* processor = nullptr; // not owned
    std::unique_ptr<ControlImageStrip> strip;
    int frameIndex = -1;                 // -1: no frame

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamControlBase)
};

// A control that only shows a frame; its owner sets frameIndex and repaints it.
class ParamControlStatic : public ParamControlBase
{
public:
    using ParamControlBase::ParamControlBase;
};

} // namespace cmn
