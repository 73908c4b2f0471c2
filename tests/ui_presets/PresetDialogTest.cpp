#include "PresetDialogFixture.h"

#include "ui/PluginLookAndFeel.h"

#include <sys/stat.h>

using namespace cmn;
using Info = PluginPresetManager::PresetInfo;

// "Preset has changes": its text, size and buttons; "Cancel" keeps everything,
// "No" discards the changes, "Yes" saves over the user preset and loads the other.
TEST_F (PresetDialogs, UnsavedChangesThreeAnswers)
{
    const auto originalA = readText (fileA);

    // Without changes the choice loads at once.
    manager->selectPreset (idA);
    ASSERT_TRUE (pumpUntil ([this] { return processor->currentPresetUid == "{a}"; }));
    EXPECT_EQ (findDialog (*host), nullptr);

    // Cancel.
    loadWithChanges (idA);
    manager->selectPreset (idB);
    auto* q = openContent<PluginPresetManager::AskUserAboutSaveChanges> (*host, "Preset has changes");
    ASSERT_NE (q, nullptr);
    EXPECT_EQ (q->getText(), "Do you want to save changes?");
    EXPECT_EQ (q->getBounds().getWidth(), 600);
    EXPECT_EQ (q->getBounds().getHeight(), 180);
    EXPECT_EQ (q->yesButton.getBounds(), juce::Rectangle<int> (86, 146, 114, 24));
    EXPECT_EQ (q->noButton.getBounds(), juce::Rectangle<int> (238, 146, 114, 24));
    EXPECT_EQ (q->cancelButton.getBounds(), juce::Rectangle<int> (390, 146, 114, 24));
    EXPECT_EQ (processor->currentPresetUid, "{a}"); // nothing loaded before the answer

    click (q->cancelButton);
    ASSERT_TRUE (noDialog (*host));
    pump();
    EXPECT_EQ (processor->currentPresetUid, "{a}");
    EXPECT_EQ (processor->getNormalised ("mix"), 0.0f);
    EXPECT_EQ (host->combo.getSelectedId(), idA);
    EXPECT_TRUE (host->combo.hasChanges);

    // No: the other preset is loaded, the changes are gone, the file is untouched.
    manager->selectPreset (idB);
    q = openContent<PluginPresetManager::AskUserAboutSaveChanges> (*host, "Preset has changes");
    ASSERT_NE (q, nullptr);
    click (q->noButton);
    ASSERT_TRUE (pumpUntil ([this] { return processor->currentPresetUid == "{b}"; }));
    EXPECT_EQ (processor->getNormalised ("mix"), 0.25f);
    EXPECT_EQ (readText (fileA), originalA);

    // No on the current preset itself reloads it.
    loadWithChanges (idA);
    manager->selectPreset (idA);
    q = openContent<PluginPresetManager::AskUserAboutSaveChanges> (*host, "Preset has changes");
    ASSERT_NE (q, nullptr);
    click (q->noButton);
    ASSERT_TRUE (pumpUntil ([this] { return processor->getNormalised ("mix") == 0.5f; }));
    EXPECT_EQ (processor->currentPresetUid, "{a}");

    // Yes: A is overwritten with the live values, then B is loaded.
    loadWithChanges (idA);
    manager->selectPreset (idB);
    q = openContent<PluginPresetManager::AskUserAboutSaveChanges> (*host, "Preset has changes");
    ASSERT_NE (q, nullptr);
    click (q->yesButton);
    ASSERT_TRUE (pumpUntil ([this] { return processor->currentPresetUid == "{b}"; }));
    EXPECT_EQ (processor->getNormalised ("mix"), 0.25f);
    auto savedA = juce::parseXML (fileA);
    ASSERT_NE (savedA, nullptr);
    EXPECT_EQ (savedA->getDoubleAttribute ("mix"), 0.0);
    EXPECT_EQ (savedA->getStringAttribute ("uid"), "{a}");
    EXPECT_EQ (userFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

// A failed save on the path from the question shows "Write error!" and does
// not load the other preset: the unsaved values stay.
TEST_F (PresetDialogs, FailedSaveDoesNotLoadOtherPreset)
{
    const auto originalA = readText (fileA);
    loadWithChanges (idA);

    ScopedFilePermissions asUser;
    ASSERT_EQ (::chmod (userFolder().getFullPathName().toRawUTF8(), 0555), 0);

    manager->selectPreset (idB);
    auto* q = openContent<PluginPresetManager::AskUserAboutSaveChanges> (*host, "Preset has changes");
    ASSERT_NE (q, nullptr);

    MessageBoxAnswerer answer ("OK");
    click (q->yesButton);
    ASSERT_TRUE (pumpUntil ([&answer] { return answer.titles.size() > 0; }));
    pump (200);
    ::chmod (userFolder().getFullPathName().toRawUTF8(), 0755);

    EXPECT_EQ (answer.titles, juce::StringArray ("Write error!"));
    EXPECT_EQ (processor->currentPresetUid, "{a}");
    EXPECT_EQ (processor->getNormalised ("mix"), 0.0f);
    EXPECT_EQ (host->combo.getSelectedId(), idA);
    EXPECT_EQ (readText (fileA), originalA);
}

// "Yes" on the default preset asks for a name ("default(1)"), saves it below
// "User" and then loads the chosen preset, found again by uid; the name
// dialog's layout and texts.
TEST_F (PresetDialogs, SaveAsFromDefault)
{
    loadWithChanges (1);
    manager->selectPreset (idB);

    auto* q = openContent<PluginPresetManager::AskUserAboutSaveChanges> (*host, "Preset has changes");
    ASSERT_NE (q, nullptr);
    EXPECT_EQ (q->getText(), "Do you want to save changes as a new preset?");
    click (q->yesButton);

    ASSERT_TRUE (pumpUntil ([this] {
        auto* d = findDialog (*host);
        return d != nullptr && d->getName() == "Save Preset As";
    }));
    auto* n = dynamic_cast<PluginPresetManager::AskUserAboutPresetName*> (findDialog (*host)->getContent());
    ASSERT_NE (n, nullptr);
    EXPECT_EQ (n->getWidth(), 400);
    EXPECT_EQ (n->getHeight(), 180);
    EXPECT_EQ (n->label.getText(), "Enter name of the preset:");
    EXPECT_EQ (n->nameField.getText(), "default(1)");

    if (PluginLookAndFeel::getInstance()->regularFont.getHeight() == 16.0f)
    {
        EXPECT_EQ (n->label.getBounds(), juce::Rectangle<int> (10, 30, 380, 27));
        EXPECT_EQ (n->nameField.getBounds(), juce::Rectangle<int> (10, 70, 380, 27));
    }
    EXPECT_EQ (n->okButton.getBounds(), juce::Rectangle<int> (86, 146, 114, 24));
    EXPECT_EQ (n->cancelButton.getBounds(), juce::Rectangle<int> (238, 146, 114, 24));

    click (n->okButton);
    const auto saved = userFolder().getChildFile ("default(1).sp_preset");
    ASSERT_TRUE (pumpUntil ([this] { return processor->currentPresetUid == "{b}"; }));
    ASSERT_TRUE (saved.existsAsFile());

    auto xml = juce::parseXML (saved);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("preset_name"), "default(1)");
    EXPECT_EQ (xml->getDoubleAttribute ("mix"), 0.0);
    EXPECT_EQ (xml->getStringAttribute ("uid"), PluginPresetManager::makePresetUid (saved.getFullPathName()));
    EXPECT_EQ (processor->getNormalised ("mix"), 0.25f);
    pump();
    EXPECT_EQ (host->combo.getSelectedId(), itemIdOfFile (fileB));

    // The next proposal for the default preset is default(2); Cancel saves nothing.
    ASSERT_TRUE (manager->loadPreset (1));
    manager->showSavePresetAsDialog (nullptr);
    ASSERT_TRUE (pumpUntil ([this] { return findDialog (*host) != nullptr; }));
    n = dynamic_cast<PluginPresetManager::AskUserAboutPresetName*> (findDialog (*host)->getContent());
    ASSERT_NE (n, nullptr);
    EXPECT_EQ (n->nameField.getText(), "default(2)");
    click (n->cancelButton);
    ASSERT_TRUE (noDialog (*host));
    pump();
    EXPECT_EQ (userFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);
}

// "Delete Preset": text and layout; "Cancel" keeps the file, "Ok" deletes it,
// loads the neighbour and rescans.
TEST_F (PresetDialogs, DeleteThroughDialog)
{
    ASSERT_TRUE (manager->loadPreset (idA));
    const int last = manager->getLastItemId();

    manager->showDeleteDialog();
    auto* d = openContent<PluginPresetManager::AskUserAboutDelete> (*host, "Delete Preset");
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->getText(), "Do you want to delete preset 'A'?");
    EXPECT_EQ (d->getWidth(), 500);
    EXPECT_EQ (d->getHeight(), 180);
    EXPECT_EQ (d->okButton.getBounds(), juce::Rectangle<int> (96, 146, 129, 24));
    EXPECT_EQ (d->cancelButton.getBounds(), juce::Rectangle<int> (268, 146, 129, 24));

    click (d->cancelButton);
    ASSERT_TRUE (noDialog (*host));
    pump();
    EXPECT_TRUE (fileA.exists());

    manager->showDeleteDialog();
    d = openContent<PluginPresetManager::AskUserAboutDelete> (*host, "Delete Preset");
    ASSERT_NE (d, nullptr);
    click (d->okButton);
    ASSERT_TRUE (pumpUntil ([this] { return ! fileA.exists(); }));
    EXPECT_EQ (manager->getLastItemId(), last - 1);
    EXPECT_EQ (processor->currentPresetUid, "{b}");
    pump();
    EXPECT_EQ (host->combo.getSelectedId(), itemIdOfFile (fileB));
}

