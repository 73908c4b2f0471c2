#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "framework/FlaggedAsyncUpdater.h"
#include "framework/PluginProcessor.h"

#include <atomic>
#include <functional>
#include <memory>
#include <set>

namespace cmn
{

class PluginPresetCombo;

/*  The preset manager: an in-memory index of the preset folder (one XML tree,
    folders as inner nodes, the default preset and every preset file as leaves)
    and the operations on it: select, load, save, save as, delete, import and
    rescan. It fills the preset combo box and keeps its selection and
    has-changes mark in step with the processor.

    Threads: everything runs on the message thread, except the parameter
    notifications (parameterValueChanged, parameterGestureChanged,
    parameterChanged), which may come from any thread and only set
    comboUpdatePending and trigger the asynchronous update.
*/
class PluginPresetManager : public juce::AudioProcessorValueTreeState::Listener,
                            public juce::ActionListener,
                            public juce::AudioProcessorParameter::Listener,
                            public FlaggedAsyncUpdater,
                            public juce::ChangeBroadcaster
{
public:
    struct PresetInfo
    {
        juce::String uid;
        int itemId = 0;
        juce::String name;
        juce::File file;
        bool isUser = false;
        bool hasChanges = false;
    };

    class AskUserAboutSaveChanges;
    class AfterSaveCallback;
    class AskUserAboutPresetName;
    class AskUserAboutDelete;

    PluginPresetManager (PluginProcessor& processor, PluginPresetCombo* combo);
    ~PluginPresetManager() override;

    //==========================================================================
    // Files and index.
    static juce::File getDefaultPresetFolder();
    void ensurePresetFolderExists();
    void rescanPresets();
    static juce::String makePresetUid (const juce::String& text);

    bool findPresetByUid (const juce::String& uid, PresetInfo& info, juce::XmlElement* parent = nullptr);
    bool findPresetByItemId (int itemId, PresetInfo& info, juce::XmlElement* parent = nullptr);
    bool findPresetByFile (const juce::File& file, PresetInfo& info, juce::XmlElement* parent = nullptr);
    bool isPresetNameUsed (const juce::String& name, juce::XmlElement* parent = nullptr);
    bool updateIndexNode (juce::XmlElement* parent = nullptr);

    //==========================================================================
    // Selection and loading.
    void selectPreset (int itemId);
    bool loadPreset (int itemId, juce::XmlElement* parent = nullptr);
    void updatePresetCombo();

    //==========================================================================
    // Saving. saveCurrentPreset returns whether the file was written; a failure
    // is reported with the "Write error!" box.
    bool saveCurrentPreset();
    void showSavePresetAsDialog (juce::ModalComponentManager::Callback* afterSave);
    static juce::XmlElement* createPresetXml (PluginProcessor& processor, const juce::String& uid, const juce::String& name);
    bool savePresetFile (juce::XmlElement& xml, const juce::File& file, bool silent);
    juce::String makeUniquePresetName (const juce::String& name);

    // The work of the name dialog's "Ok": saves the live values under the typed
    // name below the "User" folder. Calls afterSave (if any) with 1 when the file
    // was written, 0 when not. Returns whether it was written.
    bool saveAs (const juce::String& typedText, std::shared_ptr<juce::ModalComponentManager::Callback> afterSave = {});

    //==========================================================================
    // Deleting and importing.
    void showDeleteDialog();
    // The work of the delete dialog's "Ok": nothing unless `uid` is a user preset.
    void deletePreset (const juce::String& uid);
    static bool containsPresetFiles (PluginProcessor& processor, const juce::StringArray& files);
    void importPresetFiles (const juce::StringArray& files, int x, int y);

    //==========================================================================
    PluginProcessor& getProcessor() noexcept { return processor; }
    const juce::File& getPresetFolder() const noexcept { return presetFolder; }
    const juce::XmlElement& getPresetIndex() const noexcept { return presetIndex; }
    int getLastItemId() const noexcept { return lastItemId; }
    PluginPresetCombo* getPresetCombo() const noexcept { return presetCombo.getComponent(); }

    // The dialog host: the nearest editor above the combo box, null when none.
    juce::Component* findEditor() const;

    // Selects itemId in the combo box with an asynchronous notification, whose
    // onChange then loads it. A refresh of the combo box that is still pending
    // runs first, so that it cannot put back the old selection in between.
    void selectInCombo (int itemId);

    // Listeners.
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void actionListenerCallback (const juce::String& message) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void handleAsyncUpdate() override;

private:
    void scanPresetFolder (const juce::File& folder, juce::XmlElement& parent, int depth);
    void buildPresetMenu (const juce::String& currentUid, juce::XmlElement& parent, juce::ComboBox* combo,
                          int* selected, juce::PopupMenu* menu);
    void fillInfo (const juce::XmlElement& node, PresetInfo& info);
    bool fillInfoOfNode (const juce::XmlElement* node, PresetInfo& info);
    static const juce::XmlElement* findPresetNode (const juce::XmlElement& parent, juce::StringRef key,
                                                   const std::function<bool (const juce::XmlElement&)>& matches);
    void reportWriteError (const juce::File& file);
    juce::File getUserFolder() const;

    PluginProcessor& processor;
    std::atomic<bool> comboUpdatePending { false };
    juce::File presetFolder;
    juce::Component::SafePointer<PluginPresetCombo> presetCombo;
    juce::XmlElement presetIndex;
    int lastItemId = 0;

    // Uids given out by the running scan, to make duplicates distinct.
    std::set<juce::String> scannedUids;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginPresetManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginPresetManager)
};

} // namespace cmn
