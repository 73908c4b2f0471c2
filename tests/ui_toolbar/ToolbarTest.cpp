// The editor's toolbar: its layout, the input-muted button's look, and the
// button states and clicks driven by real actions (parameter edits recorded in
// the undo history, A/B switches and copies, preset changes), with clicks sent
// as mouse events through the window's peer. Presets live in a temporary HOME.

#include "tests/common/MouseEvents.h"
#include "tests/gpu/GlTestSupport.h"
#include "tests/ui_frame/TestEditor.h"
#include "tests/ui_toolbar/ToolbarTestSupport.h"

#include "ui/PluginLookAndFeel.h"
#include "ui/dialogs/FullClientDialog.h"
#include "ui/editor/StandaloneHost.h"
#include "ui/images/ImageHelpers.h"
#include "ui/panels/PluginSidePanel.h"
#include "ui/presets/PluginPresetCombo.h"
#include "ui/presets/PluginPresetManager.h"
#include "ui/toolbar/PluginToolbar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using uitest::Mouse;
using Toolbar = cmn::PluginToolbar;

using uitest::findDialog;
using uitest::pump;

// A drawable drawn into 32 x 32 pixels (transparent when there is none),
// without the placement its button gave it when it was shown.
juce::Image drawn (const juce::Drawable* d)
{
    // A cleared 32 × 32 software ARGB image: with no drawable the result stays fully transparent.
    juce::Image image (juce::Image::ARGB, 32, 32, true, juce::SoftwareImageType());
    if (d != nullptr)
    {
        // A copy is drawn so the button's own drawable keeps its transform. Clearing the copy's
        // transform drops the placement the button gave it, so only the shape is compared.
        auto copy = d->createCopy();
        copy->setTransform ({});
        juce::Graphics g (image);
        copy->drawWithin (g, { 0.0f, 0.0f, 32.0f, 32.0f }, juce::RectanglePlacement::centred, 1.0f);
    }
    return image;
}

// Walks a's size only, so both images must be the same size; every caller passes 32 × 32 images
// from drawn.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

class ToolbarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "needs an X display (tools/dev test starts one)";
    }

    // Dialogs are cancelled before the window is destroyed. The second pump lets messages posted
    // during destruction run before the next test.
    void TearDown() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pump (20);
        window.reset();
        pump (10);
    }

    // Preset files first (the manager scans them when the editor opens).
    void openEditor()
    {
        // Preset files written before this call are found by the manager's scan; files written
        // after it are not.
        window = std::make_unique<uitest::EditorWindow> (processor);
        pump (50);
        ASSERT_NE (toolbar(), nullptr);
        ASSERT_NE (manager(), nullptr);
    }

    uitest::TestEditor& editor() { return *window->editor; }
    Toolbar* toolbar() { return editor().toolbar.get(); }
    cmn::PluginPresetManager* manager() { return editor().presetManager.get(); }

    juce::File presetFolder() const { return cmn::PluginPresetManager::getDefaultPresetFolder(); }

    // Writes one preset as XML under the default preset folder, creating the parent folder for
    // paths such as "User/Mine.sp_preset". The is_user attribute is written only for user presets.
    juce::File writePreset (const juce::String& relativePath, const juce::String& name, float mix, bool user)
    {
        juce::XmlElement xml ("Halvern");
        xml.setAttribute ("mix", mix);
        xml.setAttribute ("preset_name", name);
        if (user)
            xml.setAttribute ("is_user", "1");
        const auto file = presetFolder().getChildFile (relativePath);
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (xml.writeTo (file));
        return file;
    }

    int itemIdOf (const juce::File& f)
    {
        cmn::PluginPresetManager::PresetInfo info;
        // Gives 0 when the manager has no preset for the file; the tests use "> 1" to rule out
        // both this and the built-in item 1.
        return manager()->findPresetByFile (f, info) ? info.itemId : 0;
    }

    // getValue returns the parameter's normalised value in 0..1, the same scale setParam takes.
    float normalised (const char* id) { return processor.params.getParameter (id)->getValue(); }

    // A recorded edit, as a control's gesture makes it.
    void setParam (const char* id, float value)
    {
        auto* p = processor.params.getParameter (id);
        // A new transaction per call makes each edit its own undo step. Without it, two setParam
        // calls could merge and one undo would take back both.
        processor.undoManager.beginNewTransaction();
        p->beginChangeGesture();
        p->setValueNotifyingHost (value);
        p->endChangeGesture();
        processor.flushParameterState();
        pump();
    }

    void click (juce::Component& c)
    {
        Mouse::click (c, c.getLocalBounds().getCentre());
        // The pump lets the toolbar update its buttons before the caller checks them.
        pump();
    }

    // The number of steps undo can take back, used to prove a click recorded nothing.
    int undoSteps() { return processor.undoManager.getUndoDescriptions().size(); }

    uitest::ScratchHome home;
    DetuneProcessor processor;
    std::unique_ptr<uitest::EditorWindow> window;
};