// The combo box draws "*" only with changes and dims its arrow when disabled;
// the menu ticks the sub-menu holding the current preset and the preset in it.
TEST_F (PresetDialogs, ComboDrawingAndMenuTicks)
{
    auto& combo = host->combo;
    const auto accent = PluginLookAndFeel::getInstance()->accentColour;

    const auto countNear = [] (const juce::Image& img, juce::Rectangle<int> area, juce::Colour c)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = img.getPixelAt (x, y);
                if (std::abs (p.getRed() - c.getRed()) < 40 && std::abs (p.getGreen() - c.getGreen()) < 40
                    && std::abs (p.getBlue() - c.getBlue()) < 40)
                    ++n;
            }
        return n;
    };

    ASSERT_TRUE (manager->loadPreset (idA));
    pump();
    ASSERT_FALSE (combo.hasChanges);
    const auto clean = combo.createComponentSnapshot (combo.getLocalBounds());
    EXPECT_EQ (countNear (clean, { 0, 0, 20, combo.getHeight() }, accent), 0);

    processor->setNormalised ("mix", 0.0f);
    ASSERT_TRUE (pumpUntil ([&combo] { return combo.hasChanges; }));
    const auto marked = combo.createComponentSnapshot (combo.getLocalBounds());
    EXPECT_GT (countNear (marked, { 0, 0, 20, combo.getHeight() }, accent), 5);

    // Arrow around (w - 20, h / 2): bright when enabled, dim when disabled.
    const juce::Rectangle<int> arrow (combo.getWidth() - 28, combo.getHeight() / 2 - 4, 16, 9);
    const auto text = PluginLookAndFeel::getInstance()->textColour;
    EXPECT_GT (countNear (marked, arrow, text), 3);
    combo.setEnabled (false);
    const auto disabled = combo.createComponentSnapshot (combo.getLocalBounds());
    EXPECT_EQ (countNear (disabled, arrow, text), 0);
    combo.setEnabled (true);

    // Ticks: a folder holding the selected id is ticked, and the item inside.
    const auto sub = writeFull (presetFolder().getChildFile ("Keys/K.sp_preset"), "{k}", "K", 0.75, false);
    manager->rescanPresets();
    const int idK = itemIdOfFile (sub);
    juce::PopupMenu menu = combo.presetMenu;
    PluginPresetCombo::tickPresetMenu (menu, idK);

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        EXPECT_EQ (item.isTicked, item.text == "Keys") << item.text;

        if (item.subMenu != nullptr)
        {
            for (juce::PopupMenu::MenuItemIterator inner (*item.subMenu); inner.next();)
                EXPECT_EQ (inner.getItem().isTicked, inner.getItem().itemID == idK);
        }
    }
}
