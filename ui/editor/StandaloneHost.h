#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
// What the editor's main menu asks of the standalone application's main
// window, which implements it: the editor finds it among its parents.
// Threads: message thread only.
class StandaloneHost
{
public:
    virtual ~StandaloneHost() = default;

    // Shows the audio device settings in an in-window dialog over editor.
    virtual void showAudioSettingsDialog (juce::Component& editor) = 0;

    // The editor's "Quit": asks the running application to quit when it is
    // the product's standalone application; any other application is left alone.
    virtual void requestApplicationQuit() = 0;
};

// What the toolbar's input-muted button asks of the standalone application's
// client window, which implements it: the toolbar finds it among its parents.
// Threads: message thread only.
class InputMutedNotificationTarget
{
public:
    virtual ~InputMutedNotificationTarget() = default;

    // Opens the audio settings page (or unmutes the input for an editor
    // that cannot show the page).
    virtual void inputMutedNotificationClicked() = 0;
};
} // namespace cmn
