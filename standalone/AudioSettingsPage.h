#pragma once

#include "standalone/StndlPluginHolder.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

/*  The audio settings page: JUCE's device selector on the holder's device
    manager and, when the processor could feed its output back into its input,
    the "Mute audio input" toggle bound to the holder's shouldMuteInput. Shown
    in an in-window dialog by StndlPluginHolder::showAudioSettingsDialog, which
    owns nothing of it: the dialog deletes the page when it closes.

    The page grows and shrinks with the selector (another device type shows
    more or fewer rows), and the dialog follows it.

    Threads: message thread only.
*/
class StndlPluginHolder::SettingsComponent : public juce::Component
{
public:
    SettingsComponent (StndlPluginHolder& owner, juce::AudioDeviceManager& deviceManager,
                       int maxAudioInputChannels, int maxAudioOutputChannels);
    ~SettingsComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    // Keeps x, y and width; the height is the selector's plus the toggle's row.
    void setToRecommendedSize();

    juce::AudioDeviceSelectorComponent& getDeviceSelector() noexcept { return deviceSelector; }
    juce::Label& getMuteLabel() noexcept { return shouldMuteLabel; }
    juce::ToggleButton& getMuteButton() noexcept { return shouldMuteButton; }

    static constexpr int initialWidth = 500;
    static constexpr int initialHeight = 550;

private:
    // Height of the toggle's row with its gap: the selector starts below it.
    int getMuteRowHeight() const;

    StndlPluginHolder& owner;
    juce::AudioDeviceSelectorComponent deviceSelector;
    juce::Label shouldMuteLabel;
    juce::ToggleButton shouldMuteButton;
    bool isResizing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsComponent)
};

} // namespace cmn
