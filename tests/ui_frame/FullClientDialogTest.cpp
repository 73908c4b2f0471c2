/*
 * Tests the full-client dialog, a modal, always-on-top component covering its parent. Its content
 * is centred in a frame that adds a 22-pixel title row and a 20-pixel margin, with an optional
 * dismiss button. The tests cover placement, dimming of the parent, every way of closing, dragging
 * by the frame, and which components still get mouse events while it is modal. Dialogs are shown
 * on an 800 x 600 desktop window painted one known colour, so dimmed pixels can be computed. show
 * returns a SafePointer that turns null once the dialog is deleted, which the tests poll while
 * pumping the message loop.
 */
#include "ui/dialogs/FullClientDialog.h"

#include "tests/common/MouseEvents.h"
#include "tests/gpu/GlTestSupport.h"
#include "tests/ui_frame/TestEditor.h"
#include "ui/PluginLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
using cmn::FullClientDialog;
using uitest::Mouse;

// A window to show dialogs in.
struct Host : juce::Component
{
    Host()
    {
        // Opaque and filled with a single colour, so every uncovered pixel of a snapshot is known.
        setOpaque (true);
        setSize (800, 600);
        addToDesktop (0);
        setVisible (true);
    }

    ~Host() override { removeFromDesktop(); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF204060)); }
};

struct Content : juce::Component
{
    // deletedFlag, when given, is set from the destructor so a test can see that the dialog
    // deleted its content.
    explicit Content (int w = 300, int h = 200, bool* deletedFlag = nullptr) : deleted (deletedFlag)
    {
        setSize (w, h);
        setWantsKeyboardFocus (true);
    }
    ~Content() override
    {
        if (deleted != nullptr)
            *deleted = true;
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }
    bool* deleted;
};

class FullClientDialogTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Closes any dialog a test left open. Deletion can come later, so the loop runs 50 ms
        // before the host member is destroyed.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    std::unique_ptr<Host> host = std::make_unique<Host>();
};

TEST_F (FullClientDialogTest, NullContentShowsNothing)
{
    // With null content nothing is shown, no child is added and nothing becomes modal.
    EXPECT_EQ (FullClientDialog::show (host.get(), "t", nullptr, true, true), nullptr);
    EXPECT_EQ (host->getNumChildComponents(), 0);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (FullClientDialogTest, CoversItsParentAndCentresTheFramedContent)
{
    auto dialog = FullClientDialog::show (host.get(), "Title", new Content(), true, true);
    ASSERT_NE (dialog, nullptr);

    EXPECT_EQ (dialog->getBounds(), host->getLocalBounds());
    EXPECT_EQ (dialog->getName(), "Title");
    EXPECT_TRUE (dialog->isCurrentlyModal());
    EXPECT_TRUE (dialog->isAlwaysOnTop());
    EXPECT_EQ (dialog->getTitleHeight(), 22);
    // With a host of 800 x 600 and content of 300 x 200, the content is centred at (250, 200).
    EXPECT_EQ (dialog->getContent()->getBounds(), juce::Rectangle<int> (250, 200, 300, 200));
    // The frame adds 20 on each side plus the 22-pixel title row above the content: (250 - 20, 200
    // - 22 - 20), 300 + 40 wide and 200 + 22 + 40 high.
    EXPECT_EQ (dialog->getFrameArea(), juce::Rectangle<int> (230, 158, 340, 262));
    ASSERT_NE (dialog->getDismissButton(), nullptr);
    // The button is 40 x 22, right-aligned with the content in the title row: x = 550 - 40, y =
    // 200 - 22.
    EXPECT_EQ (dialog->getDismissButton()->getBounds(), juce::Rectangle<int> (510, 178, 40, 22));
    EXPECT_EQ (dialog->getDismissButton()->getName(), "dismiss_btn");
    EXPECT_EQ (dialog->getDismissButton()->getTooltip(), "Dismiss");

    // Pixels: the dimmed parent, the frame's title row, the content.
    const auto img = host->createComponentSnapshot (host->getLocalBounds(), true, 1.0f);
    // Grey at alpha 0x40 is composited once over the host colour. (253, 181) lies in the title
    // row, left of the button.
    const auto dimmed = juce::Colour (0xFF204060).overlaidWith (juce::Colours::grey.withAlpha ((juce::uint8) 0x40));
    EXPECT_LE (gputest::colourDistance (img.getPixelAt (20, 20), dimmed), 2);
    EXPECT_LE (gputest::colourDistance (img.getPixelAt (253, 181), cmn::PluginLookAndFeel::getInstance()->panelColour), 2);
    EXPECT_EQ (img.getPixelAt (400, 300), juce::Colours::white);
}

TEST_F (FullClientDialogTest, SecondDialogDoesNotDimTwiceAndIsTheModalOne)
{
    auto first = FullClientDialog::show (host.get(), "one", new Content(), true, true);
    auto second = FullClientDialog::show (host.get(), "two", new Content (100, 100), true, true);
    ASSERT_NE (second, nullptr);

    // Only the first dialog dims the parent; the second, shown later, sits above it and takes the
    // modality.
    EXPECT_GT (first->getOptions().overlayAlpha, 0.0f);
    EXPECT_EQ (second->getOptions().overlayAlpha, 0.0f);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), second.getComponent());
    EXPECT_GT (host->getIndexOfChildComponent (second.getComponent()), host->getIndexOfChildComponent (first.getComponent()));

    // Only the first dims: a point outside both frames is dimmed once.
    const auto img = host->createComponentSnapshot (host->getLocalBounds(), true, 1.0f);
    const auto dimmed = juce::Colour (0xFF204060).overlaidWith (juce::Colours::grey.withAlpha ((juce::uint8) 0x40));
    EXPECT_LE (gputest::colourDistance (img.getPixelAt (20, 20), dimmed), 2);
}