//==============================================================================
TEST_F (ToolbarTest, LayoutOfTheWorkedExampleAt1024By30)
{
    openEditor();
    auto& t = *toolbar();
    // The toolbar is 30 high, and every child below is 26 high at y = 2, leaving 2 above and 2
    // below.
    ASSERT_EQ (t.getBounds(), juce::Rectangle<int> (0, 0, 1024, 30));
    EXPECT_TRUE (t.isOpaque());

    // Icon buttons are 26 wide, the menu and arrow buttons 30, and the preset combo 260; each
    // rectangle is checked exactly.
    const std::pair<juce::Component*, juce::Rectangle<int>> expected[] = {
        { t.menuButton.get(),     { 6, 2, 30, 26 } },
        { t.saveButton.get(),     { 55, 2, 26, 26 } },
        { t.saveAsButton.get(),   { 98, 2, 26, 26 } },
        { t.undoButton.get(),     { 154, 2, 26, 26 } },
        { t.redoButton.get(),     { 193, 2, 26, 26 } },
        { t.stateAButton.get(),   { 244, 2, 26, 26 } },
        { t.stateBButton.get(),   { 270, 2, 26, 26 } },
        { t.syncButton.get(),     { 309, 2, 26, 26 } },
        { t.previousButton.get(), { 348, 2, 30, 26 } },
        { t.presetCombo.get(),    { 382, 2, 260, 26 } },
        { t.nextButton.get(),     { 646, 2, 30, 26 } },
        { t.deleteButton.get(),   { 702, 2, 26, 26 } },
    };

    for (const auto& [c, r] : expected)
    {
        EXPECT_EQ (c->getBounds(), r) << r.toString();
        EXPECT_TRUE (c->isVisible());
        EXPECT_EQ (c->getParentComponent(), &t);
    }

    EXPECT_EQ (t.menuButton->getEdgeIndent(), 7);
    EXPECT_TRUE (t.presetCombo->isOpaque());

    // Hidden, the input-muted button takes no space; shown, it sits centred
    // in what is left on the right, and nothing else moves.
    EXPECT_FALSE (t.inputMutedButton->isVisible());
    // Shown by hand and laid out again, it gets its slot while the first twelve rectangles stay as
    // they were.
    t.inputMutedButton->setVisible (true);
    t.resized();
    EXPECT_EQ (t.inputMutedButton->getBounds(), juce::Rectangle<int> (873, 2, 26, 26));
    for (const auto& [c, r] : expected)
        EXPECT_EQ (c->getBounds(), r);

    // Only 20 high: every button is 16 high, still 2 from the top.
    t.setSize (1024, 20);
    // Zeroing x and width compares only y and height. At a height of 20 every child is 20 − 2 × 2
    // = 16 high, still at y = 2.
    for (auto* c : t.getChildren())
        EXPECT_EQ (c->getBounds().withX (0).withWidth (0), juce::Rectangle<int> (0, 2, 0, 16));
}

