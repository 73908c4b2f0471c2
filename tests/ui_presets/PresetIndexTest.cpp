#include "PresetTestSupport.h"

#include "ui/editor/PluginEditor.h"
#include "ui/panels/PluginPanel.h"
#include "ui/presets/PresetFile.h"

#include <numeric>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace cmn;
using Info = PluginPresetManager::PresetInfo;

namespace
{
    const juce::String defaultUid { "{5A9E27B3-6C1D-4F02-8B7E-91D3C0A64F58}" };

    juce::StringPairArray named (const juce::String& name, const juce::String& uid = {}, bool user = false)
    {
        juce::StringPairArray a;
        a.set ("mix", "0.5");
        if (uid.isNotEmpty())
            a.set ("uid", uid);
        a.set ("preset_name", name);
        if (user)
            a.set ("is_user", "1");
        return a;
    }

    // The menu as text: items "name#id", sub-menus "[name: ...]", separators "|".
    juce::String describe (const juce::PopupMenu& menu)
    {
        juce::StringArray parts;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();

            if (item.isSeparator)
                parts.add ("|");
            else if (item.subMenu != nullptr)
                parts.add ("[" + item.text + ": " + describe (*item.subMenu) + "]");
            else
                parts.add (item.text + "#" + juce::String (item.itemID) + (item.isTicked ? "v" : ""));
        }

        return parts.joinIntoString (" ");
    }

    int countOf (const juce::String& text, const juce::String& part)
    {
        int n = 0;
        for (int i = text.indexOf (part); i >= 0; i = text.indexOf (i + 1, part))
            ++n;
        return n;
    }

    void collectIds (const juce::XmlElement& node, std::vector<int>& ids)
    {
        for (auto* c : node.getChildIterator())
        {
            if (c->hasAttribute ("itemId"))
                ids.push_back (c->getIntAttribute ("itemId"));
            else
                collectIds (*c, ids);
        }
    }
}

// A missing folder is created with its parents and the factory presets go in
// once; later rescans and managers leave them alone.
TEST_F (PresetFixture, FactoryPresetsInstalledOnce)
{
    ASSERT_FALSE (presetFolder().exists());
    makeManager();

    EXPECT_EQ (PluginPresetManager::getDefaultPresetFolder(), presetFolder());
    EXPECT_TRUE (presetFolder().isDirectory());
    EXPECT_EQ (processor->installCalls, 1);
    EXPECT_EQ (processor->installedInto, presetFolder());

    Info info;
    ASSERT_TRUE (manager->findPresetByFile (presetFolder().getChildFile ("Factory Lead.sp_preset"), info));
    EXPECT_EQ (info.name, "Factory Lead");
    EXPECT_FALSE (info.isUser);
    EXPECT_EQ (info.itemId, 2);

    presetFolder().getChildFile ("Factory Lead.sp_preset").deleteFile();
    manager->rescanPresets();
    manager.reset();
    manager = std::make_unique<PluginPresetManager> (*processor, &host->combo);
    EXPECT_EQ (processor->installCalls, 1);
    EXPECT_EQ (manager->getLastItemId(), 1);
    EXPECT_EQ (describe (host->combo.presetMenu), "default#1");
    EXPECT_EQ (host->combo.getSelectedId(), 1);
    EXPECT_EQ (host->combo.getText(), "default");
}

