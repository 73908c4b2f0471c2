/*
 * Keeps an XML index of the preset files found in a folder tree and links it to the processor and
 * the preset combo box. rescanPresets rebuilds the index with the default preset first as item 1,
 * then the combo's items and its folder-structured menu. Each preset node carries a uid, an item
 * id and its file path, and the lookups search it depth-first, treating nodes without the sought
 * key as folders. Loads and saves change processor.currentPresetUid and broadcast a change.
 * Parameter changes only set a flag and schedule an async update, which re-selects the current
 * preset in the combo and refreshes its "*".
 */
#include "ui/presets/PluginPresetManager.h"

#include "ui/presets/PluginPresetCombo.h"
#include "ui/presets/PresetFile.h"

#include <algorithm>
#include <vector>

namespace cmn
{

namespace
{
    const juce::String presetMakerName { "BrisVane" };
    const juce::String presetProductName { "Halvern" };
    const juce::String unnamedPresetText { "(Unnamed preset)" };
    const juce::String droppedPresetName { "dropped_preset" };

    // Real sub-folders deeper than this are not scanned (symbolic links to
    // folders never are), which bounds the recursion.
    constexpr int maxFolderDepth = 16;

    // The wait cursor shows while any save runs; saves may nest through message boxes.
    struct ScopedWaitCursor
    {
        ScopedWaitCursor()  { if (nesting++ == 0) juce::MouseCursor::showWaitCursor(); }
        ~ScopedWaitCursor() { if (--nesting == 0) juce::MouseCursor::hideWaitCursor(); }
        static inline int nesting = 0;
    };

    bool isUserFolderName (const juce::String& name)
    {
        return name.equalsIgnoreCase (PresetKeys::userFolder);
    }

    // Preset order among the children of one index node.
    bool comesBefore (const juce::XmlElement* a, const juce::XmlElement* b)
    {
        const auto& ua = a->getStringAttribute (PresetKeys::uid);
        const auto& ub = b->getStringAttribute (PresetKeys::uid);

        // Order: the default preset first, the user folder last, then nodes with child elements
        // before those without, then tag names compared without case.
        if (ua == defaultPresetUid)
            return ub != defaultPresetUid;
        if (ub == defaultPresetUid)
            return false;

        if (isUserFolderName (a->getTagName()))
            return false;
        if (isUserFolderName (b->getTagName()))
            return true;

        const bool aHasChildren = a->getNumChildElements() > 0;
        const bool bHasChildren = b->getNumChildElements() > 0;

        if (aHasChildren != bHasChildren)
            return aHasChildren;

        return a->getTagName().compareIgnoreCase (b->getTagName()) < 0;
    }

    void sortChildren (juce::XmlElement& parent)
    {
        std::vector<juce::XmlElement*> children;

        for (auto* c : parent.getChildIterator())
            children.push_back (c);

        std::sort (children.begin(), children.end(), comesBefore);

        // The children are detached without being deleted and then prepended in reverse, which
        // leaves them in sorted order.
        for (auto* c : children)
            parent.removeChildElement (c, false);

        for (auto it = children.rbegin(); it != children.rend(); ++it)
            parent.prependChildElement (*it);
    }

