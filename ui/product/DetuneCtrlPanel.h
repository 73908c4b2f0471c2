#pragma once

#include "framework/FlaggedAsyncUpdater.h"
#include "framework/PluginProcessor.h"
#include "ui/controls/ParamControl.h"
#include "ui/panels/PluginPanel.h"

#include <atomic>

/*  The product's control panel: seven knobs (semitones, cents, bass, mid,
    treble, pan, mix) and a power LED over the panel picture. The LED shows
    whether the processor is active (prepared and not bypassed); every control
    is disabled while it is off.

    Threads: everything runs on the message thread except parameterChanged (the
    thread that changes "bypass") and processorStateChanged (the thread that
    prepares or releases the processor); those two only set an atomic flag and
    trigger the update, which runs on the message thread.
*/
class DetuneCtrlPanel : public cmn::PluginControlPanel,
                        public juce::Slider::Listener,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public FlaggedAsyncUpdater,
                        public cmn::PluginProcessor::Listener
{
public:
    explicit DetuneCtrlPanel (cmn::PluginEditor& editor);
    ~DetuneCtrlPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool createControls() override;
    void showContextMenu() override {}

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override {}

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    void processorStateChanged() override;

    // Sets the LED's frame from the processor's state and enables or disables every control.
    void updatePowerLed();

    // The control with that name, or null.
    cmn::ParamControlBase* findControl (const juce::String& name);

    // Where the overlay drawing goes, in the panel's coordinates.
    juce::Rectangle<int> getOverlayArea() const { return { getWidth() - 42, 2, 40, 40 }; }

    cmn::PluginProcessor& processor;
    juce::StringArray listenedIds { "bypass" };
    std::atomic<bool> parameterFlag { false };
    std::atomic<bool> processorFlag { false };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DetuneCtrlPanel)
};
