/*
 * Drives the plugin editor's main menu inside a test window: the menu items and their list model,
 * the slide-in side panel that holds them, the header and About box that draw a resampled logo,
 * and the way Quit and audio settings reach a standalone host. Each test builds an EditorWindow
 * over the fixture's DetuneProcessor. openMenu starts the slide and pumps the message loop until
 * the animator is done and the panel sits at its open bounds. Pixel checks take component
 * snapshots and compare them with look-and-feel colours.
 */
#include "tests/common/ForeignApplication.h"
#include "tests/common/MouseEvents.h"
#include "tests/gpu/GlTestSupport.h"
#include "tests/ui_frame/TestEditor.h"

#include "ui/PluginLookAndFeel.h"
#include "ui/dialogs/FullClientDialog.h"
#include "ui/dialogs/PluginAboutBox.h"
#include "ui/editor/StandaloneHost.h"
#include "ui/images/ImageHelpers.h"
#include "ui/menu/MainMenu.h"
#include "ui/panels/PluginSidePanel.h"

#include <gtest/gtest.h>

namespace
{
using uitest::EditorWindow;
using uitest::Mouse;

class MainMenuTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Any dialog a test left open is cancelled, then pending messages run for 20 ms, so the
        // closing work finishes before the next test builds its editor.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    // Opens the side panel and waits for the end of the slide.
    bool openMenu (uitest::TestEditor& e)
    {
        e.sidePanel->showOrHide (true);
        // True only once the animator no longer moves the panel and the panel sits at x 0, 250
        // wide and as tall as the editor. pumpUntil returns false if that never happens.
        return gputest::pumpUntil ([&]
        {
            return ! juce::Desktop::getInstance().getAnimator().isAnimating (e.sidePanel.get())
                   && e.sidePanel->getBounds() == juce::Rectangle<int> (0, 0, 250, e.getHeight());
        });
    }

    // Searches direct children only, so it finds a dialog only when it is added straight to the
    // editor.
    cmn::FullClientDialog* findDialog (juce::Component& e)
    {
        for (auto* c : e.getChildren())
            if (auto* d = dynamic_cast<cmn::FullClientDialog*> (c))
                return d;
        return nullptr;
    }

    DetuneProcessor processor;
};

TEST_F (MainMenuTest, ItemsRowsAndTheSidePanelAroundThem)
{
    EditorWindow w (processor);
    auto& e = *w.editor;

    // Outside the standalone application: four items.
    std::vector<juce::String> texts;
    // The four items are expected because no standalone application is running.
    for (auto& item : e.getMainMenuItems())
        texts.push_back (item.text);
    EXPECT_EQ (texts, (std::vector<juce::String> { "Reset to defaults", "Open preset folder...",
                                                   "Check for latest update...", "About..." }));

    auto* list = e.getMainMenuList();
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->getRowHeight(), 44);
    EXPECT_EQ (list->getModel(), &e);
    EXPECT_EQ (e.getNumRows(), 4);

    // Closed: just outside the left edge. Open: the header, the list, the footer.
    EXPECT_EQ (e.sidePanel->getBounds(), juce::Rectangle<int> (-250, 0, 250, 600));
    ASSERT_TRUE (openMenu (e));
    EXPECT_EQ (e.sidePanel->getTitleBarComponent()->getBounds(), juce::Rectangle<int> (0, 0, 250, 60));
    EXPECT_EQ (e.sidePanel->getDismissButton()->getBounds(), juce::Rectangle<int> (218, 6, 26, 26));
    auto* content = e.sidePanel->getContent();
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 60, 250, 540));
    EXPECT_EQ (list->getBounds(), juce::Rectangle<int> (0, 0, 250, 480));

    // Pixels: the rows' text in the text colour on the menu colour.
    auto* lf = cmn::PluginLookAndFeel::getInstance();
    const auto img = content->createComponentSnapshot (content->getLocalBounds(), true, 1.0f);
    // Counts pixels in rows top to bottom that differ strongly (distance over 40) from the menu
    // colour, that is, drawn text.
    auto countText = [&] (int top, int bottom)
    {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < 250; ++x)
                n += gputest::colourDistance (img.getPixelAt (x, y), lf->menuColour) > 40 ? 1 : 0;
        return n;
    };
    // Row r spans pixels 44r to 44r + 44, and the band from 8 to 36 inside it must hold text. The
    // area from 176 to 480 below the four rows must stay empty. The footer holds two lines of
    // text, 480 to 502 and 502 to 524, with nothing from 526 down.
    for (int row = 0; row < 4; ++row)
        EXPECT_GT (countText (row * 44 + 8, row * 44 + 36), 50) << row;
    EXPECT_EQ (countText (4 * 44, 480), 0);
    EXPECT_GT (countText (480, 502), 50); // maker and product
    EXPECT_GT (countText (502, 524), 50); // version
    EXPECT_EQ (countText (526, 540), 0);
}