    // The file-name prefix of a preset name; `fallback` when nothing legal is left.
    juce::String filePrefixFor (const juce::String& name, const juce::String& fallback)
    {
        const auto legal = juce::File::createLegalFileName (name);
        const auto t = legal.trim();
        // Example: a name made only of characters the file system refuses trims to empty and gets
        // the fallback, as do "." and "..".
        return (t.isEmpty() || t == "." || t == "..") ? fallback : legal;
    }
}

//==============================================================================
PluginPresetManager::PluginPresetManager (PluginProcessor& p, PluginPresetCombo* combo)
    : processor (p),
      presetFolder (getDefaultPresetFolder()),
      presetCombo (combo),
      presetIndex (PluginProcessor::makeSafeName (presetMakerName) + "_" + PluginProcessor::makeSafeName (presetProductName))
{
    if (combo != nullptr)
    {
        combo->setPresetManager (this);
        // A choice made in the combo loads that item, then the combo rebroadcasts as a
        // ChangeBroadcaster.
        combo->onChange = [this]
        {
            if (auto* c = presetCombo.getComponent())
            {
                loadPreset (c->getSelectedId());
                c->sendChangeMessage();
            }
        };
    }

    for (auto* param : processor.getParameters())
        param->addListener (this);

    processor.addActionListener (this);
    rescanPresets();
}

PluginPresetManager::~PluginPresetManager()
{
    // Clears weak references first, so the combo already sees no manager while this object is torn
    // down.
    masterReference.clear();
    processor.removeActionListener (this);

    for (auto* param : processor.getParameters())
        param->removeListener (this);

    if (auto* c = presetCombo.getComponent())
    {
        c->onChange = nullptr;
        c->setPresetManager (nullptr);
    }

    // Drops any pending combo update, which would otherwise run on a destroyed object.
    cancelPendingUpdate();
}

//==============================================================================
juce::File PluginPresetManager::getDefaultPresetFolder()
{
    // Documents folder, then the maker's folder, "Plugin_Presets" and the product's folder, each
    // name passed through makeSafeName.
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
               .getChildFile (PluginProcessor::makeSafeName (presetMakerName) + "/Plugin_Presets/"
                              + PluginProcessor::makeSafeName (presetProductName));
}

void PluginPresetManager::ensurePresetFolderExists()
{
    if (presetFolder.isDirectory())
        return;

    // Factory presets are installed only into a folder that has just been created, so presets the
    // user deleted are not reinstalled.
    if (presetFolder.createDirectory().wasOk() && presetFolder.isDirectory())
        processor.installFactoryPresets (presetFolder);
}

juce::File PluginPresetManager::getUserFolder() const
{
    return PresetFile::childFile (presetFolder, PresetKeys::userFolder);
}

juce::String PluginPresetManager::makePresetUid (const juce::String& text)
{
    return PresetFile::makeUid (text);
}

void PluginPresetManager::rescanPresets()
{
    lastItemId = 0;
    presetIndex.deleteAllChildElements();

    if (presetFolder.getFullPathName().isEmpty() || ! presetFolder.isDirectory())
        ensurePresetFolderExists();

    lastItemId = 1;
    // The default preset is built from the processor, not from a file, so it has no presetFile and
    // saveCurrentPreset cannot overwrite it.
    auto* defaultNode = new juce::XmlElement (processor.getDefaultPresetXml());
    defaultNode->setTagName ("preset1");
    defaultNode->setAttribute (PresetKeys::uid, defaultPresetUid);
    defaultNode->setAttribute (PresetKeys::presetName, PresetKeys::defaultName);
    defaultNode->setAttribute (PresetKeys::itemId, 1);
    defaultNode->setAttribute (PresetKeys::isUser, "0");
    presetIndex.addChildElement (defaultNode);

    scannedUids.clear();
    // Seeding the set with the default uid makes any file claiming it get a path-derived uid.
    scannedUids.insert (defaultPresetUid);

    if (presetFolder.isDirectory())
        scanPresetFolder (presetFolder, presetIndex, 0);
    else
        sortChildren (presetIndex);

    // The set is needed only during a scan.
    scannedUids.clear();

    auto* combo = presetCombo.getComponent();

    if (combo == nullptr)
        return;

    combo->clear (juce::dontSendNotification);
    combo->presetMenu.clear();

    int selected = 0;
    // The id whose uid matches currentPresetUid is written into selected; it stays 0 when none
    // matches, and the combo then keeps no selection.
    buildPresetMenu (processor.currentPresetUid, presetIndex, combo, &selected, &combo->presetMenu);

    if (selected > 0)
        combo->setSelectedId (selected, juce::dontSendNotification);

    // The async update sets the combo's "*" from a comparison with the live values.
    comboUpdatePending = true;
    triggerAsyncUpdate();
}

void PluginPresetManager::scanPresetFolder (const juce::File& folder, juce::XmlElement& parent, int depth)
{
    const auto ext = processor.getPresetFileExtension();

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto file = entry.getFile();

        if (entry.isDirectory())
        {
            // A link to a folder may point back up the tree: never followed.
            if (file.isSymbolicLink() || depth >= maxFolderDepth)
                continue;

            auto* node = new juce::XmlElement (file.getFileName());
            scanPresetFolder (file, *node, depth + 1);
            parent.addChildElement (node);
            continue;
        }

        if (! file.hasFileExtension (ext))
            continue;

        // Unreadable entries, FIFOs, devices and files above the size limit are not presets.
        juce::MemoryBlock bytes;

        // Files that read but do not parse still get a node, with a path-derived uid and no name,
        // so they appear as the unnamed text in the menu.
        if (PresetFile::readBytes (file, bytes) != PresetFile::ReadStatus::ok)
            continue;

        // Item ids are handed out in scan order; the sort at the end reorders nodes but not ids.
        ++lastItemId;
        const auto tag = "preset" + juce::String (lastItemId);
        auto* node = new juce::XmlElement (tag);

        if (auto root = PresetFile::parse (bytes.getData(), bytes.getSize()))
        {
            *node = *root;
            node->setTagName (tag);
        }

        // A missing uid comes from the path; a uid already given to an earlier
        // node too, so that every node names one file.
        const auto path = file.getFullPathName();
        auto uid = node->getStringAttribute (PresetKeys::uid);

        if (uid.isEmpty() || scannedUids.count (uid) > 0)
        {
            uid = makePresetUid (path);

            // Example: a second file with uid "abc" gets the uid of its path; if that is taken
            // too, path#1, then path#2, until one is free.
            for (int n = 1; scannedUids.count (uid) > 0; ++n)
                uid = makePresetUid (path + "#" + juce::String (n));

            node->setAttribute (PresetKeys::uid, uid);
        }

        scannedUids.insert (uid);
        node->setAttribute (PresetKeys::itemId, lastItemId);
        node->setAttribute (PresetKeys::presetFile, path);
        parent.addChildElement (node);
    }

