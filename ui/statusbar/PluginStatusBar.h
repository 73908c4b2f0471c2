#pragma once

#include "ui/meters/LevelFader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace cmn
{

class PluginEditor;
class PluginProcessor;

/*  The bar along the bottom of the editor: the "INP" fader for "in_level" at
    the left, the "OUT" fader for "out_level" at the right and the "Bypass:"
    switch, all attached to the processor's "params" state, so every move is an
    undoable parameter change. The faders also show the measured levels.

    Threads: message thread only. The faders' bars are fed by the audio thread
    through the level measurers and drawn on the GL thread (see LevelFader).
*/
class PluginStatusBar : public juce::Component
{
public:
    // A toggle drawn as its text followed by one of two frames of a picture
    // stacked vertically: the upper frame off, the lower frame on.
    class StatusBarSwitch : public juce::ToggleButton
    {
    public:
        using juce::ToggleButton::ToggleButton;

        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

        // Where the frame is drawn for the switch's current size.
        juce::Rectangle<int> getFrameArea() const;

        juce::Image image;
    };

    class BypassSwitch : public StatusBarSwitch
    {
    public:
        BypassSwitch();
    };

    explicit PluginStatusBar (PluginEditor& editor);
    // For a bar outside an editor: the faders' bars draw through `manager` (may
    // be null) and their value pop-ups open inside `popupParent`.
    PluginStatusBar (PluginProcessor& processor, juce::Render3DManager* manager, juce::Component* popupParent);
    ~PluginStatusBar() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    PluginEditor* editor = nullptr; // null outside an editor
    std::unique_ptr<HorzLevelFader> inputFader;
    std::unique_ptr<HorzLevelFader> outputFader;
    std::unique_ptr<BypassSwitch> bypassSwitch;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;

private:
    PluginStatusBar (PluginProcessor& processor, std::unique_ptr<HorzLevelFader> input,
                     std::unique_ptr<HorzLevelFader> output);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginStatusBar)
};

} // namespace cmn
