/*
 * Tests the sliding side panel on its own. A Parent component on the desktop hosts a 250-wide
 * panel on the left, and every onPanelShowHide call is recorded in shownCalls. The callback comes
 * when a slide finishes, so waitForSlideEnd pumps the message loop until the expected number of
 * calls has arrived. Tests that set animate to false check the bounds straight after showOrHide
 * without waiting. The tests cover the slide and the hidden end state, following parent resizes,
 * closing by overlay click, Escape, dismiss button or drag, and the title bar layout and shading.
 */
#include "ui/panels/PluginSidePanel.h"

#include "tests/common/MouseEvents.h"
#include "tests/gpu/GlTestSupport.h"
#include "ui/PluginLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
using cmn::PluginSidePanel;
using uitest::Mouse;

struct Parent : juce::Component
{
    // Being on the desktop gives the component a peer, which keyboard focus and the injected mouse
    // and key events need.
    Parent()
    {
        setSize (1024, 600);
        addToDesktop (0);
        setVisible (true);
    }
    ~Parent() override { removeFromDesktop(); }
};

class SidePanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Width 250. The true argument places the panel on the left, as the closed bounds at x
        // -250 show.
        panel = std::make_unique<PluginSidePanel> ("Panel", 250, true);
        panel->onPanelShowHide = [this] (bool shown) { shownCalls.push_back (shown); };
        parent.addAndMakeVisible (*panel);
        parent.setSize (1024, 600); // places it just outside the left edge
    }

    void TearDown() override { panel.reset(); }

    bool waitForSlideEnd (size_t calls)
    {
        return gputest::pumpUntil ([&] { return shownCalls.size() >= calls; });
    }

    // Keys go to the focused component, and other test programs on the same
    // display may take the X focus at any time: focus and key in one turn of
    // the message loop, so no focus change can come between them.
    bool pressKeyOnPanel (const juce::KeyPress& key)
    {
        return gputest::pumpUntil ([&]
        {
            panel->grabKeyboardFocus();

            if (! panel->hasKeyboardFocus (true))
                return false;

            Mouse::key (parent, key);
            return true;
        });
    }

    // Open means at x 0, 250 wide, the full 600-pixel parent height, and visible.
    bool isOpen() { return panel->getBounds() == juce::Rectangle<int> (0, 0, 250, 600) && panel->isVisible(); }

    Parent parent;
    std::unique_ptr<PluginSidePanel> panel;
    std::vector<bool> shownCalls;
};

TEST_F (SidePanelTest, SlidesInAndOutAndHidesAtTheEnd)
{
    // Each parent resize must place the closed panel just outside the left edge again.
    parent.setSize (1000, 600);
    parent.setSize (1024, 600);
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (-250, 0, 250, 600));

    panel->showOrHide (true);
    EXPECT_TRUE (juce::Desktop::getInstance().getAnimator().isAnimating (panel.get()));
    // The animator targets the open bounds at once, while the callback comes only when the slide
    // ends.
    EXPECT_EQ (juce::Desktop::getInstance().getAnimator().getComponentDestination (panel.get()),
               juce::Rectangle<int> (0, 0, 250, 600));
    ASSERT_TRUE (waitForSlideEnd (1));
    EXPECT_TRUE (shownCalls.back());
    EXPECT_TRUE (isOpen());
    // The overlay covers the parent while the panel is open.
    ASSERT_NE (panel->getDismissComponent(), nullptr);
    EXPECT_EQ (panel->getDismissComponent()->getBounds(), parent.getLocalBounds());

    panel->showOrHide (false);
    ASSERT_TRUE (waitForSlideEnd (2));
    EXPECT_FALSE (shownCalls.back());
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (-250, 0, 250, 600));
    EXPECT_FALSE (panel->isVisible());
    EXPECT_TRUE (panel->getDismissComponent()->getBounds().isEmpty());
}

TEST_F (SidePanelTest, ParentResizeFollowsAtOnce)
{
    panel->animate = false;
    panel->showOrHide (true);
    EXPECT_TRUE (isOpen());
    // With animation off, the panel follows a parent resize immediately: when open it takes the
    // new height of 700, and when closed it stays at x -250 with a height of 500.
    parent.setSize (800, 700);
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 250, 700));
    panel->showOrHide (false);
    parent.setSize (900, 500);
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (-250, 0, 250, 500));

    // On the right.
    PluginSidePanel right ("r", 200, false);
    right.setDismissOnClickOutside (false);
    right.animate = false;
    parent.addAndMakeVisible (right);
    right.showOrHide (true);
    EXPECT_EQ (right.getBounds(), juce::Rectangle<int> (700, 0, 200, 500));
    right.showOrHide (false);
    EXPECT_EQ (right.getBounds(), juce::Rectangle<int> (900, 0, 200, 500));
}