// Every way of closing, with both options set and with either missing.
TEST_F (FullClientDialogTest, ClosingTable)
{
    // Click points: (530, 189) is in the dismiss button, (300, 189) in the title row left of it,
    // (240, 300) in the 20-pixel margin left of the content, and (50, 50) outside the frame.
    enum class Action { escape, clickOutside, clickDismiss, clickTitleRow, clickMargin, postFromContent };
    struct Case
    {
        const char* name;
        bool dismissButton, clickOutside;
        Action action;
        bool closes;
    };

    // Escape and an outside click close the dialog only when both the dismiss button and clicking
    // outside are enabled. Posting from the content closes it even with neither.
    const Case cases[] = {
        { "escape", true, true, Action::escape, true },
        { "outside click", true, true, Action::clickOutside, true },
        { "dismiss button", true, true, Action::clickDismiss, true },
        { "title row drags", true, true, Action::clickTitleRow, false },
        { "margin drags", true, true, Action::clickMargin, false },
        { "content posts", true, true, Action::postFromContent, true },
        { "escape, no outside", true, false, Action::escape, false },
        { "outside, no outside", true, false, Action::clickOutside, false },
        { "escape, no button", false, true, Action::escape, false },
        { "outside, no button", false, true, Action::clickOutside, false },
        { "content posts, no button", false, false, Action::postFromContent, true },
    };

    for (const auto& c : cases)
    {
        bool contentDeleted = false;
        auto* content = new Content (300, 200, &contentDeleted);
        auto dialog = FullClientDialog::show (host.get(), "t", content, c.dismissButton, c.clickOutside);
        ASSERT_NE (dialog, nullptr) << c.name;
        EXPECT_EQ (dialog->getDismissButton() != nullptr, c.dismissButton) << c.name;

        switch (c.action)
        {
            case Action::escape:          Mouse::key (*host, juce::KeyPress (juce::KeyPress::escapeKey)); break;
            case Action::clickOutside:    Mouse::click (*host, { 50, 50 }); break;
            case Action::clickDismiss:    Mouse::click (*host, { 530, 189 }); break;
            case Action::clickTitleRow:   Mouse::click (*host, { 300, 189 }); break;
            case Action::clickMargin:     Mouse::click (*host, { 240, 300 }); break;
            case Action::postFromContent: EXPECT_TRUE (FullClientDialog::closeDialogOf (content)); break;
        }

        // A dialog that should close gets the generous wait; one that should stay is given 200 ms
        // to show that it does not close.
        gputest::pumpUntil ([&] { return dialog == nullptr; }, c.closes ? gputest::generousMs : 200);
        EXPECT_EQ (dialog == nullptr, c.closes) << c.name;
        EXPECT_EQ (contentDeleted, c.closes) << c.name;

        // A dialog that stayed open must still be modal and is cancelled here, so each case starts
        // with no dialog.
        if (dialog != nullptr)
        {
            EXPECT_TRUE (dialog->isCurrentlyModal()) << c.name;
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            gputest::pumpUntil ([&] { return dialog == nullptr; });
            ASSERT_EQ (dialog, nullptr) << c.name;
        }
    }
}