    sortChildren (parent);
}

void PluginPresetManager::buildPresetMenu (const juce::String& currentUid, juce::XmlElement& parent,
                                           juce::ComboBox* combo, int* selected, juce::PopupMenu* menu)
{
    for (auto* child : parent.getChildIterator())
    {
        // Nodes with a uid are presets; the rest are folders.
        if (child->hasAttribute (PresetKeys::uid))
        {
            if (! child->hasAttribute (PresetKeys::itemId))
                continue;

            const int itemId = child->getIntAttribute (PresetKeys::itemId);

            if (itemId < 1)
                continue;

            auto name = child->getStringAttribute (PresetKeys::presetName);

            if (name.isEmpty())
                name = unnamedPresetText;

            if (selected != nullptr && child->getStringAttribute (PresetKeys::uid) == currentUid)
                *selected = itemId;

            if (combo != nullptr)
                combo->addItem (name, itemId);

            if (menu != nullptr)
                menu->addItem (itemId, name, true, false);

            continue;
        }

        // Empty folders add no heading and no menu entry.
        if (child->getNumChildElements() == 0)
            continue;

        if (combo != nullptr)
            combo->addSectionHeading (child->getTagName());

        // Without a menu only combo items are built, and folders nest as plain headings.
        if (menu == nullptr)
        {
            buildPresetMenu (currentUid, *child, combo, selected, nullptr);
        }
        else if (isUserFolderName (child->getTagName()))
        {
            // The user folder is not a sub-menu: its presets follow a separator in the menu that
            // holds it.
            menu->addSeparator();
            buildPresetMenu (currentUid, *child, combo, selected, menu);
        }
        else
        {
            juce::PopupMenu subMenu;
            buildPresetMenu (currentUid, *child, combo, selected, &subMenu);

            // A folder with nothing but separators or empty sub-folders is left out of the menu.
            if (PluginPresetCombo::hasRealItem (subMenu))
                menu->addSubMenu (child->getTagName(), subMenu);
        }
    }
}