TEST_F (ToolbarTest, ButtonsCarryTheirIconsTooltipsAndLook)
{
    openEditor();
    auto& t = *toolbar();

    // Each row pairs a button with the icon id and tooltip it should carry.
    struct Row { juce::DrawableButton* button; int icon; const char* tip; };
    const Row rows[] = {
        { t.menuButton.get(), 64020, "" },
        { t.undoButton.get(), 64030, "Undo" },
        { t.redoButton.get(), 64027, "Redo" },
        { t.syncButton.get(), 64016, "Sync settings between two plug-in states" },
        { t.stateAButton.get(), 64014, "Switch between two plug-in states" },
        { t.stateBButton.get(), 64015, "Switch between two plug-in states" },
        { t.previousButton.get(), 64022, "Previous preset" },
        { t.nextButton.get(), 64023, "Next preset" },
        { t.deleteButton.get(), 64017, "Delete preset" },
        { t.saveButton.get(), 64028, "Save preset" },
        { t.saveAsButton.get(), 64029, "Save preset as" },
        { t.inputMutedButton.get(), 64019, "Audio input is muted to avoid feedback loop..." },
    };

    // Each icon as its button is made: in the icon colours, the input-muted one in white.
    const auto white = juce::Colours::white;
    // References are made by the same factories as the toolbar's buttons. The input-muted icon is
    // made with white in all five colour slots.
    std::vector<std::unique_ptr<juce::DrawableButton>> references;
    for (const auto& row : rows)
        references.emplace_back (row.icon == 64019 ? cmn::createSvgButton (row.icon, white, white, white, white, white)
                                                   : cmn::createIconButton (row.icon));

    for (const auto& row : rows)
    {
        EXPECT_EQ (row.button->getTooltip(), juce::String (row.tip));
        EXPECT_FALSE (row.button->isOpaque());

        // The button's icon draws like the one of its own id and like no other
        // (toggled as the button is: A shows its on image).
        const auto shown = drawn (row.button->getNormalImage());
        juce::StringArray matches;
        for (size_t i = 0; i < references.size(); ++i)
        {
            // Each reference takes the button's toggle state first, so a toggled button such as A
            // is compared with the image shown when on.
            references[i]->setToggleState (row.button->getToggleState(), juce::dontSendNotification);
            if (samePixels (shown, drawn (references[i]->getNormalImage())))
                matches.add (juce::String (rows[i].icon));
        }
        // The joined list must be exactly the row's own id. This fails both when the icon matches
        // nothing and when it also matches another button's icon.
        EXPECT_EQ (matches.joinIntoString (","), juce::String (row.icon)) << row.tip;
    }

    // The input-muted button draws with the toolbar's own look-and-feel object, whose drawing is
    // checked in the next test.
    EXPECT_EQ (&t.inputMutedButton->getLookAndFeel(), t.inputMutedLookAndFeel.get());
}

