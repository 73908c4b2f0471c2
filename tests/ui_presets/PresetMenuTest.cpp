#include "PresetDialogFixture.h"

using namespace cmn;

// Runs alone (see CMakeLists.txt): an open menu closes itself as soon as a
// window of another process takes the keyboard focus.
// The real menu: choosing the current preset with changes opens the question;
// dismissing the menu changes nothing.
TEST_F (PresetDialogs, MenuChoiceGoesThroughSelectPreset)
{
    loadWithChanges (idA);
    auto& combo = host->combo;

    // The menu opens inside the editor (the host), as a window with one child per item.
    const auto menuWindow = [this]() -> juce::Component*
    {
        for (auto* c : host->getChildren())
            if (juce::String (typeid (*c).name()).contains ("MenuWindow") && c->isVisible() && c->getNumChildComponents() > 0)
                return c;
        return nullptr;
    };

    const auto openMenu = [&combo, &menuWindow]() -> juce::Component*
    {
        // An open menu closes itself when no component of the program has the focus.
        combo.grabKeyboardFocus();
        combo.showPopup();
        if (! pumpUntil ([&menuWindow] { return menuWindow() != nullptr; }))
            return nullptr;
        pump (400); // menus ignore clicks right after they open
        return menuWindow();
    };

    auto* window = openMenu();
    ASSERT_NE (window, nullptr);
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (pumpUntil ([&menuWindow] { return menuWindow() == nullptr; }));
    EXPECT_EQ (findDialog (*host), nullptr);
    EXPECT_EQ (processor->currentPresetUid, "{a}");
    EXPECT_EQ (processor->getNormalised ("mix"), 0.0f);

    // The menu's item components follow the menu's items: find A's and click it.
    window = openMenu();
    ASSERT_NE (window, nullptr);
    int index = 0, itemIndex = -1;
    for (juce::PopupMenu::MenuItemIterator it (combo.presetMenu); it.next(); ++index)
        if (it.getItem().itemID == idA)
            itemIndex = index;
    ASSERT_GE (itemIndex, 0);

    juce::Array<juce::Component*> items;
    for (auto* c : window->getChildren())
        if (c->isVisible() && c->getHeight() > 0)
            items.add (c);
    ASSERT_GT (items.size(), itemIndex);
    click (*items[itemIndex], 100);

    auto* q = openContent<PluginPresetManager::AskUserAboutSaveChanges> (*host, "Preset has changes");
    ASSERT_NE (q, nullptr);
    EXPECT_EQ (q->targetItemId, idA);
    click (q->cancelButton);
    ASSERT_TRUE (noDialog (*host));
}
