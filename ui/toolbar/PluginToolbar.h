#pragma once

#include "ui/PluginLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace cmn
{

class PluginEditor;
class PluginPresetCombo;
class PluginPresetManager;

/*  The bar across the top of the editor: the main-menu button, undo and redo,
    save and save as, the A/B state buttons with their sync button, previous and
    next preset, the preset combo box in the middle, delete, and a red button
    shown only while the audio input is muted against a feedback loop (the
    standalone client window shows and hides it).

    Every button's enabled or toggled state follows the processor's undo history,
    the current preset and the A/B states: it is set again on each change message
    of the undo manager, of the combo box and of the preset manager (which the
    editor connects once it has made the manager; saving under a new name and
    deleting change the current preset without a combo box message).

    Threads: message thread only. Change messages arrive asynchronously there.
*/
class PluginToolbar : public juce::Component,
                      public juce::ChangeListener
{
public:
    // Draws the input-muted button as a red rounded rectangle under its icon.
    class InputMutedButtonLF : public PluginLookAndFeel
    {
    public:
        void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool isMouseOver, bool isButtonDown) override;
    };

    explicit PluginToolbar (PluginEditor& editor);
    ~PluginToolbar() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Follows the change messages of manager too (null: of none); the editor
    // calls this once it has made its preset manager.
    void listenToPresetManager (PluginPresetManager* manager);

    // Sets every button's enabled or toggled state from the undo history, the
    // current preset and the A/B states, at once.
    void updateButtonStates();

    //==========================================================================
    std::unique_ptr<PluginPresetCombo> presetCombo;
    PluginEditor& editor;
    std::unique_ptr<juce::DrawableButton> menuButton;
    std::unique_ptr<juce::DrawableButton> undoButton;
    std::unique_ptr<juce::DrawableButton> redoButton;
    std::unique_ptr<juce::DrawableButton> syncButton;
    std::unique_ptr<juce::DrawableButton> stateAButton;
    std::unique_ptr<juce::DrawableButton> stateBButton;
    std::unique_ptr<juce::DrawableButton> previousButton;
    std::unique_ptr<juce::DrawableButton> nextButton;
    std::unique_ptr<juce::DrawableButton> deleteButton;
    std::unique_ptr<juce::DrawableButton> saveButton;
    std::unique_ptr<juce::DrawableButton> saveAsButton;
    std::unique_ptr<InputMutedButtonLF> inputMutedLookAndFeel;
    std::unique_ptr<juce::DrawableButton> inputMutedButton;

private:
    void previousPreset();
    void nextPreset();
    void switchToState (bool toB);
    void syncStates();

    // Runs fn later on the message thread, provided this toolbar still exists.
    void post (std::function<void (PluginToolbar&)> fn);

    // The manager whose change messages this toolbar receives (the editor's).
    juce::WeakReference<PluginPresetManager> listenedPresetManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginToolbar)
};

} // namespace cmn