//==============================================================================
void PluginPresetManager::fillInfo (const juce::XmlElement& node, PresetInfo& info)
{
    info.uid = node.getStringAttribute (PresetKeys::uid);
    info.itemId = node.getIntAttribute (PresetKeys::itemId, 0);
    info.name = node.getStringAttribute (PresetKeys::presetName);

    const auto path = node.getStringAttribute (PresetKeys::presetFile);
    // Only a path starting with '/' becomes a File; anything else leaves info.file empty.
    info.file = path.startsWithChar ('/') ? juce::File (path) : juce::File();

    info.isUser = PresetFile::isTrueText (node.getStringAttribute (PresetKeys::isUser));
    // Only the current preset can show changes, and only when its stored parameters differ from
    // the live ones.
    info.hasChanges = info.uid == processor.currentPresetUid && ! processor.hasSameParamsAsXml (node);
}

const juce::XmlElement* PluginPresetManager::findPresetNode (const juce::XmlElement& parent, juce::StringRef key,
                                                              const std::function<bool (const juce::XmlElement&)>& matches)
{
    // Nodes without the key are folders: searched depth-first, in menu order.
    for (auto* child : parent.getChildIterator())
    {
        if (! child->hasAttribute (key))
        {
            if (auto* found = findPresetNode (*child, key, matches))
                return found;
        }
        else if (matches (*child))
        {
            return child;
        }
    }

    return nullptr;
}

bool PluginPresetManager::fillInfoOfNode (const juce::XmlElement* node, PresetInfo& info)
{
    if (node == nullptr)
        return false;

    fillInfo (*node, info);
    return true;
}

bool PluginPresetManager::findPresetByUid (const juce::String& uid, PresetInfo& info, juce::XmlElement* parent)
{
    if (uid.isEmpty())
        return false;

    return fillInfoOfNode (findPresetNode (parent != nullptr ? *parent : presetIndex, PresetKeys::uid,
                                           [&] (const juce::XmlElement& n) { return n.getStringAttribute (PresetKeys::uid) == uid; }),
                           info);
}

bool PluginPresetManager::findPresetByItemId (int itemId, PresetInfo& info, juce::XmlElement* parent)
{
    // Ids outside 1 to lastItemId are rejected without a search.
    if (itemId < 1 || itemId > lastItemId)
        return false;

    return fillInfoOfNode (findPresetNode (parent != nullptr ? *parent : presetIndex, PresetKeys::itemId,
                                           [&] (const juce::XmlElement& n) { return n.getIntAttribute (PresetKeys::itemId) == itemId; }),
                           info);
}

bool PluginPresetManager::findPresetByFile (const juce::File& file, PresetInfo& info, juce::XmlElement* parent)
{
    if (file.getFullPathName().isEmpty() || ! file.exists() || file.isDirectory())
        return false;

    return fillInfoOfNode (findPresetNode (parent != nullptr ? *parent : presetIndex, PresetKeys::presetFile,
                                           [&] (const juce::XmlElement& n)
                                           { return n.getStringAttribute (PresetKeys::presetFile).equalsIgnoreCase (file.getFullPathName()); }),
                           info);
}

bool PluginPresetManager::isPresetNameUsed (const juce::String& name, juce::XmlElement* parent)
{
    for (auto* child : (parent != nullptr ? parent : &presetIndex)->getChildIterator())
    {
        if (! child->hasAttribute (PresetKeys::presetName))
        {
            if (isPresetNameUsed (name, child))
                return true;
        }
        else if (child->getStringAttribute (PresetKeys::presetName).equalsIgnoreCase (name))
        {
            return true;
        }
    }

    return false;
}

