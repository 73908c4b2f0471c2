#pragma once

#include "ui/presets/PluginPresetCombo.h"
#include "ui/presets/PluginPresetManager.h"

/*  The preset manager's in-window dialogs, shown through cmn::FullClientDialog:
    the unsaved-changes question, the name dialog of "save as" and the delete
    confirmation. Every button closes its dialog first and defers its work with
    juce::MessageManager::callAsync, holding the manager by weak reference.

    Threads: message thread only.
*/
namespace cmn
{

// The unsaved-changes question: "Yes" saves (over the preset, or under a new
// name when it cannot be overwritten) and then loads the target, "No" loads the
// target discarding the changes, "Cancel" keeps everything.
class PluginPresetManager::AskUserAboutSaveChanges : public juce::Component
{
public:
    AskUserAboutSaveChanges (juce::Component* parent, PluginPresetManager& manager, int targetItemId, bool saveAsNew);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::String getText() const;

    juce::Component::SafePointer<juce::Component> parent;
    juce::WeakReference<PluginPresetManager> manager;
    juce::Component::SafePointer<PluginPresetCombo> combo;
    const int targetItemId;
    const bool saveAsNew;
    juce::TextButton yesButton { "Yes" }, noButton { "No" }, cancelButton { "Cancel" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AskUserAboutSaveChanges)
};

// Loads the preset the user asked for once the changes were saved under a new
// name. Found again by uid: the save rescans and renumbers the items.
class PluginPresetManager::AfterSaveCallback : public juce::ModalComponentManager::Callback
{
public:
    AfterSaveCallback (PluginPresetManager& manager, const juce::String& targetUid);

    void modalStateFinished (int result) override;

    juce::WeakReference<PluginPresetManager> manager;
    juce::String targetUid;
};

// "Save Preset As": a name, optionally with sub-folders ("Live/Bass Boost").
class PluginPresetManager::AskUserAboutPresetName : public juce::Component
{
public:
    AskUserAboutPresetName (PluginPresetManager& manager, const juce::String& proposedName,
                            juce::ModalComponentManager::Callback* afterSave);

    void paint (juce::Graphics&) override;
    void resized() override;

    std::unique_ptr<juce::ModalComponentManager::Callback> afterSave;
    juce::WeakReference<PluginPresetManager> manager;
    juce::String proposedName;
    juce::Label label;
    juce::TextEditor nameField;
    juce::TextButton okButton { "Ok" }, cancelButton { "Cancel" };

private:
    void okClicked();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AskUserAboutPresetName)
};

// "Delete Preset": asks before the current user preset's file is deleted.
class PluginPresetManager::AskUserAboutDelete : public juce::Component
{
public:
    AskUserAboutDelete (juce::Component* parent, PluginPresetManager& manager, const juce::String& uid);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::String getText() const;

    juce::Component::SafePointer<juce::Component> parent;
    juce::WeakReference<PluginPresetManager> manager;
    juce::String uid;
    juce::String name;
    juce::TextButton okButton { "Ok" }, cancelButton { "Cancel" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AskUserAboutDelete)
};

} // namespace cmn