// Item ids follow the scan (depth first, no gaps); the menu follows the preset
// order: default, folders, presets by tag text (preset10 before preset2), "User" last.
TEST_F (PresetFixture, IndexOrderAndMenu)
{
    presetFolder().createDirectory();
    for (int i = 0; i < 12; ++i)
        writePreset (presetFolder().getChildFile ("p" + juce::String (i) + ".sp_preset"), named ("P" + juce::String (i)));

    writePreset (presetFolder().getChildFile ("Bass/b1.sp_preset"), named ("B1"));
    writePreset (presetFolder().getChildFile ("Bass/b2.sp_preset"), named ("B2"));
    presetFolder().getChildFile ("Empty").createDirectory();
    presetFolder().getChildFile ("notes.txt").replaceWithText ("not a preset");
    writePreset (presetFolder().getChildFile ("user/u1.SP_PRESET"), named ("U1", {}, true));

    makeManager();
    EXPECT_EQ (processor->installCalls, 0);
    EXPECT_EQ (manager->getLastItemId(), 16);

    std::vector<int> ids;
    collectIds (manager->getPresetIndex(), ids);
    std::sort (ids.begin(), ids.end());
    std::vector<int> expected (16);
    std::iota (expected.begin(), expected.end(), 1);
    EXPECT_EQ (ids, expected);

    // Each node is tagged by its item id; the two files of "Bass" were numbered together.
    const int b1 = itemIdOfFile (presetFolder().getChildFile ("Bass/b1.sp_preset"));
    const int b2 = itemIdOfFile (presetFolder().getChildFile ("Bass/b2.sp_preset"));
    EXPECT_EQ (std::abs (b1 - b2), 1);

    // Top level: default, the folders (Bass; Empty sorts among presets, as it has no children),
    // presets by tag text, user last.
    const auto& index = manager->getPresetIndex();
    juce::StringArray tags;
    for (auto* c : index.getChildIterator())
        tags.add (c->getTagName());

    EXPECT_EQ (tags[0], "preset1");
    EXPECT_EQ (tags[1], "Bass");
    EXPECT_EQ (tags[tags.size() - 1], "user");
    EXPECT_EQ (tags.size(), 1 + 1 + 1 + 12 + 1);

    juce::StringArray presetTags;
    for (const auto& t : tags)
        if (t.startsWith ("preset") && t != "preset1")
            presetTags.add (t);
    auto sorted = presetTags;
    sorted.sortNatural();
    EXPECT_NE (presetTags, sorted); // text order, not numeric order
    sorted.sort (true);
    EXPECT_EQ (presetTags, sorted);

    // Menu: "Bass" a sub-menu, no "Empty", a separator before the user presets.
    const auto menu = describe (host->combo.presetMenu);
    EXPECT_TRUE (menu.startsWith ("default#1 [Bass: B1#" + juce::String (b1) + " B2#" + juce::String (b2) + "]")
                 || menu.startsWith ("default#1 [Bass: B2#" + juce::String (b2) + " B1#" + juce::String (b1) + "]")) << menu;
    EXPECT_TRUE (menu.endsWith (" | U1#" + juce::String (itemIdOfFile (presetFolder().getChildFile ("user/u1.SP_PRESET")))))
        << menu;
    EXPECT_FALSE (menu.contains ("Empty"));

    // The combo box's own list is flat with a heading per non-empty folder.
    juce::StringArray headings;
    int items = 0;
    for (juce::PopupMenu::MenuItemIterator it (*host->combo.getRootMenu()); it.next();)
    {
        if (it.getItem().isSectionHeader)
            headings.add (it.getItem().text);
        else if (it.getItem().itemID > 0)
            ++items;
    }
    EXPECT_EQ (headings.joinIntoString (","), "Bass,user");
    EXPECT_EQ (items, 16);

    // Twelve files in one folder (tags preset2..preset13 when alone): by tag text.
    for (int i = 1; i <= manager->getLastItemId(); ++i)
    {
        Info info;
        ASSERT_TRUE (manager->findPresetByItemId (i, info)) << i;
        EXPECT_EQ (info.itemId, i);
    }
    Info none;
    EXPECT_FALSE (manager->findPresetByItemId (0, none));
    EXPECT_FALSE (manager->findPresetByItemId (17, none));
}

// Twelve files alone in the folder: tags preset2..preset13, listed by tag text.
TEST_F (PresetFixture, TwelveFilesByTagText)
{
    for (int i = 0; i < 12; ++i)
        writePreset (presetFolder().getChildFile ("p" + juce::String (i) + ".sp_preset"), named ("P"));

    makeManager();

    juce::StringArray ids;
    for (juce::PopupMenu::MenuItemIterator it (host->combo.presetMenu); it.next();)
        ids.add (juce::String (it.getItem().itemID));

    EXPECT_EQ (ids.joinIntoString (","), "1,10,11,12,13,2,3,4,5,6,7,8,9");
}