TEST_F (ToolbarTest, BarColourAndTheRedInputMutedButton)
{
    openEditor();
    auto& t = *toolbar();
    auto* lf = cmn::PluginLookAndFeel::getInstance();
    t.inputMutedButton->setVisible (true);
    t.resized();

    // The snapshot includes children, so the red button at x = 873 appears in it.
    const auto img = t.createComponentSnapshot (t.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (img.getPixelAt (2, 15), lf->barColour);
    EXPECT_EQ (img.getPixelAt (1000, 1), lf->barColour);
    // Left edge of the button, inside its rounded corners and outside the icon.
    EXPECT_EQ (img.getPixelAt (874, 15), juce::Colours::red);

    // The look-and-feel alone: red, brighter under the mouse, darker pressed.
    juce::DrawableButton button ("b", juce::DrawableButton::ImageFitted);
    button.setSize (26, 26);
    // Pressed wins over hovered: the down-and-over case is darker, not brighter.
    const std::tuple<bool, bool, juce::Colour> cases[] = {
        { false, false, juce::Colours::red },
        { true,  false, juce::Colours::red.brighter (0.4f) },
        { false, true,  juce::Colours::red.darker (0.4f) },
        { true,  true,  juce::Colours::red.darker (0.4f) },
    };

    for (const auto& [over, down, colour] : cases)
    {
        juce::Image out (juce::Image::ARGB, 26, 26, true);
        {
            juce::Graphics g (out);
            // Drawn straight through the look-and-feel onto a 26 × 26 image. The centre and the
            // middle of the left edge take the colour, while the top-left corner pixel stays
            // transparent because of the rounding.
            t.inputMutedLookAndFeel->drawDrawableButton (g, button, over, down);
        }
        EXPECT_EQ (out.getPixelAt (13, 13), colour) << over << down;
        EXPECT_EQ (out.getPixelAt (0, 13), colour);
        EXPECT_EQ (out.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner";
    }
    // Fixes the pressed colour at an exact RGB value as well as through darker.
    EXPECT_EQ (juce::Colours::red.darker (0.4f), juce::Colour (182, 0, 0));
}

//==============================================================================
TEST_F (ToolbarTest, UndoAndRedoFollowTheHistoryAndClicksMoveTheParameter)
{
    openEditor();
    auto& t = *toolbar();
    // An editor with an empty history starts with both history buttons off.
    EXPECT_FALSE (t.undoButton->isEnabled());
    EXPECT_FALSE (t.redoButton->isEnabled());

    const auto before = normalised ("mix");
    setParam ("mix", 0.25f);
    EXPECT_TRUE (t.undoButton->isEnabled());
    EXPECT_FALSE (t.redoButton->isEnabled());

    click (*t.undoButton);
    EXPECT_FLOAT_EQ (normalised ("mix"), before);
    EXPECT_FALSE (t.undoButton->isEnabled());
    EXPECT_TRUE (t.redoButton->isEnabled());

    click (*t.redoButton);
    EXPECT_FLOAT_EQ (normalised ("mix"), 0.25f);
    EXPECT_TRUE (t.undoButton->isEnabled());
    EXPECT_FALSE (t.redoButton->isEnabled());

    // A disabled button does nothing.
    click (*t.redoButton);
    EXPECT_FLOAT_EQ (normalised ("mix"), 0.25f);
}

TEST_F (ToolbarTest, StateButtonsSwitchCopyAndUndoThroughTheHistory)
{
    openEditor();
    auto& t = *toolbar();

    // A and B start alike: A active, nothing to sync.
    EXPECT_TRUE (t.stateAButton->getToggleState());
    EXPECT_FALSE (t.stateBButton->getToggleState());
    EXPECT_FALSE (t.syncButton->isEnabled());

    const auto initial = normalised ("semitones");
    setParam ("semitones", 0.75f);
    EXPECT_TRUE (t.syncButton->isEnabled()) << "one change in the active state";

    // A while A is active: nothing happens, nothing is recorded.
    const auto steps = undoSteps();
    click (*t.stateAButton);
    EXPECT_EQ (undoSteps(), steps);
    EXPECT_FALSE (processor.isStateB);

    // B: its values come in; undo brings A and its values back.
    click (*t.stateBButton);
    EXPECT_TRUE (processor.isStateB);
    EXPECT_TRUE (t.stateBButton->getToggleState());
    EXPECT_FALSE (t.stateAButton->getToggleState());
    EXPECT_FLOAT_EQ (normalised ("semitones"), initial);
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "b_state");

    click (*t.undoButton);
    EXPECT_FALSE (processor.isStateB);
    EXPECT_TRUE (t.stateAButton->getToggleState());
    EXPECT_FLOAT_EQ (normalised ("semitones"), 0.75f);
    EXPECT_TRUE (t.syncButton->isEnabled());

    // Sync copies the active state onto the other; then there is nothing to sync.
    click (*t.syncButton);
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "sync_state");
    EXPECT_TRUE (processor.stateA.isEquivalentTo (&processor.stateB, true));
    EXPECT_FALSE (t.syncButton->isEnabled());

    click (*t.stateBButton);
    EXPECT_TRUE (processor.isStateB);
    EXPECT_FLOAT_EQ (normalised ("semitones"), 0.75f) << "B now holds A's values";

    // Two undos: the first takes back the switch to B, the second the sync, so A is active and the
    // states differ again.
    click (*t.undoButton);
    click (*t.undoButton);
    EXPECT_FALSE (processor.isStateB);
    EXPECT_TRUE (t.syncButton->isEnabled()) << "the copy is undone";
}

TEST_F (ToolbarTest, StatesThatDifferOnlyInAttributeOrderNeedNoSync)
{
    openEditor();
    auto& t = *toolbar();

    // B: A's attributes in reverse order.
    juce::XmlElement reordered (processor.stateA.getTagName());
    // Counting down from the last index builds B with A's attributes in reverse order.
    for (int i = processor.stateA.getNumAttributes(); --i >= 0;)
        reordered.setAttribute (processor.stateA.getAttributeName (i), processor.stateA.getAttributeValue (i));
    ASSERT_GT (processor.stateA.getNumAttributes(), 1);
    // Compared with attribute order counted, the two elements differ. The sync button still stays
    // off, so its check ignores attribute order.
    ASSERT_FALSE (processor.stateA.isEquivalentTo (&reordered, false));
    processor.stateB = reordered;
    // Clearing the history with a pump makes the toolbar refresh its buttons with the hand-set B.
    processor.undoManager.clearUndoHistory();
    pump();

    EXPECT_FALSE (t.syncButton->isEnabled());
    click (*t.syncButton);
    // copyABStates returns false here, and nothing reaches the undo history.
    EXPECT_FALSE (processor.copyABStates()) << "nothing to copy";
    EXPECT_FALSE (processor.undoManager.canUndo());
}