bool PluginPresetManager::updateIndexNode (juce::XmlElement* parent)
{
    for (auto* child : (parent != nullptr ? parent : &presetIndex)->getChildIterator())
    {
        if (! child->hasAttribute (PresetKeys::uid))
        {
            if (updateIndexNode (child))
                return true;
        }
        else if (child->getStringAttribute (PresetKeys::uid) == processor.currentPresetUid)
        {
            // The index node of the current preset is overwritten with the live parameters, so
            // afterwards it compares equal and shows no "*".
            processor.storeParamsToXml (*child);
            return true;
        }
    }

    return false;
}

//==============================================================================
bool PluginPresetManager::loadPreset (int itemId, juce::XmlElement* parent)
{
    for (auto* child : (parent != nullptr ? parent : &presetIndex)->getChildIterator())
    {
        if (! child->hasAttribute (PresetKeys::itemId))
        {
            if (loadPreset (itemId, child))
                return true;
            continue;
        }

        if (child->getIntAttribute (PresetKeys::itemId) != itemId)
            continue;

        // Item 1 always restores the processor's default data instead of the index node.
        const juce::XmlElement source (itemId == 1 ? processor.getDefaultPresetXml() : *child);
        processor.restoreParamsFromXml (source);

        const auto newUid = itemId == 1 ? defaultPresetUid : child->getStringAttribute (PresetKeys::uid);

        // Reloading the current preset rewrites its index node; otherwise only the current uid
        // changes.
        if (processor.currentPresetUid == newUid)
            updateIndexNode();
        else
            processor.currentPresetUid = newUid;

        processor.flushParameterState();
        sendChangeMessage();
        return true;
    }

    return false;
}

void PluginPresetManager::updatePresetCombo()
{
    PresetInfo info;

    if (! findPresetByUid (processor.currentPresetUid, info))
        return;

    auto* combo = presetCombo.getComponent();

    if (combo == nullptr || info.itemId <= 0)
        return;

    // dontSendNotification keeps this re-selection from firing onChange and loading the preset
    // again.
    if (combo->getSelectedId() != info.itemId)
        combo->setSelectedId (info.itemId, juce::dontSendNotification);

    combo->hasChanges = info.hasChanges;
    combo->repaint();
}

void PluginPresetManager::parameterChanged (const juce::String&, float)
{
    // The flag is set before triggering, so the next async callback sees it; a burst of changes
    // ends in one update.
    comboUpdatePending = true;
    triggerAsyncUpdate();
}

void PluginPresetManager::parameterValueChanged (int, float)
{
    comboUpdatePending = true;
    triggerAsyncUpdate();
}

void PluginPresetManager::parameterGestureChanged (int, bool)
{
    comboUpdatePending = true;
    triggerAsyncUpdate();
}

void PluginPresetManager::handleAsyncUpdate()
{
    // exchange clears the flag and reads it in one step.
    if (! comboUpdatePending.exchange (false))
        return;

    updatePresetCombo();
}

void PluginPresetManager::actionListenerCallback (const juce::String& message)
{
    // A change of A/B state only re-selects the current preset; hasChanges is refreshed by the
    // parameter callbacks.
    if (message != abStatesChangedMessage)
        return;

    PresetInfo info;

    if (! findPresetByUid (processor.currentPresetUid, info))
        return;

    if (auto* combo = presetCombo.getComponent())
        if (info.itemId > 0 && combo->getSelectedId() != info.itemId)
            combo->setSelectedId (info.itemId, juce::dontSendNotification);
}

//==============================================================================
juce::XmlElement* PluginPresetManager::createPresetXml (PluginProcessor& p, const juce::String& uid, const juce::String& name)
{
    // The caller takes ownership of the returned element.
    auto* xml = new juce::XmlElement (PluginProcessor::makeSafeName (p.getProductName()));
    p.storeParamsToXml (*xml);

    if (uid.isNotEmpty())
        xml->setAttribute (PresetKeys::uid, uid);

    if (name.isNotEmpty())
        xml->setAttribute (PresetKeys::presetName, name);

    return xml;
}

