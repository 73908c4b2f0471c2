#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

class PluginPresetManager;

/*  The toolbar's preset combo box: shows the current preset's name, a "*" while
    the live values differ from it, and opens the preset menu (one sub-menu per
    folder) inside the editor's window. A choice goes to the preset manager's
    selectPreset, which asks about unsaved changes first.

    The manager fills its items and menu, sets hasChanges and its onChange
    callback, and attaches itself (setPresetManager); without a manager a choice
    is selected directly.

    Threads: message thread only.
*/
class PluginPresetCombo : public juce::ComboBox,
                          public juce::ChangeBroadcaster
{
public:
    // ownerEditor: the editor whose toolbar holds the combo box; the menu is
    // shown inside it.
    explicit PluginPresetCombo (juce::Component& ownerEditor);
    ~PluginPresetCombo() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void showPopup() override;

    void setPresetManager (PluginPresetManager* manager);
    PluginPresetManager* getPresetManager() const;

    // Ticks the items of a copy of presetMenu for the selected id: a sub-menu is
    // ticked when it holds the selected id at any depth.
    static void tickPresetMenu (juce::PopupMenu& menu, int selectedId);

    // True when the menu has an item that is not a separator.
    static bool hasRealItem (const juce::PopupMenu& menu);

    juce::PopupMenu presetMenu;
    juce::Component& ownerEditor;
    bool hasChanges = false;

private:
    static void menuFinished (int result, PluginPresetCombo* combo);

    juce::WeakReference<PluginPresetManager> presetManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginPresetCombo)
};

} // namespace cmn