//==============================================================================
TEST_F (ToolbarTest, PresetButtonsFollowTheCurrentPreset)
{
    const auto p1 = writePreset ("Alpha.sp_preset", "Alpha", 0.2f, false);
    const auto p2 = writePreset ("Beta.sp_preset", "Beta", 0.4f, false);
    const auto user = writePreset ("User/Mine.sp_preset", "Mine", 0.6f, true);
    openEditor();
    auto& t = *toolbar();
    auto& m = *manager();

    const int lastId = m.getLastItemId();
    // The built-in default is item 1, and the three files written above bring the last id to 4.
    ASSERT_EQ (lastId, 4);
    ASSERT_GT (itemIdOf (p1), 1);
    ASSERT_GT (itemIdOf (p2), 1);
    ASSERT_GT (itemIdOf (user), 1);

    // The built-in default: item 1, not a user preset.
    EXPECT_FALSE (t.previousButton->isEnabled());
    EXPECT_TRUE (t.nextButton->isEnabled());
    EXPECT_FALSE (t.deleteButton->isEnabled());
    EXPECT_FALSE (t.saveButton->isEnabled());

    // Next through every preset to the last one.
    for (int id = 2; id <= lastId; ++id)
    {
        click (*t.nextButton);
        // The combo changes after the click's messages run, so it is waited for. Then the
        // processor's current preset must be the item selected.
        ASSERT_TRUE (gputest::pumpUntil ([&] { return t.presetCombo->getSelectedId() == id; })) << id;
        pump();
        cmn::PluginPresetManager::PresetInfo info;
        ASSERT_TRUE (m.findPresetByUid (processor.currentPresetUid, info));
        EXPECT_EQ (info.itemId, id);
        EXPECT_TRUE (t.previousButton->isEnabled());
        // Next turns off only on the last item, and delete is on only for a user preset.
        EXPECT_EQ (t.nextButton->isEnabled(), id < lastId);
        EXPECT_EQ (t.deleteButton->isEnabled(), info.isUser);
    }

    click (*t.nextButton);
    EXPECT_EQ (t.presetCombo->getSelectedId(), lastId) << "next is disabled on the last preset";

    // Back to the user preset, whose values arrive.
    const int userId = itemIdOf (user);
    // Previous is clicked until the user preset is selected, each step lowering the id by exactly
    // one.
    while (t.presetCombo->getSelectedId() != userId)
    {
        const int was = t.presetCombo->getSelectedId();
        click (*t.previousButton);
        ASSERT_TRUE (gputest::pumpUntil ([&] { return t.presetCombo->getSelectedId() == was - 1; }));
        pump();
    }
    EXPECT_NEAR (normalised ("mix"), 0.6f, 1e-6f);
    EXPECT_TRUE (t.deleteButton->isEnabled());

    // Save: enabled with the first change, and it writes the live value.
    processor.undoManager.clearUndoHistory();
    pump();
    EXPECT_FALSE (t.saveButton->isEnabled());
    setParam ("mix", 0.9f);
    EXPECT_TRUE (t.saveButton->isEnabled());
    click (*t.saveButton);
    // The file is parsed on each poll until its mix attribute holds the new value, within 1e-6.
    ASSERT_TRUE (gputest::pumpUntil ([&]
    {
        auto xml = juce::parseXML (user);
        return xml != nullptr && std::abs (xml->getDoubleAttribute ("mix") - 0.9) < 1e-6;
    }));
    processor.undoManager.clearUndoHistory();
    pump();
    EXPECT_FALSE (t.saveButton->isEnabled()) << "empty history both ways";

    // A current preset no file carries: every preset button is off.
    processor.currentPresetUid = "no-such-preset";
    processor.undoManager.clearUndoHistory();
    pump();
    EXPECT_FALSE (t.previousButton->isEnabled());
    EXPECT_FALSE (t.nextButton->isEnabled());
    EXPECT_FALSE (t.deleteButton->isEnabled());
    EXPECT_FALSE (t.saveButton->isEnabled());
}