void PluginPresetManager::reportWriteError (const juce::File& file)
{
    juce::NativeMessageBox::showMessageBox (juce::MessageBoxIconType::WarningIcon, "Write error!",
                                            "Unable to write file '" + file.getFileName() + "'");
}

bool PluginPresetManager::savePresetFile (juce::XmlElement& xml, const juce::File& file, bool silent)
{
    const bool hasPath = file.getFullPathName().isNotEmpty();

    if (hasPath && file.exists())
    {
        // Silent callers never overwrite an existing file.
        if (silent)
            return false;

        const bool replace = juce::NativeMessageBox::showOkCancelBox (
            juce::MessageBoxIconType::WarningIcon,
            "'" + file.getFileName() + "'" + "already exists. Do you want to replace it?",
            "A file or folder with the same name already exists. Replacing it will overwrite its current contents.",
            nullptr, nullptr);

        if (! replace)
            return false;

        // The replaced preset keeps its identity.
        auto old = PresetFile::read (file);
        // An unreadable old file leaves the uid empty.
        xml.setAttribute (PresetKeys::uid, old != nullptr ? old->getStringAttribute (PresetKeys::uid) : juce::String());
    }

    // An empty path counts as a failed write and is reported unless silent.
    const bool written = hasPath && PresetFile::writeAtomically (xml, file);

    if (! written && ! silent)
        reportWriteError (file);

    return written;
}

bool PluginPresetManager::saveCurrentPreset()
{
    ScopedWaitCursor waitCursor;

    PresetInfo info;

    // Fails for the default preset and any other preset without a file.
    if (! findPresetByUid (processor.currentPresetUid, info) || info.file.getFullPathName().isEmpty())
        return false;

    std::unique_ptr<juce::XmlElement> xml (createPresetXml (processor, info.uid, info.name));
    xml->setAttribute (PresetKeys::isUser, "1");

    // Written beside the preset and renamed over it: the old file stays whole
    // until the new one is complete.
    if (! PresetFile::writeAtomically (*xml, info.file))
    {
        reportWriteError (info.file);
        return false;
    }

    // The same branch as loadPreset: the index node takes the saved values, so the "*" goes away
    // after the async update.
    if (processor.currentPresetUid == info.uid)
        updateIndexNode();
    else
        processor.currentPresetUid = info.uid;

    processor.flushParameterState();
    sendChangeMessage();
    comboUpdatePending = true;
    triggerAsyncUpdate();
    return true;
}

juce::String PluginPresetManager::makeUniquePresetName (const juce::String& name)
{
    return PresetFile::makeUniqueName (name, [this] (const juce::String& n) { return isPresetNameUsed (n); });
}

bool PluginPresetManager::saveAs (const juce::String& typedText, std::shared_ptr<juce::ModalComponentManager::Callback> afterSave)
{
    ScopedWaitCursor waitCursor;

    // The typed text becomes a chain of folders below the user folder and a preset name.
    const auto path = PresetFile::splitSaveAsText (typedText);
    const auto userFolder = getUserFolder();
    auto folder = userFolder;

    for (const auto& f : path.folders)
        folder = PresetFile::childFile (folder, f);

    (void) folder.createDirectory();

    const auto file = PresetFile::uniqueChildFile (folder, filePrefixFor (path.name, "My Preset"),
                                                   processor.getPresetFileExtension());
    const auto uid = makePresetUid (file.getFullPathName());
    std::unique_ptr<juce::XmlElement> xml (createPresetXml (processor, uid, path.name));
    xml->setAttribute (PresetKeys::isUser, "1");

    bool saved = false;

    // A folder chain that leads outside the user folder is reported as a write error and nothing
    // is written.
    if (file.isAChildOf (userFolder))
        saved = savePresetFile (*xml, file, false);
    else
        reportWriteError (file);

    if (saved)
    {
        // Read back from the element, because replacing an existing file keeps that file's uid.
        const auto newUid = xml->getStringAttribute (PresetKeys::uid);

        if (processor.currentPresetUid == newUid)
            updateIndexNode();
        else
            processor.currentPresetUid = newUid;

        processor.flushParameterState();
        sendChangeMessage();
        // The new file only enters the index, the combo and the menu through the rescan.
        rescanPresets();
    }

    // A failed save reports 0, so the caller does not go on to load another
    // preset over the unsaved values.
    if (afterSave != nullptr)
        afterSave->modalStateFinished (saved ? 1 : 0);

    return saved;
}