TEST_F (FullClientDialogTest, DraggedContentStaysInsideAndIsNotReCentredUntilTheSizeChanges)
{
    auto dialog = FullClientDialog::show (host.get(), "t", new Content(), true, true);
    auto* content = dialog->getContent();

    // Drag by the title row 100 right, 50 down.
    Mouse::dragFromTo (*host, { 300, 189 }, { 400, 239 });
    // Dragging the title row moves the content by the same (100, 50), from (250, 200) to (350,
    // 250).
    EXPECT_EQ (content->getPosition(), juce::Point<int> (350, 250));

    // Far beyond the bottom-right corner: the content ends flush with it.
    Mouse::dragFromTo (*host, { 400, 239 }, { 2000, 2000 });
    // The content stops with its bottom-right at the host's (800, 600), which puts its top-left at
    // (500, 400).
    EXPECT_EQ (content->getBounds().getBottomRight(), juce::Point<int> (800, 600));

    // Far beyond the top-left: never above or left of (20, 20).
    Mouse::dragFromTo (*host, { 600, 389 }, { -2000, -2000 });
    // (600, 389) lies in the title row of the content at (500, 400). The drag stops with the
    // content at (20, 20).
    EXPECT_EQ (content->getPosition(), juce::Point<int> (20, 20));

    // A parent resize covers the new size and re-centres.
    host->setSize (1000, 700);
    // A parent resize makes the dialog cover 1000 x 700 and drops the dragged position: ((1000 -
    // 300) / 2, (700 - 200) / 2) = (350, 250).
    EXPECT_EQ (dialog->getBounds(), juce::Rectangle<int> (0, 0, 1000, 700));
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (350, 250, 300, 200));
}

TEST_F (FullClientDialogTest, LargeOrResizedContentKeepsThePlacementRuleAndTheFrameFollows)
{
    auto dialog = FullClientDialog::show (host.get(), "t", new Content (900, 700), true, true);
    // 900 x 700 cannot be centred in 800 x 600, so the content is placed at (20, 20).
    EXPECT_EQ (dialog->getContent()->getPosition(), juce::Point<int> (20, 20));

    auto small = FullClientDialog::show (host.get(), "u", new Content (200, 100), true, true);
    auto* content = small->getContent();
    const auto before = content->getPosition();
    // Resizing the content afterwards keeps its top-left. The button stays right-aligned, and the
    // frame is recomputed from the new bounds.
    content->setSize (300, 150); // keeps its top-left
    EXPECT_EQ (content->getPosition(), before);
    EXPECT_EQ (small->getDismissButton()->getBounds().getRight(), content->getRight());
    EXPECT_EQ (small->getFrameArea(), content->getBounds().withTrimmedTop (-22).expanded (20));

    // Narrower than the button: the button starts at the content's left edge.
    content->setSize (30, 150);
    // At 30 wide the button shrinks to the content's width and starts at its left edge.
    EXPECT_EQ (small->getDismissButton()->getX(), content->getX());
    EXPECT_EQ (small->getDismissButton()->getWidth(), 30);
}

TEST_F (FullClientDialogTest, DialogOutlivedByItsParentTouchesNothing)
{
    bool contentDeleted = false;
    auto dialog = FullClientDialog::show (host.get(), "t", new Content (300, 200, &contentDeleted), true, true);
    ASSERT_NE (dialog, nullptr);

    // The dialog stays alive after its parent is destroyed. A parent-size change and a posted
    // close must still work without a parent, and the close still deletes the content.
    host.reset(); // the parent goes while the dialog is still modal
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getParentComponent(), nullptr);

    dialog->parentSizeChanged();
    dialog->postCommandMessage (FullClientDialog::closeCommandId);
    EXPECT_TRUE (gputest::pumpUntil ([&] { return dialog == nullptr; }));
    EXPECT_TRUE (contentDeleted);
}
} // namespace

namespace
{
// An otherwise empty component carrying the draggable interface, to check that the interface alone
// lets events through.
struct Draggable : juce::Component, cmn::IDraggableComponent
{
};

// Which components keep their mouse events while a dialog is modal.
TEST (FullClientDialogModal, EventsThatPassTheModalDialog)
{
    DetuneProcessor processor;
    uitest::EditorWindow w (processor);
    juce::AlertWindow alert ("a", "b", juce::MessageBoxIconType::InfoIcon);
    Draggable draggable;
    juce::Component plain;

    // closing is the click-outside option: the editor under the dialog gets events only when a
    // click outside is allowed to close the dialog.
    for (bool closing : { true, false })
    {
        auto dialog = FullClientDialog::show (w.editor.get(), "t", new Content(), true, closing);
        ASSERT_NE (dialog, nullptr);

        EXPECT_FALSE (dialog->canModalEventBeSentToComponent (nullptr));
        EXPECT_EQ (dialog->canModalEventBeSentToComponent (w.editor.get()), closing);
        // Alert windows and draggable components get events in both cases, a plain component never
        // does, and null is refused.
        EXPECT_TRUE (dialog->canModalEventBeSentToComponent (&alert));
        EXPECT_TRUE (dialog->canModalEventBeSentToComponent (&draggable));
        EXPECT_FALSE (dialog->canModalEventBeSentToComponent (&plain));

        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        // Each dialog is cancelled and pumped away before the next one is shown.
        ASSERT_TRUE (gputest::pumpUntil ([&] { return dialog == nullptr; }));
    }
}
} // namespace