TEST_F (ToolbarTest, SavingUnderANewNameMakesItDeletableAndDeleteAsksFirst)
{
    openEditor();
    auto& t = *toolbar();
    EXPECT_FALSE (t.deleteButton->isEnabled());

    setParam ("mix", 0.3f);
    click (*t.saveAsButton);
    auto* dialog = findDialog (editor());
    ASSERT_NE (dialog, nullptr) << "save as asks for a name";
    EXPECT_EQ (dialog->getName(), "Save Preset As");
    // Cancelling instead of answering leaves the presets as they were, so the save is done below
    // through the manager directly.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    ASSERT_TRUE (gputest::pumpUntil ([&] { return findDialog (editor()) == nullptr; }));

    // What the dialog's "Ok" does: the new user preset becomes the current one
    // without a combo box message; the buttons follow the manager's message.
    ASSERT_TRUE (manager()->saveAs ("Mine"));
    ASSERT_TRUE (gputest::pumpUntil ([&] { return t.deleteButton->isEnabled(); }));
    EXPECT_TRUE (t.previousButton->isEnabled());

    click (*t.deleteButton);
    dialog = findDialog (editor());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Delete Preset");
    // While the question is open, the one user preset file is still on disk.
    EXPECT_TRUE (presetFolder().getChildFile ("User").findChildFiles (juce::File::findFiles, false, "*.sp_preset").size() == 1)
        << "nothing is deleted before the answer";
}

TEST_F (ToolbarTest, WithoutAPresetManagerThePresetButtonsAreOff)
{
    writePreset ("Alpha.sp_preset", "Alpha", 0.2f, false);
    openEditor();
    auto& t = *toolbar();
    ASSERT_TRUE (t.nextButton->isEnabled());

    // Once the manager is gone, a recorded edit makes the toolbar refresh, and every preset button
    // turns off.
    editor().presetManager.reset();
    setParam ("mix", 0.3f);
    EXPECT_FALSE (t.previousButton->isEnabled());
    EXPECT_FALSE (t.nextButton->isEnabled());
    EXPECT_FALSE (t.deleteButton->isEnabled());
    EXPECT_FALSE (t.saveButton->isEnabled());

    // Clicks on the disabled buttons open no dialog.
    click (*t.nextButton);
    click (*t.saveAsButton);
    EXPECT_EQ (findDialog (editor()), nullptr);
}

TEST_F (ToolbarTest, MenuButtonOpensTheSidePanel)
{
    openEditor();
    EXPECT_FALSE (editor().sidePanel->isPanelShowing());
    click (*toolbar()->menuButton);
    EXPECT_TRUE (editor().sidePanel->isPanelShowing());
}

//==============================================================================
// Stands in for the standalone client window around the editor.
struct NotificationTarget : juce::Component, cmn::InputMutedNotificationTarget
{
    // Counts calls, so a test can tell a posted call from a direct one.
    void inputMutedNotificationClicked() override { ++clicks; }
    int clicks = 0;
};

TEST_F (ToolbarTest, InputMutedButtonTellsTheEnclosingWindowLater)
{
    NotificationTarget target;
    target.setSize (1024, 600);
    // The editor lives inside a component that is a notification target, as the standalone client
    // window is.
    auto editorInTarget = std::make_unique<uitest::TestEditor> (processor);
    target.addAndMakeVisible (*editorInTarget);
    target.addToDesktop (0);
    target.setVisible (true);
    pump (50);

    auto& t = *editorInTarget->toolbar;
    t.inputMutedButton->setVisible (true);
    t.resized();

    // Right after the click the count is still 0. The call arrives only once the event loop runs.
    Mouse::click (*t.inputMutedButton, t.inputMutedButton->getLocalBounds().getCentre());
    EXPECT_EQ (target.clicks, 0) << "posted, not called from the click";
    pump();
    EXPECT_EQ (target.clicks, 1);

    // A toolbar gone before the posted call runs: nothing happens.
    Mouse::click (*t.inputMutedButton, t.inputMutedButton->getLocalBounds().getCentre());
    // The editor, and its toolbar, are destroyed between the click and the pump, so the posted
    // call finds no toolbar and the count stays at 1.
    editorInTarget.reset();
    pump();
    EXPECT_EQ (target.clicks, 1);
    target.removeFromDesktop();
}
} // namespace