TEST_F (SidePanelTest, OverlayClickEscapeAndDismissButtonClose)
{
    enum class How { overlay, escape, button };
    for (auto how : { How::overlay, How::escape, How::button })
    {
        panel->showOrHide (true);
        // The same panel is reopened for every way of closing, so each wait expects exactly one
        // callback more than already recorded.
        ASSERT_TRUE (waitForSlideEnd (shownCalls.size() + 1));
        ASSERT_TRUE (isOpen());

        switch (how)
        {
            // x 600 lies outside the 250-wide open panel, on the overlay that covers the parent.
            case How::overlay: Mouse::click (parent, { 600, 300 }); break;
            case How::escape:  ASSERT_TRUE (pressKeyOnPanel (juce::KeyPress (juce::KeyPress::escapeKey))); break;
            case How::button:  Mouse::click (parent, panel->getDismissButton()->getBounds().getCentre()); break;
        }

        ASSERT_TRUE (waitForSlideEnd (shownCalls.size() + 1)) << (int) how;
        EXPECT_FALSE (shownCalls.back()) << (int) how;
        EXPECT_FALSE (panel->isVisible()) << (int) how;
    }
}

TEST_F (SidePanelTest, EscapeWithAModifierKeepsThePanelOpen)
{
    panel->animate = false;
    panel->showOrHide (true);

    // Escape with shift, ctrl or alt must not close the panel; only the bare key does. After each
    // key the loop runs for 50 ms, so a delayed close would still be noticed.
    for (auto mods : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
    {
        ASSERT_TRUE (pressKeyOnPanel (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys (mods), 0)));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_TRUE (panel->isPanelShowing()) << mods;
    }

    ASSERT_TRUE (pressKeyOnPanel (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (gputest::pumpUntil ([&] { return ! panel->isPanelShowing(); }));
}

TEST_F (SidePanelTest, DragTowardTheClosedSideClosesFromHalfTheWidth)
{
    panel->setDismissOnClickOutside (false); // the drag starts on the parent
    panel->animate = false;

    struct Case { int releaseX; bool staysOpen; };
    // The panel's right edge follows the pointer, so its x becomes releaseX - 250. Releasing at
    // 126 leaves it at -124, moved less than half its width, and it snaps back open. Releasing at
    // 125 means it has moved exactly 125 of 250, and it closes.
    for (auto c : { Case { 126, true }, Case { 125, false } })
    {
        panel->showOrHide (true);
        ASSERT_TRUE (isOpen());

        Mouse::press (parent, { 400, 300 });
        Mouse::drag (parent, { 200, 300 });  // enters the panel: the gesture starts
        Mouse::drag (parent, { c.releaseX, 300 });
        EXPECT_EQ (panel->getX(), -(250 - c.releaseX));
        Mouse::release (parent, { c.releaseX, 300 });

        EXPECT_EQ (panel->isPanelShowing(), c.staysOpen) << c.releaseX;
        EXPECT_EQ (panel->getX(), c.staysOpen ? 0 : -250) << c.releaseX;
    }

    // A drag that starts inside the panel is no gesture.
    panel->showOrHide (true);
    // This drag starts at 200, already inside the open panel, so it never enters the panel and is
    // not taken as a close gesture.
    Mouse::dragFromTo (parent, { 200, 300 }, { 10, 300 });
    EXPECT_TRUE (isOpen());
}

TEST_F (SidePanelTest, TitleBarComponentLayout)
{
    // With no shadow strip and a 60-pixel title bar, the 26-pixel dismiss button sits 6 pixels
    // from the top and right: 250 - 6 - 26 = 218. The content takes the 600 - 60 = 540 pixels
    // below the header.
    panel->shadowWidth = 0;
    panel->titleBarHeight = 60;
    auto* header = new juce::Component();
    auto* content = new juce::Component();
    panel->setTitleBarComponent (header, true, true);
    panel->setContent (content, true);
    panel->setBounds (0, 0, 250, 600);

    EXPECT_EQ (panel->getDismissButton()->getBounds(), juce::Rectangle<int> (218, 6, 26, 26));
    EXPECT_EQ (panel->getDismissButton()->getEdgeIndent(), 7);
    EXPECT_EQ (header->getBounds(), juce::Rectangle<int> (0, 0, 250, 60));
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 60, 250, 540));

    // Default title row of 30 with a 15-pixel shadow strip: the label leaves
    // room for the button.
    PluginSidePanel plain ("Title", 250, true);
    plain.setBounds (0, 0, 250, 600);
    EXPECT_EQ (plain.getTitleLabel().getBounds(), juce::Rectangle<int> (0, 0, 205, 30));
    EXPECT_EQ (plain.getDismissButton()->getBounds(), juce::Rectangle<int> (207, 2, 26, 26));

    // Pixels: the body in the panel colour, the shadow strip darker at its inner edge.
    const auto img = plain.createComponentSnapshot (plain.getLocalBounds(), false, 1.0f);
    EXPECT_EQ (img.getPixelAt (100, 300), cmn::PluginLookAndFeel::getInstance()->panelColour);
    // Inside the shadow strip, alpha falls off toward the outer edge, so x 236 is more opaque than
    // x 248.
    EXPECT_GT (img.getPixelAt (236, 300).getAlpha(), img.getPixelAt (248, 300).getAlpha());
}
} // namespace