TEST_F (MainMenuTest, HeaderDrawsTheLogoResampledToItsRow)
{
    EditorWindow w (processor);
    auto* header = dynamic_cast<cmn::PluginEditor::MainMenuHeader*> (w.editor->sidePanel->getTitleBarComponent());
    ASSERT_NE (header, nullptr);
    auto* lf = cmn::PluginLookAndFeel::getInstance();
    const auto full = cmn::loadImageResource (w.editor->getLogoResourceId());

    struct Case { int height; juce::Rectangle<int> logo; };
    // With a 60-pixel header the logo is 30 x 30 at (15, 15); with a 40-pixel header it is 30 x 25
    // at (12, 15). header->logo is reset to the full image each round, because painting leaves the
    // resampled copy in it, as the bounds check that follows shows.
    for (auto c : { Case { 60, { 15, 15, 30, 30 } }, Case { 40, { 12, 15, 30, 25 } } })
    {
        header->logo = full;
        header->setSize (250, c.height);
        const auto img = header->createComponentSnapshot (header->getLocalBounds(), true, 1.0f);
        EXPECT_EQ (header->logo.getBounds(), c.logo.withZeroOrigin()) << c.height;

        const auto expected = cmn::createResampledImage (full, c.logo.getWidth(), c.logo.getHeight());
        const auto centre = c.logo.getCentre();
        // The centre pixel must equal the header colour with the resampled logo's matching pixel
        // composited over it, so the logo is drawn 1:1 from that copy. Two pixels outside the
        // logo, only the header colour shows.
        EXPECT_LE (gputest::colourDistance (img.getPixelAt (centre.x, centre.y),
                                            lf->headerColour.overlaidWith (expected.getPixelAt (centre.x - c.logo.getX(), centre.y - c.logo.getY()))), 1);
        EXPECT_EQ (img.getPixelAt (c.logo.getX() - 2, c.logo.getY() - 2), lf->headerColour);
        EXPECT_EQ (img.getPixelAt (c.logo.getRight() + 2, c.logo.getCentreY()), lf->headerColour);
    }
}

