#pragma once

#include "standalone/StndlPluginHolder.h"
#include "ui/editor/StandaloneHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace cmn
{

/*  The main window: owns the audio device holder and shows the client window
    (and with it the processor's editor). Places itself at the stored position
    and stores it again when destroyed. Message thread only.
*/
class StndlPluginFrameWnd : public juce::DocumentWindow,
                            public StandaloneHost
{
public:
    // One display as the placement rule sees it.
    struct DisplayArea
    {
        juce::Rectangle<int> totalArea;   // whole display
        juce::Rectangle<int> userArea;    // without panels and docks
        bool isMain = false;
    };

    StndlPluginFrameWnd (const juce::String& title, juce::Colour backgroundColour, juce::PropertySet* settings);
    ~StndlPluginFrameWnd() override;

    void resized() override;
    void closeButtonPressed() override;
    virtual StndlPluginHolder* getPluginHolder();

    // The editor's "Audio/MIDI Settings...": the holder's settings page over it.
    void showAudioSettingsDialog (juce::Component& editor) override;

    // The editor's "Quit": the quit request of the application object, when
    // that is a StndlPluginApp; nothing under any other application.
    void requestApplicationQuit() override;

    // Top-left corner for a window of w x h: the stored "posX"/"posY" clamped
    // into the display it overlaps most, or centred on the main display when
    // unset (-100), beyond +-2^24 (a hand-edited file) or when there are no settings.
    static juce::Point<int> computePlacement (const juce::PropertySet* settings, int w, int h,
                                              const std::vector<DisplayArea>& displays);

    static std::vector<DisplayArea> currentDisplays();

private:
    std::unique_ptr<StndlPluginHolder> pluginHolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StndlPluginFrameWnd)
};

} // namespace cmn
