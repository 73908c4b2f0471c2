#pragma once

#include "ui/update/PluginLatestVersionChecker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{

/*  The offer of a newer version: release notes with OK and Cancel, in a modal
    dialog window of its own. OK opens the download page in the browser
    through the safe launcher; Cancel, Escape and the close button only close.

    Threads: message thread only.
*/
class PluginLatestVersionUserDialog : public juce::Component,
                                      public juce::Button::Listener
{
public:
    explicit PluginLatestVersionUserDialog (PluginLatestVersionChecker* checker);
    ~PluginLatestVersionUserDialog() override;

    // Opens the offer for the checker's result in a modal window centred on
    // the screen, which deletes itself and the dialog when dismissed.
    static juce::DialogWindow* launch (PluginLatestVersionChecker* checker);

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    PluginLatestVersionChecker* checker; // not owned
    std::unique_ptr<juce::Label> contentLabel;
    std::unique_ptr<juce::Label> changeLogLabel;
    std::unique_ptr<juce::TextButton> okButton;
    std::unique_ptr<juce::TextButton> cancelButton;
    std::unique_ptr<juce::TextEditor> changeLog;
    std::unique_ptr<juce::Drawable> icon; // null without a usable icon

    // The download page kept from the checker, so OK still works when the
    // checker has run again (or gone) meanwhile.
    juce::String downloadUrl;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLatestVersionUserDialog)
};

/*  A one-message page with an "Ok" button, shown inside the editor through
    the full-client dialog, titled "Latest Version Checker".

    Threads: message thread only.
*/
class VersionIsAppOfDateDialog : public juce::Component
{
public:
    VersionIsAppOfDateDialog (juce::Component* parent, const juce::String& text);

    // Shows the page over parent; nothing when parent is null.
    static void show (juce::Component* parent, const juce::String& text);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Component::SafePointer<juce::Component> parent;
    juce::String message;
    juce::TextButton okButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionIsAppOfDateDialog)
};

// The texts the version check shows.
juce::String getUpToDateMessage();
juce::String getNoInternetMessage();
juce::String getCheckFailedMessage (const PluginLatestVersionChecker& checker);

// What the editor shows when a check has ended: the offer window for a newer
// version, else the message page over editor: up to date when the document
// offered nothing newer, or why the check failed.
void showVersionCheckResult (juce::Component* editor, PluginLatestVersionChecker* checker);

} // namespace cmn