//==============================================================================
void PluginPresetManager::deletePreset (const juce::String& uid)
{
    PresetInfo info;

    if (! findPresetByUid (uid, info) || ! info.isUser)
        return;

    // Loads the neighbour first so the current preset leaves the one being deleted. Example: item
    // 5 of 9 loads 6; item 9, the last, loads 8.
    loadPreset (info.itemId < lastItemId ? info.itemId + 1 : info.itemId - 1);

    if (info.file.getFullPathName().isNotEmpty() && info.file.deleteFile())
        rescanPresets();
}

bool PluginPresetManager::containsPresetFiles (PluginProcessor& p, const juce::StringArray& files)
{
    const auto ext = p.getPresetFileExtension();

    // Only the extension is checked, without regard to case; the contents are not read.
    for (const auto& path : files)
        if (juce::File::createFileWithoutCheckingPath (path).getFileExtension().equalsIgnoreCase (ext))
            return true;

    return false;
}

void PluginPresetManager::importPresetFiles (const juce::StringArray& files, int, int)
{
    const auto ext = processor.getPresetFileExtension();
    juce::File last;

    // Names and uids written by this drop: the index does not know them yet.
    std::set<juce::String> dropNames, dropUids;

    for (const auto& path : files)
    {
        // Only paths starting with '/' are imported.
        if (! path.startsWithChar ('/'))
            continue;

        const juce::File source (path);

        if (! source.getFileExtension().equalsIgnoreCase (ext))
            continue;

        juce::MemoryBlock bytes;

        if (PresetFile::readBytes (source, bytes) != PresetFile::ReadStatus::ok)
            continue;

        juce::XmlElement node ("preset" + juce::String (lastItemId));

        if (auto root = PresetFile::parse (bytes.getData(), bytes.getSize()))
            node = *root;

        auto name = node.hasAttribute (PresetKeys::presetName)
                        ? PresetFile::importedName (node.getStringAttribute (PresetKeys::presetName), droppedPresetName)
                        : droppedPresetName;

        // Names are unique against the index and this drop's earlier files, compared in lower
        // case, so two dropped files never share a name.
        name = PresetFile::makeUniqueName (name, [this, &dropNames] (const juce::String& n)
        {
            return isPresetNameUsed (n) || dropNames.count (n.toLowerCase()) > 0;
        });

        node.setAttribute (PresetKeys::presetName, name);

        const auto folder = getUserFolder();
        (void) folder.createDirectory();

        const auto target = PresetFile::uniqueChildFile (folder, filePrefixFor (name, droppedPresetName), ext);

        auto uid = node.getStringAttribute (PresetKeys::uid);
        PresetInfo existing;

        // A uid already in the index or written earlier in this drop is replaced by one made from
        // the target path.
        if (uid.isNotEmpty() && (findPresetByUid (uid, existing) || dropUids.count (uid) > 0))
        {
            uid = makePresetUid (target.getFullPathName());
            node.setAttribute (PresetKeys::uid, uid);
        }

        // Saved silently: an import shows no dialogs and skips any file it cannot write.
        if (savePresetFile (node, target, true))
        {
            last = target;
            dropNames.insert (name.toLowerCase());

            if (uid.isNotEmpty())
                dropUids.insert (uid);
        }
    }

    if (last.getFullPathName().isEmpty() || ! last.exists() || last.isDirectory())
        return;

    // Only after at least one file was written is the index rebuilt and the last written preset
    // selected through selectPreset.
    rescanPresets();

    PresetInfo info;

    if (findPresetByFile (last, info))
        selectPreset (info.itemId);
}

} // namespace cmn