// Uids: missing ones come from the path, stable across rescans, new after a
// rename; duplicates and the default uid in a file give distinct uids in the
// index, without rewriting the files.
TEST_F (PresetFixture, UidsStableAndDistinct)
{
    const auto noUid = writePreset (presetFolder().getChildFile ("Sub/Plain.sp_preset"), named ("Plain"));
    const auto dupA = writePreset (presetFolder().getChildFile ("DupA.sp_preset"), named ("DupA", "{same}", true));
    const auto dupB = writePreset (presetFolder().getChildFile ("DupB.sp_preset"), named ("DupB", "{same}", true));
    const auto fake = writePreset (presetFolder().getChildFile ("Fake.sp_preset"), named ("Fake", defaultUid));
    const auto dupBText = readText (dupB);

    makeManager();

    EXPECT_EQ (uidOfFile (noUid), PluginPresetManager::makePresetUid (noUid.getFullPathName()));
    EXPECT_FALSE (readText (noUid).contains ("uid"));

    const auto a = uidOfFile (dupA), b = uidOfFile (dupB);
    EXPECT_NE (a, b);
    EXPECT_TRUE ((a == "{same}" && b == PluginPresetManager::makePresetUid (dupB.getFullPathName()))
                 || (b == "{same}" && a == PluginPresetManager::makePresetUid (dupA.getFullPathName())));
    EXPECT_EQ (uidOfFile (fake), PluginPresetManager::makePresetUid (fake.getFullPathName()));
    EXPECT_EQ (readText (dupB), dupBText);

    // Selecting, saving and deleting act on the file chosen.
    const int idB = itemIdOfFile (dupB);
    ASSERT_TRUE (manager->loadPreset (idB));
    EXPECT_EQ (processor->currentPresetUid, b);
    processor->setNormalised ("mix", 0.25f);
    const auto dupAText = readText (dupA);
    ASSERT_TRUE (manager->saveCurrentPreset());
    EXPECT_EQ (readText (dupA), dupAText);
    EXPECT_TRUE (readText (dupB).contains ("mix=\"0.25\""));

    manager->deletePreset (b);
    EXPECT_FALSE (dupB.exists());
    EXPECT_TRUE (dupA.exists());

    // Stable across rescans; a new path gives a new uid.
    const auto before = uidOfFile (noUid);
    manager->rescanPresets();
    EXPECT_EQ (uidOfFile (noUid), before);
    const auto moved = noUid.getSiblingFile ("Renamed.sp_preset");
    ASSERT_TRUE (noUid.moveFileTo (moved));
    manager->rescanPresets();
    EXPECT_EQ (uidOfFile (moved), PluginPresetManager::makePresetUid (moved.getFullPathName()));
    EXPECT_NE (uidOfFile (moved), before);
}

