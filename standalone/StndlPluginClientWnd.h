#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/editor/StandaloneHost.h"

#include <memory>

namespace cmn
{

class StndlPluginFrameWnd;

/*  Content of the main window: hosts the processor's editor, keeps its own size
    equal to the editor's, hands the editor's size limits to the main window,
    gives the main window the product logo as icon, and follows the holder's
    input-mute setting: a product editor's toolbar shows its input-muted button
    exactly while the input is muted, and that button (through
    inputMutedNotificationClicked) opens the audio settings page. Message
    thread only.
*/
class StndlPluginClientWnd : public juce::Component,
                             public InputMutedNotificationTarget,
                             private juce::Value::Listener,
                             private juce::ComponentListener
{
public:
    explicit StndlPluginClientWnd (StndlPluginFrameWnd& owner);
    ~StndlPluginClientWnd() override;

    void parentHierarchyChanged() override;
    void resized() override;

    void inputMutedChanged (bool muted);
    void inputMutedNotificationClicked() override;

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

    // The logo of the editor's processor, or an empty image.
    static juce::Image loadLogo (juce::AudioProcessor* processor);

private:
    void valueChanged (juce::Value& value) override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    StndlPluginFrameWnd& owner;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Value inputMutedValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StndlPluginClientWnd)
};

} // namespace cmn