TEST_F (MainMenuTest, ClickingAboutClosesThePanelAndOpensTheAboutBox)
{
    EditorWindow w (processor);
    auto& e = *w.editor;
    ASSERT_TRUE (openMenu (e));
    auto* list = e.getMainMenuList();

    // Below the last row: nothing happens.
    Mouse::click (*list, { 100, 4 * 44 + 30 });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_TRUE (e.sidePanel->isPanelShowing());
    EXPECT_EQ (findDialog (e), nullptr);

    // "About..." is the fourth row.
    Mouse::click (*list, { 100, 3 * 44 + 22 });
    EXPECT_FALSE (e.sidePanel->isPanelShowing());
    ASSERT_TRUE (gputest::pumpUntil ([&] { return findDialog (e) != nullptr; }));
    EXPECT_EQ (list->getNumSelectedRows(), 0);

    auto* dialog = findDialog (e);
    EXPECT_EQ (dialog->getName(), "About");
    auto* box = dynamic_cast<cmn::PluginAboutBox*> (dialog->getContent());
    ASSERT_NE (box, nullptr);
    // y 100 = (600 - 400) / 2 centres the 400-pixel box vertically in the 600-pixel editor.
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (312, 100, 400, 400));
    EXPECT_EQ (box->link.getBounds(), juce::Rectangle<int> (20, 340, 360, 30));
    EXPECT_TRUE (box->link.getTooltip().isEmpty());
    auto* lf = cmn::PluginLookAndFeel::getInstance();
    EXPECT_EQ (box->link.findColour (juce::HyperlinkButton::textColourId), lf->accentColour.darker (0.4f));
    EXPECT_EQ (box->link.getButtonText(), "Other software from Brisvane");
    EXPECT_EQ (box->getMakerUrl().getScheme().substring (0, 4), "http");

    // The picture: the logo resampled once to 120 x 120 at (140, 20).
    const auto full = cmn::loadImageResource (e.getLogoResourceId());
    const auto img = box->createComponentSnapshot (box->getLocalBounds(), true, 1.0f);
    // After painting, box->logo holds the 120 x 120 resampled copy. The logo sits at (140, 20),
    // where 140 = (400 - 120) / 2, so box pixel (200, 80) is logo pixel (60, 60).
    EXPECT_EQ (box->logo.getBounds(), juce::Rectangle<int> (0, 0, 120, 120));
    const auto expected = cmn::createResampledImage (full, 120, 120);
    EXPECT_LE (gputest::colourDistance (img.getPixelAt (200, 80), lf->backgroundColour.overlaidWith (expected.getPixelAt (60, 60))), 1);
    EXPECT_EQ (img.getPixelAt (10, 10), lf->backgroundColour);

    // Escape closes it.
    Mouse::key (e, juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (gputest::pumpUntil ([&] { return findDialog (e) == nullptr; }));
}

TEST_F (MainMenuTest, ActionsOfAGoneEditorAreSkipped)
{
    auto w = std::make_unique<EditorWindow> (processor);
    auto& e = *w->editor;
    // Row 3 only posts the About action. The window and editor are destroyed before the loop runs,
    // so the posted action must do nothing and no modal dialog may appear.
    e.selectedRowsChanged (3); // "About...", posted
    w.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

// "Audio/MIDI Settings..." and "Quit" are asked of the standalone window around
// the editor, which alone knows the product's application; without such a
// window neither reaches the running application.
TEST_F (MainMenuTest, SettingsAndQuitGoToTheStandaloneWindowAroundTheEditor)
{
    struct Host : juce::Component, cmn::StandaloneHost
    {
        void showAudioSettingsDialog (juce::Component& editor) override { settingsOver.push_back (&editor); }
        void requestApplicationQuit() override { ++quitRequests; }
        std::vector<juce::Component*> settingsOver;
        int quitRequests = 0;
    };

    // ForeignApplication becomes the JUCE application instance, so a quit routed to the running
    // application would show up in its counter.
    testapp::ForeignApplication app;
    ASSERT_EQ (juce::JUCEApplicationBase::getInstance(), &app);

    EditorWindow w (processor);
    auto& e = *w.editor;
    // With no StandaloneHost among the editor's parents both calls must do nothing: no quit
    // request, no stop message and no modal dialog.
    e.quit();
    e.showAudioSettings();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (app.quitRequests, 0);
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    // The same editor one level down in a standalone window.
    Host host;
    host.setBounds (e.getLocalBounds());
    w.host.addAndMakeVisible (host);
    host.addAndMakeVisible (e);
    e.showAudioSettings();
    e.quit();
    EXPECT_EQ (host.settingsOver, std::vector<juce::Component*> { &e });
    EXPECT_EQ (host.quitRequests, 1);
    EXPECT_EQ (app.quitRequests, 0) << "the window decides, not the editor";
}
} // namespace