// Malformed files are indexed (not XML, too deep, odd values) or skipped (too
// big, unreadable, FIFOs, links to folders); loading clamps the values.
TEST_F (PresetFixture, MalformedFilesAndOddEntries)
{
    const auto folder = presetFolder();
    folder.createDirectory();

    struct Case { const char* file; std::string bytes; bool indexed; const char* shownAs; };
    const std::vector<Case> cases {
        { "text.sp_preset", "no xml here", true, "(Unnamed preset)" },
        { "deep.sp_preset", std::string (100000, '<'), true, "(Unnamed preset)" },
        { "nest.sp_preset", [] { std::string s; for (int i = 0; i < 5000; ++i) s += "<a>"; return s; }(), true, "(Unnamed preset)" },
        { "values.sp_preset", "<Halvern in_level=\"5\" out_level=\"-3\" mix=\"nan\" pan=\"inf\" zzz=\"1\" preset_name=\"Odd\"/>", true, "Odd" },
        { "huge.sp_preset", "<Halvern preset_name=\"Huge\" x=\"" + std::string (2 * 1024 * 1024, 'a') + "\"/>", false, "" },
    };

    for (const auto& c : cases)
        folder.getChildFile (c.file).replaceWithData (c.bytes.data(), c.bytes.size());

    ASSERT_EQ (::mkfifo (folder.getChildFile ("fifo.sp_preset").getFullPathName().toRawUTF8(), 0644), 0);
    const auto locked = writePreset (folder.getChildFile ("Locked.sp_preset"), named ("Locked"));
    ::chmod (locked.getFullPathName().toRawUTF8(), 0);

    // Two link loops: the scan must not follow either.
    folder.getChildFile ("Loop").createDirectory();
    ASSERT_EQ (::symlink ("..", folder.getChildFile ("Loop/up").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (".", folder.getChildFile ("Loop/self").getFullPathName().toRawUTF8()), 0);
    writePreset (folder.getChildFile ("Loop/inside.sp_preset"), named ("Inside"));

    {
        ScopedFilePermissions asUser;
        makeManager();
    }

    for (const auto& c : cases)
    {
        Info info;
        EXPECT_EQ (manager->findPresetByFile (folder.getChildFile (c.file), info), c.indexed) << c.file;
    }

    Info info;
    EXPECT_FALSE (manager->findPresetByFile (locked, info));
    EXPECT_EQ (manager->getLastItemId(), 1 + 4 + 1); // default, four indexed cases, "Inside"

    const auto menu = describe (host->combo.presetMenu);
    EXPECT_EQ (countOf (menu, "(Unnamed preset)"), 3) << menu;
    EXPECT_EQ (countOf (menu, "Inside"), 1) << menu;

    // Loading the odd one clamps the levels and keeps mix and pan where they were.
    processor->setNormalised ("mix", 0.25f);
    processor->setNormalised ("pan", 0.75f);
    ASSERT_TRUE (manager->loadPreset (itemIdOfFile (folder.getChildFile ("values.sp_preset"))));
    EXPECT_EQ (processor->getNormalised ("in_level"), 1.0f);
    EXPECT_EQ (processor->getNormalised ("out_level"), 0.0f);
    EXPECT_EQ (processor->getNormalised ("mix"), 0.25f);
    EXPECT_EQ (processor->getNormalised ("pan"), 0.75f);

    // A file that did not parse loads no value but becomes current.
    const int textId = itemIdOfFile (folder.getChildFile ("text.sp_preset"));
    ASSERT_TRUE (manager->loadPreset (textId));
    EXPECT_EQ (processor->getNormalised ("in_level"), 1.0f);
    EXPECT_EQ (processor->currentPresetUid, uidOfFile (folder.getChildFile ("text.sp_preset")));
}

// A rescan reads a preset nested deeper than the limit as a file that does not
// parse, however the levels are hidden; one at the limit keeps its name.
TEST_F (PresetFixture, TooDeeplyNestedPresetsAreIndexedUnread)
{
    const auto folder = presetFolder();
    folder.createDirectory();

    const auto& tricks = nestingTricks();
    const int depths[] { PresetFile::maxElementDepth, PresetFile::maxElementDepth + 1 };
    const auto fileOf = [&] (size_t trick, int levels)
    {
        return folder.getChildFile ("trick" + juce::String ((int) trick) + "_" + juce::String (levels) + ".sp_preset");
    };

    for (size_t i = 0; i < tricks.size(); ++i)
        for (const int levels : depths)
        {
            const auto text = tricks[i].document (levels);
            fileOf (i, levels).replaceWithData (text.data(), text.size());
        }

    makeManager();

    for (size_t i = 0; i < tricks.size(); ++i)
        for (const int levels : depths)
        {
            Info info;
            ASSERT_TRUE (manager->findPresetByFile (fileOf (i, levels), info)) << tricks[i].name;
            EXPECT_EQ (info.name, levels <= PresetFile::maxElementDepth ? "q" : "") << tricks[i].name << ", " << levels << " levels";
        }
}

// Saving over the current preset keeps uid and file; the bytes are those of
// createPresetXml in the default text format; a preset saved is a preset loaded.
TEST_F (PresetFixture, SaveCurrentAndLoadBack)
{
    // A complete preset: every parameter, mix at 0.5.
    std::unique_ptr<juce::XmlElement> mine (PluginPresetManager::createPresetXml (*processor, "{mine}", "Mine"));
    mine->setAttribute ("mix", 0.5);
    mine->setAttribute ("is_user", "1");
    const auto file = userFolder().getChildFile ("Mine.sp_preset");
    userFolder().createDirectory();
    ASSERT_TRUE (mine->writeTo (file));
    makeManager();

    const int id = itemIdOfFile (file);
    ASSERT_TRUE (manager->loadPreset (id));
    EXPECT_EQ (processor->getNormalised ("mix"), 0.5f);
    pump();
    EXPECT_EQ (host->combo.getSelectedId(), id);
    EXPECT_FALSE (host->combo.hasChanges);

    processor->setNormalised ("semitones", 0.75f);
    processor->setNormalised ("bypass", 1.0f);
    pump();
    EXPECT_TRUE (host->combo.hasChanges);

    ASSERT_TRUE (manager->saveCurrentPreset());
    pump();
    EXPECT_FALSE (host->combo.hasChanges);

    std::unique_ptr<juce::XmlElement> expected (PluginPresetManager::createPresetXml (*processor, "{mine}", "Mine"));
    expected->setAttribute ("is_user", "1");
    EXPECT_EQ (readText (file), expected->toString());

    // Attribute order: the ten parameters, uid, preset_name, is_user.
    juce::StringArray names;
    for (int i = 0; i < expected->getNumAttributes(); ++i)
        names.add (expected->getAttributeName (i));
    EXPECT_EQ (names.joinIntoString (","),
               "in_level,bypass,out_level,semitones,cents,bass,mid,treble,pan,mix,uid,preset_name,is_user");
    EXPECT_TRUE (readText (file).startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Halvern "));

    // Away and back: the saved values return.
    ASSERT_TRUE (manager->loadPreset (1));
    EXPECT_EQ (processor->getNormalised ("semitones"), 0.5f);
    EXPECT_EQ (processor->currentPresetUid, defaultUid);
    manager->rescanPresets();
    ASSERT_TRUE (manager->loadPreset (itemIdOfFile (file)));
    EXPECT_EQ (processor->getNormalised ("semitones"), 0.75f);
    EXPECT_EQ (processor->getNormalised ("bypass"), 1.0f);
    EXPECT_EQ (processor->currentPresetUid, "{mine}");

    // Moving a value back to the stored one clears the mark again.
    processor->setNormalised ("mix", 0.0f);
    pump();
    EXPECT_TRUE (host->combo.hasChanges);
    processor->setNormalised ("mix", 0.5f);
    pump();
    EXPECT_FALSE (host->combo.hasChanges);
}

// Saving over the current preset is atomic: a failed write shows "Write
// error!", keeps the old file whole and leaves no temporary file.
TEST_F (PresetFixture, FailedSaveKeepsOldFile)
{
    const auto file = writePreset (userFolder().getChildFile ("Keep.sp_preset"), named ("Keep", "{keep}", true));
    const auto original = readText (file);
    makeManager();
    ASSERT_TRUE (manager->loadPreset (itemIdOfFile (file)));
    processor->setNormalised ("mix", 0.875f);

    {
        ScopedFilePermissions asUser;
        ASSERT_EQ (::chmod (userFolder().getFullPathName().toRawUTF8(), 0555), 0);

        MessageBoxAnswerer answer ("OK");
        EXPECT_FALSE (manager->saveCurrentPreset());
        EXPECT_EQ (answer.titles, juce::StringArray ("Write error!"));

        ::chmod (userFolder().getFullPathName().toRawUTF8(), 0755);
    }

    EXPECT_EQ (readText (file), original);
    EXPECT_EQ (userFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    pump();
    EXPECT_TRUE (host->combo.hasChanges);
}

// Save as: sub-folders below "User", unique file names, names that cannot
// leave the folder; the new preset becomes current and is selected.
TEST_F (PresetFixture, SaveAsPaths)
{
    makeManager();

    struct Case { const char* typed; const char* file; const char* name; };
    const Case cases[] {
        { "Live/Bass Boost", "Live/Bass Boost.sp_preset", "Bass Boost" },
        { "Live/Bass Boost", "Live/Bass Boost(2).sp_preset", "Bass Boost" },
        { "../../../../escape", "escape.sp_preset", "escape" },
        { "/etc/cron.d/x", "etc/cron.d/x.sp_preset", "x" },
        { "", "My Preset.sp_preset", "My Preset" },
        { "Bass: Boost?", "Bass Boost.sp_preset", "Bass: Boost?" },
        { "~", "~.sp_preset", "~" },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (manager->saveAs (c.typed)) << c.typed;
        const auto file = juce::File (userFolder().getFullPathName() + "/" + c.file);
        ASSERT_TRUE (file.existsAsFile()) << c.typed;

        auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("preset_name"), c.name);
        EXPECT_EQ (xml->getStringAttribute ("is_user"), "1");
        EXPECT_EQ (xml->getStringAttribute ("uid"), PluginPresetManager::makePresetUid (file.getFullPathName()));
        EXPECT_EQ (processor->currentPresetUid, xml->getStringAttribute ("uid"));
        pump();
        EXPECT_EQ (host->combo.getSelectedId(), itemIdOfFile (file));
        EXPECT_FALSE (host->combo.hasChanges);
    }

    // Nothing was written outside "User" (besides the factory preset).
    for (const auto& e : juce::RangedDirectoryIterator (home, true, "*", juce::File::findFiles))
        EXPECT_TRUE (e.getFile().isAChildOf (userFolder()) || e.getFile().getFileName() == "Factory Lead.sp_preset")
            << e.getFile().getFullPathName();

    const auto menu = describe (host->combo.presetMenu);
    EXPECT_TRUE (menu.contains ("| [etc: [cron.d: x#")) << menu;
    EXPECT_TRUE (menu.contains ("[Live: Bass Boost#")) << menu;
}

// Deleting: only user presets; the neighbour by item id is loaded; the folder is rescanned.
TEST_F (PresetFixture, DeleteLoadsNeighbour)
{
    const auto a = writePreset (userFolder().getChildFile ("A.sp_preset"), named ("A", "{a}", true));
    const auto f = writePreset (presetFolder().getChildFile ("F.sp_preset"), named ("F", "{f}"));
    makeManager();

    manager->deletePreset ("{f}");
    EXPECT_TRUE (f.exists());
    manager->deletePreset ("{unknown}");

    ASSERT_TRUE (manager->loadPreset (itemIdOfFile (a)));
    processor->setNormalised ("mix", 0.0f);
    const int idA = itemIdOfFile (a);
    const int last = manager->getLastItemId();
    EXPECT_EQ (last, 3);

    // The neighbour by item id (here F either way) is loaded without a question.
    Info neighbour;
    ASSERT_TRUE (manager->findPresetByItemId (idA < last ? idA + 1 : idA - 1, neighbour));
    EXPECT_EQ (neighbour.uid, "{f}");

    manager->deletePreset ("{a}");
    EXPECT_FALSE (a.exists());
    EXPECT_EQ (manager->getLastItemId(), last - 1);

    Info current;
    ASSERT_TRUE (manager->findPresetByUid (processor->currentPresetUid, current));
    EXPECT_EQ (current.uid, "{f}");
    EXPECT_EQ (processor->getNormalised ("mix"), 0.5f);
    pump();
    EXPECT_EQ (host->combo.getSelectedId(), current.itemId);
    EXPECT_EQ (findDialog (*host), nullptr);
}

// Import: names are names only and unique within the drop and against the
// index, uids that clash get new ones, only regular files come in, the last
// file written is selected.
TEST_F (PresetFixture, ImportDroppedFiles)
{
    writePreset (userFolder().getChildFile ("Lead.sp_preset"), named ("Lead", "{lead}", true));
    makeManager();

    const auto drop = root.getChildFile ("drop");
    drop.createDirectory();
    const auto lead = writePreset (drop.getChildFile ("lead.sp_preset"), named ("Lead", "{lead}"));
    const auto padA = writePreset (drop.getChildFile ("a.SP_PRESET"), named ("Pad", "{pad}"));
    const auto padB = writePreset (drop.getChildFile ("b.sp_preset"), named ("pad", "{pad}"));
    const auto evil = writePreset (drop.getChildFile ("evil.sp_preset"), named ("../../../../evil"));
    const auto empty = writePreset (drop.getChildFile ("empty.sp_preset"), named (""));
    juce::StringPairArray noName;
    noName.set ("mix", "0.25");
    const auto anon = writePreset (drop.getChildFile ("anon.sp_preset"), noName, "Other");
    drop.getChildFile ("junk.sp_preset").replaceWithText ("not xml");
    drop.getChildFile ("dir.sp_preset").createDirectory();
    ::mkfifo (drop.getChildFile ("fifo.sp_preset").getFullPathName().toRawUTF8(), 0644);
    drop.getChildFile ("big.sp_preset").replaceWithText (juce::String::repeatedString ("a", 2 * 1024 * 1024));
    drop.getChildFile ("readme.txt").replaceWithText ("<Halvern/>");

    juce::StringArray files;
    for (auto* n : { "lead.sp_preset", "a.SP_PRESET", "b.sp_preset", "evil.sp_preset", "dir.sp_preset",
                     "fifo.sp_preset", "big.sp_preset", "readme.txt", "junk.sp_preset", "empty.sp_preset", "anon.sp_preset" })
        files.add (drop.getChildFile (n).getFullPathName());
    files.add ("relative.sp_preset");

    EXPECT_TRUE (PluginPresetManager::containsPresetFiles (*processor, files));
    EXPECT_FALSE (PluginPresetManager::containsPresetFiles (*processor, { drop.getChildFile ("readme.txt").getFullPathName() }));

    manager->importPresetFiles (files, 10, 10);

    juce::StringArray written;
    for (const auto& e : juce::RangedDirectoryIterator (home, true, "*", juce::File::findFiles))
        written.add (e.getFile().getRelativePathFrom (userFolder()));
    written.sort (true);
    EXPECT_EQ (written.joinIntoString (","),
               "dropped_preset(1).sp_preset,dropped_preset.sp_preset,evil.sp_preset,Lead(1).sp_preset,Lead.sp_preset,"
               "My Preset.sp_preset,pad(1).sp_preset,Pad.sp_preset");

    struct Expect { const char* file; const char* name; juce::String uid; };
    const Expect expectations[] {
        { "Lead(1).sp_preset", "Lead(1)", PluginPresetManager::makePresetUid (userFolder().getChildFile ("Lead(1).sp_preset").getFullPathName()) },
        { "Pad.sp_preset", "Pad", "{pad}" },
        { "pad(1).sp_preset", "pad(1)", PluginPresetManager::makePresetUid (userFolder().getChildFile ("pad(1).sp_preset").getFullPathName()) },
        { "evil.sp_preset", "evil", {} },
        { "My Preset.sp_preset", "My Preset", {} },
        { "dropped_preset.sp_preset", "dropped_preset", {} },
        { "dropped_preset(1).sp_preset", "dropped_preset(1)", {} },
    };

    for (const auto& e : expectations)
    {
        auto xml = juce::parseXML (userFolder().getChildFile (e.file));
        ASSERT_NE (xml, nullptr) << e.file;
        EXPECT_EQ (xml->getStringAttribute ("preset_name"), e.name) << e.file;
        if (e.uid.isNotEmpty())
        {
            EXPECT_EQ (xml->getStringAttribute ("uid"), e.uid) << e.file;
        }
    }

    // The copy keeps the dropped root tag; the anonymous one was the last written and is selected.
    EXPECT_EQ (juce::parseXML (userFolder().getChildFile ("dropped_preset(1).sp_preset"))->getTagName(), "Other");
    pump();
    EXPECT_EQ (host->combo.getSelectedId(), itemIdOfFile (userFolder().getChildFile ("dropped_preset(1).sp_preset")));
    EXPECT_EQ (processor->getNormalised ("mix"), 0.25f);

    // The same file again: Lead(2).
    manager->importPresetFiles ({ lead.getFullPathName() }, 0, 0);
    EXPECT_TRUE (userFolder().getChildFile ("Lead(2).sp_preset").existsAsFile());
    juce::ignoreUnused (padA, padB, evil, anon, empty);
}

// The editor base owns a preset manager: it accepts drags that hold preset
// files, imports dropped ones and resets to the default preset.
TEST_F (PresetFixture, EditorAcceptsAndImportsDroppedPresets)
{
    struct WiredEditor : cmn::PluginEditor
    {
        using cmn::PluginEditor::PluginEditor;
        cmn::PluginControlPanel* createControlPanel() override { return nullptr; }
    };

    const auto drop = root.getChildFile ("drop");
    const auto lead = writePreset (drop.getChildFile ("lead.sp_preset"), named ("Lead", "{lead}"));
    const auto text = drop.getChildFile ("notes.txt");
    text.replaceWithText ("x");

    WiredEditor editor (*processor);
    ASSERT_NE (editor.presetManager, nullptr);
    EXPECT_EQ (editor.presetManager->getPresetFolder(), presetFolder());
    EXPECT_TRUE (presetFolder().isDirectory());

    EXPECT_TRUE (editor.isInterestedInFileDrag ({ text.getFullPathName(), lead.getFullPathName() }));
    EXPECT_FALSE (editor.isInterestedInFileDrag ({ text.getFullPathName() }));

    // The import selects the new preset in the toolbar's combo box, which loads it.
    editor.filesDropped ({ lead.getFullPathName(), text.getFullPathName() }, 5, 5);
    EXPECT_TRUE (userFolder().getChildFile ("Lead.sp_preset").existsAsFile());
    ASSERT_TRUE (pumpUntil ([this] { return processor->currentPresetUid == "{lead}"; }));
    EXPECT_EQ (processor->getNormalised ("mix"), 0.5f);

    editor.resetToDefaults();
    ASSERT_TRUE (pumpUntil ([this] { return processor->currentPresetUid == defaultUid; }));
    EXPECT_EQ (processor->getNormalised ("mix"), 1.0f);
}

// Switching the A/B states selects the preset whose uid the other state
// carries, without loading it.
TEST_F (PresetFixture, SwitchingABStatesSelectsWithoutLoading)
{
    const auto a = writePreset (userFolder().getChildFile ("A.sp_preset"), named ("A", "{a}", true));
    makeManager();
    const int idA = itemIdOfFile (a);

    ASSERT_TRUE (manager->loadPreset (idA));
    processor->setNormalised ("pan", 0.75f);
    pump();
    EXPECT_EQ (host->combo.getSelectedId(), idA);

    ASSERT_TRUE (processor->switchABStates (true));
    pump();
    EXPECT_EQ (processor->currentPresetUid, defaultUid);
    EXPECT_EQ (host->combo.getSelectedId(), 1);
    EXPECT_EQ (host->combo.getText(), "default");

    ASSERT_TRUE (processor->switchABStates (false));
    pump();
    EXPECT_EQ (processor->currentPresetUid, "{a}");
    EXPECT_EQ (host->combo.getSelectedId(), idA);
    EXPECT_EQ (processor->getNormalised ("pan"), 0.75f); // the A state's live values, not the file's
    EXPECT_TRUE (host->combo.hasChanges);
}
