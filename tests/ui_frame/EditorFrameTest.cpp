/*
 * Checks the plugin editor's frame on an X display, covering several behaviours. These are the
 * 1024 x 600 default layout and its size limits, where the control panel sits for a stored centre,
 * and how dragging the panel writes that centre back into the processor. Also covered are the
 * restored editor size, the context menu from a right click or a long touch, the seasonal drawing
 * chosen by a replaceable clock, closing dialogs with the editor, the embedded typeface, dropped
 * preset files and when the panel background is resampled. Each test builds an EditorWindow over
 * the fixture's processor, so values set on the processor beforehand are what the editor starts
 * from.
 */
#include "tests/common/MouseEvents.h"
#include "tests/gpu/GlTestSupport.h"
#include "tests/ui_frame/TestEditor.h"

#include "framework/EmbeddedResources.h"
#include "ui/dialogs/FullClientDialog.h"
#include "ui/PluginLookAndFeel.h"
#include "ui/images/ImageHelpers.h"
#include "ui/panels/PluginSidePanel.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using uitest::EditorWindow;
using uitest::Mouse;

// A point of the control panel's background, away from its controls.
juce::Point<int> grabPoint (juce::Component& panel)
{
    // (30, 200) is in the panel's own coordinates, shifted by the panel's position in the editor
    // to give an editor-local point. For the centred panel at (187, 176) it is (217, 376).
    return panel.getPosition() + juce::Point<int> (30, 200);
}

class EditorFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stops each test at once when no display is set, because the editor window and its OpenGL
        // context need one.
        ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "these tests need an X display (Xvfb)";
    }

    void TearDown() override
    {
        // The touch-input switch and the clock are static state of the control panel class, so a
        // test that sets them would otherwise leak them into the tests after it.
        cmn::PluginControlPanel::setTouchInput (std::nullopt);
        cmn::PluginControlPanel::setClock (nullptr);
    }

    bool waitForGl (uitest::TestEditor& e)
    {
        // contextAlive is read atomically. The message loop is pumped for up to 10000 ms until it
        // turns true, and the result is false on timeout.
        return gputest::pumpUntil ([&] { return e.renderManager->contextAlive.load(); }, 10000);
    }

    DetuneProcessor processor;
};

TEST_F (EditorFrameTest, LayoutOfA1024x600EditorOnTheOpenGLContext)
{
    // A centre of (0.5, 0.5) puts the 651 x 249 panel's top-left at (512 - 325, 30 + 270 - 124) =
    // (187, 176).
    processor.controlPanelX = 0.5f;
    processor.controlPanelY = 0.5f;
    EditorWindow w (processor);
    auto& e = *w.editor;
    ASSERT_TRUE (waitForGl (e)) << "no OpenGL context came alive";

    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 1024, 600));
    // The central panel leaves a 30-pixel row above and below it: 600 - 60 = 540 high.
    EXPECT_EQ (e.centralPanel->getBounds(), juce::Rectangle<int> (0, 30, 1024, 540));
    EXPECT_EQ (e.controlPanel->getBounds(), juce::Rectangle<int> (187, 176, 651, 249));

    int minW = 0, minH = 0, maxW = 0, maxH = 0;
    e.getSizeLimits (minW, minH, maxW, maxH);
    // The four limits are packed into a Rectangle only to compare them in one check: a minimum of
    // 771 x 600 and a maximum of 10000 x 10000.
    EXPECT_EQ (juce::Rectangle<int> (minW, minH, maxW, maxH), juce::Rectangle<int> (771, 600, 10000, 10000));

    // Controls by relative bounds: (0.5, 0.25, 0.1, 0.5) of 651 x 249.
    auto& panel = *e.testPanel();
    // The fractional edges 325.5 to 390.6 and 62.25 to 186.75 become 325 to 391 and 62 to 187, so
    // the control is 66 wide and 125 high.
    EXPECT_EQ (panel.controls[0]->getBounds(), juce::Rectangle<int> (325, 62, 66, 125));
    EXPECT_EQ (panel.controls[2]->getBounds(), juce::Rectangle<int> ());

    // The picture: top strip, central panel, the control panel's scaled background.
    const auto img = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    auto* lf = cmn::PluginLookAndFeel::getInstance();
    EXPECT_EQ (img.getPixelAt (1000, 10), lf->barColour); // right of the toolbar's buttons
    EXPECT_EQ (img.getPixelAt (20, 100), lf->panelColour);
    const auto background = cmn::createResampledImage (cmn::loadImageResource (cmn::ResourceId::controlPanelBackground), 651, 249);
    // Each sampled point must be the resampled background composited over panelColour, within a
    // colour distance of 1. The points are offset by the panel's (187, 176).
    for (auto p : { juce::Point<int> (20, 20), juce::Point<int> (300, 200), juce::Point<int> (640, 240) })
        EXPECT_LE (gputest::colourDistance (img.getPixelAt (187 + p.x, 176 + p.y),
                                            lf->panelColour.overlaidWith (background.getPixelAt (p.x, p.y))), 1)
            << p.toString();
}

TEST_F (EditorFrameTest, ControlPanelPlacementTable)
{
    // Each row holds a stored centre and the top-left it should give, with vertical clamping into
    // 30..321 already written into the rows. For (0.25, 0.75), x = 256 - 325 = -69 clamps to 0 and
    // y = 30 + 405 - 124 = 311 is already inside. For (1, 1), 699 becomes 373 and 446 becomes 321.
    struct Case { float cx, cy; juce::Point<int> topLeft; };
    // Central area (0, 30, 1024, 540), panel 651 x 249.
    const Case cases[] = {
        { 0.0f, 0.0f, { 0, 30 } },
        { 1.0f, 1.0f, { 1024 - 651, 570 - 249 } },
        { 0.5f, 0.0f, { 187, 30 } },
        { 0.5f, 0.5f, { 187, 176 } },
        { 0.25f, 0.75f, { 256 - 325, 30 + 405 - 124 } },
    };

    EditorWindow w (processor);
    auto& e = *w.editor;

    for (const auto& c : cases)
    {
        processor.controlPanelX = c.cx;
        processor.controlPanelY = c.cy;
        // The same editor is reused for every row, so the position is recomputed explicitly after
        // each change of the stored centre.
        e.updateControlPanelPosition();
        auto expected = c.topLeft;
        // Only x is clamped here, into 0..373, because the y values in the table are already
        // clamped.
        expected.x = juce::jlimit (0, 1024 - 651, expected.x);
        EXPECT_EQ (e.controlPanel->getPosition(), expected) << c.cx << "," << c.cy;
    }

    // A panel wider than the area is flush right and sticks out on the left.
    processor.controlPanelX = 0.0f;
    e.controlPanel->setSize (1100, 249);
    e.updateControlPanelPosition();
    // 1024 - 1100 = -76: once the panel cannot fit, its right edge stays flush with the area and
    // the left side overhangs.
    EXPECT_EQ (e.controlPanel->getX(), 1024 - 1100);
}

TEST_F (EditorFrameTest, StoredSizeIsRestoredAndOnlyLaterResizesAreStored)
{
    // First start: the default size, and the constructor's sizes are not stored.
    {
        EditorWindow w (processor);
        EXPECT_EQ (w.editor->getBounds().getBottomRight(), juce::Point<int> (1024, 600));
        // -1 is the value for no stored width; constructing the editor and laying it out must not
        // write one.
        EXPECT_EQ (processor.editorWidth, -1);
        // A resize made after construction is stored at once, in both dimensions.
        w.editor->setSize (1200, 700);
        EXPECT_EQ (processor.editorWidth, 1200);
        EXPECT_EQ (processor.editorHeight, 700);
    }

    EditorWindow again (processor);
    EXPECT_EQ (again.editor->getWidth(), 1200);
    EXPECT_EQ (again.editor->getHeight(), 700);
    // The restored 700-high editor gives a 640-high central panel, keeping the two 30-pixel rows.
    EXPECT_EQ (again.editor->centralPanel->getBounds(), juce::Rectangle<int> (0, 30, 1200, 640));

    // A stored size below the limits grows to the minimum.
    processor.editorWidth = 500;
    processor.editorHeight = 300;
    EditorWindow small (processor);
    EXPECT_EQ (small.editor->getWidth(), 771);
    EXPECT_EQ (small.editor->getHeight(), 600);
}

TEST_F (EditorFrameTest, WithoutControlPanelTheLimitsAre1024x600)
{
    // With false as the second argument there is no control panel, and the minimum becomes the
    // full 1024 x 600.
    EditorWindow w (processor, false);
    int minW = 0, minH = 0, maxW = 0, maxH = 0;
    w.editor->getSizeLimits (minW, minH, maxW, maxH);
    EXPECT_EQ (juce::Rectangle<int> (minW, minH, maxW, maxH), juce::Rectangle<int> (1024, 600, 10000, 10000));

    // A drag still stores the centre, relative to the central panel, and
    // nothing in the editor moves.
    const auto layout = [&]
    {
        // Collects the bounds of every child of the editor in child order, so any move or resize
        // shows up as a difference.
        std::vector<juce::Rectangle<int>> bounds;
        for (auto* c : w.editor->getChildren())
            bounds.push_back (c->getBounds());
        return bounds;
    };
    const auto before = layout();
    const auto central = w.editor->centralPanel->getScreenBounds();
    ASSERT_EQ (central.getWidth(), 1024);
    // This is a screen point a quarter into the central panel's width and height. 256 / 1024 and
    // 135 / 540 are exactly 0.25, so the floats compare equal.
    w.editor->moveControlPanel (central.getPosition() + juce::Point<int> (central.getWidth() / 4, central.getHeight() / 4));
    EXPECT_EQ (processor.controlPanelX, 0.25f);
    EXPECT_EQ (processor.controlPanelY, 0.25f);
    w.editor->updateControlPanelPosition();
    // Without a panel, applying the stored centre leaves every child where it was.
    EXPECT_EQ (layout(), before);
}

TEST_F (EditorFrameTest, DraggingTheControlPanelStoresAClampedCentreThatSurvivesTheState)
{
    processor.controlPanelX = 0.5f;
    processor.controlPanelY = 0.5f;
    EditorWindow w (processor);
    auto& e = *w.editor;
    auto& panel = *e.controlPanel;

    // By (+40, -10): the centre moves by exactly that.
    const auto start = grabPoint (panel);
    // The drag starts on the panel's background, away from its controls, so it moves the panel
    // itself.
    Mouse::dragFromTo (e, start, start + juce::Point<int> (40, -10));
    EXPECT_EQ (panel.getPosition(), juce::Point<int> (187 + 40, 176 - 10));
    // The centre (512, 270) in central-panel coordinates moves to (552, 260), which is stored as
    // fractions of 1024 and 540.
    EXPECT_FLOAT_EQ (processor.controlPanelX, (512.0f + 40.0f) / 1024.0f);
    EXPECT_FLOAT_EQ (processor.controlPanelY, (270.0f - 10.0f) / 540.0f);

    // Far beyond the top-left corner: 0 and 0, the panel in the corner.
    Mouse::dragFromTo (e, grabPoint (panel), { -3000, -3000 });
    // Fractions below 0 are clamped to 0, which places the panel flush with the central area's
    // top-left at (0, 30).
    EXPECT_EQ (processor.controlPanelX, 0.0f);
    EXPECT_EQ (processor.controlPanelY, 0.0f);
    EXPECT_EQ (panel.getPosition(), juce::Point<int> (0, 30));

    // Beyond the right edge, inside vertically: x is 1, y stays a fraction.
    Mouse::dragFromTo (e, grabPoint (panel), { 5000, 300 });
    EXPECT_EQ (processor.controlPanelX, 1.0f);
    // y = 300 lands inside the 540-high area, so only x is clamped.
    EXPECT_GT (processor.controlPanelY, 0.0f);
    EXPECT_LT (processor.controlPanelY, 1.0f);
    const float storedY = processor.controlPanelY;

    // The centre travels in the state block.
    juce::MemoryBlock state;
    // A round trip through a fresh processor: both fractions must survive getStateInformation
    // followed by setStateInformation.
    processor.getStateInformation (state);
    DetuneProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.controlPanelX, 1.0f);
    EXPECT_FLOAT_EQ (restored.controlPanelY, storedY);
}

TEST_F (EditorFrameTest, AnEmptyCentralAreaStoresNoCentre)
{
    processor.controlPanelX = 0.25f;
    processor.controlPanelY = 0.75f;
    EditorWindow w (processor);
    auto& e = *w.editor;

    // The central area is tried with zero width, zero height and both. Each time, moveControlPanel
    // must leave the 0.25 and 0.75 set before the window untouched.
    for (auto size : { juce::Point<int> (0, 540), juce::Point<int> (1024, 0), juce::Point<int> (0, 0) })
    {
        e.centralPanel->setSize (size.x, size.y);
        e.moveControlPanel (e.localPointToGlobal (juce::Point<int> (100, 100)));
        EXPECT_EQ (processor.controlPanelX, 0.25f) << size.toString();
        EXPECT_EQ (processor.controlPanelY, 0.75f) << size.toString();
    }
}

TEST_F (EditorFrameTest, PopupClickAsksForTheMenuAndDoesNotMoveThePanel)
{
    EditorWindow w (processor);
    auto& e = *w.editor;
    auto& panel = *e.testPanel();
    const auto before = panel.getBounds();

    // JUCE's popup click: the right button (Ctrl-click is one only on macOS).
    for (auto mods : { juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                       juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::shiftModifier) })
    {
        const int menusBefore = panel.contextMenus;
        // Each press, drag and release with the popup button must count exactly one menu and move
        // nothing, even though the pointer travels 50 pixels.
        Mouse::dragFromTo (e, grabPoint (panel), grabPoint (panel) + juce::Point<int> (50, 50), 4, mods);
        EXPECT_EQ (panel.contextMenus, menusBefore + 1);
        EXPECT_EQ (panel.getBounds(), before);
    }

    // A plain left press asks for nothing.
    Mouse::click (e, grabPoint (panel));
    // After the two popup drags the count is 2, and the plain left click adds none.
    EXPECT_EQ (panel.contextMenus, 2);
}

TEST_F (EditorFrameTest, LongTouchOpensTheMenuAndMovingCancelsIt)
{
    // Makes the panel treat presses as touches for this test only; TearDown resets it.
    cmn::PluginControlPanel::setTouchInput (true);
    EditorWindow w (processor);
    auto& e = *w.editor;
    auto& panel = *e.testPanel();
    const auto centre = grabPoint (panel);

    // Held still: the menu after 750 ms, not before.
    Mouse::press (e, centre);
    // A touch press only starts the panel's timer; the menu comes when the timer fires.
    EXPECT_TRUE (panel.isTimerRunning());
    EXPECT_EQ (panel.contextMenus, 0);
    // pumpUntil runs the message loop so the timer can fire. The timer must be stopped once the
    // menu has been counted.
    EXPECT_TRUE (gputest::pumpUntil ([&] { return panel.contextMenus == 1; }));
    EXPECT_FALSE (panel.isTimerRunning());
    Mouse::release (e, centre);

    // Moved 5 pixels: still pending; 6: cancelled.
    Mouse::press (e, centre);
    // (3, 4) is 5 pixels from the press point and still within the allowed movement. (6, 0) is 6
    // pixels away and stops the timer.
    Mouse::drag (e, centre + juce::Point<int> (3, 4));
    EXPECT_TRUE (panel.isTimerRunning());
    Mouse::drag (e, centre + juce::Point<int> (6, 0));
    EXPECT_FALSE (panel.isTimerRunning());
    Mouse::release (e, centre + juce::Point<int> (6, 0));
    // A second of message loop shows that the stopped timer did not fire later: the count stays at
    // 1.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
    EXPECT_EQ (panel.contextMenus, 1);

    // Lifting the finger closes the popup menu opened during the press, 250 ms later.
    Mouse::press (e, centre);
    juce::PopupMenu menu;
    menu.addItem (1, "item");
    // A menu opened while the finger is down becomes the only modal component. The release must
    // not close it at once, only some time later.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 100, 100, 10, 10 }));
    ASSERT_TRUE (gputest::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 1; }));
    Mouse::release (e, centre);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
    EXPECT_TRUE (gputest::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
}

TEST_F (EditorFrameTest, SeasonalOverlayFollowsTheClock)
{
    // juce::Time months count from 0, so 11 is December and 9 is October. Resource 0 is expected
    // to give no overlay at all.
    struct Case { int month, day; int resource; };
    const Case cases[] = {
        { 11, 21, cmn::ResourceId::decemberDrawing }, { 11, 31, cmn::ResourceId::decemberDrawing },
        { 9, 21, cmn::ResourceId::octoberDrawing },   { 9, 31, cmn::ResourceId::octoberDrawing },
        { 11, 20, 0 }, { 9, 20, 0 }, { 5, 21, 0 }, { 0, 1, 0 },
    };

    for (const auto& c : cases)
    {
        const juce::Time date (2026, c.month, c.day, 12, 0);
        // The static lookup and an editor built with the replaced clock must agree for every row's
        // noon.
        EXPECT_EQ (cmn::PluginControlPanel::seasonalDrawingFor (date), c.resource) << c.month << "/" << c.day;

        // The captured date becomes the clock the panel reads when the editor is built.
        cmn::PluginControlPanel::setClock ([date] { return date; });
        EditorWindow w (processor);
        auto* overlay = w.editor->controlPanel->overlay.get();
        ASSERT_EQ (overlay != nullptr, c.resource != 0) << c.month << "/" << c.day;

        if (overlay != nullptr)
        {
            // The overlay is the drawing of that resource: same pixels.
            juce::MemoryBlock svg;
            ASSERT_TRUE (cmn::loadEmbeddedResource (c.resource, svg));
            auto expected = cmn::createDrawableFromSvg (svg.getData(), svg.getSize());
            auto draw = [] (const juce::Drawable& d)
            {
                // Both drawings are stretched into the same transparent 40 x 40 picture, so they
                // can be compared pixel by pixel.
                juce::Image img (juce::Image::ARGB, 40, 40, true);
                juce::Graphics g (img);
                d.drawWithin (g, { 0.0f, 0.0f, 40.0f, 40.0f }, juce::RectanglePlacement::stretchToFit, 1.0f);
                return img;
            };
            const auto a = draw (*overlay), b = draw (*expected);
            int opaque = 0;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x)
                {
                    ASSERT_EQ (a.getPixelAt (x, y), b.getPixelAt (x, y));
                    opaque += a.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
                }
            // More than 100 non-transparent pixels show the drawing is not empty, since two empty
            // pictures would also match.
            EXPECT_GT (opaque, 100);
        }
    }
}

TEST_F (EditorFrameTest, ClosingTheEditorClosesItsDialogsAndKeepsTheLiveValuesInTheActiveState)
{
    auto w = std::make_unique<EditorWindow> (processor);
    auto* semis = processor.params.getParameter ("semitones");
    ASSERT_NE (semis, nullptr);
    // setValueNotifyingHost takes the normalised 0..1 value, as a host would set it.
    semis->setValueNotifyingHost (0.75f);

    bool closed = false;
    struct Watched : juce::Component
    {
        // Content that raises a flag from its destructor, so the dialog's deletion can be
        // observed.
        explicit Watched (bool& f) : flag (f) { setSize (100, 100); }
        ~Watched() override { flag = true; }
        bool& flag;
    };
    auto dialog = cmn::FullClientDialog::show (w->editor.get(), "t", new Watched (closed), true, true);
    ASSERT_NE (dialog, nullptr);

    w.reset();
    // Destroying the window and its editor must close the dialog. The loop is pumped until the
    // content's destructor has run.
    EXPECT_TRUE (gputest::pumpUntil ([&] { return closed; }));
    const auto* stored = processor.isStateB ? &processor.stateB : &processor.stateA;
    // Whichever of the two state slots is active must hold the value that was live when the editor
    // closed. The -1 default makes a missing attribute fail.
    EXPECT_NEAR (stored->getDoubleAttribute ("semitones", -1.0), 0.75, 1e-6);
}

// Once the editor has made the look-and-feel the default, a label draws in the
// embedded typeface, even when the regular font was measured before through
// JUCE's own look-and-feel (which resolves it to the system face).
TEST_F (EditorFrameTest, TextInTheEditorDrawsInTheEmbeddedTypeface)
{
    auto* lf = cmn::PluginLookAndFeel::getInstance();
    ASSERT_TRUE (lf->hasEmbeddedFonts());
    // As at start-up: JUCE's own look-and-feel is the default when the regular
    // font is first measured (a fresh font and cache, as in a fresh process).
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    // Clearing the typeface cache after unsetting the default look-and-feel, then assigning a new
    // font, makes the font's first measurement resolve to a system face.
    juce::Typeface::clearTypefaceCache();
    lf->regularFont = juce::Font (16.0f, juce::Font::plain);
    const auto systemWidth = lf->regularFont.getStringWidthFloat ("Halvern detune");
    const auto systemFace = lf->regularFont.getTypefacePtr();
    // If the measured face were already the embedded one, the pixel comparisons below would show
    // nothing.
    ASSERT_NE (systemFace->getName(), "Roboto") << "the fault needs a system face to show";

    EditorWindow w (processor);
    juce::Label label ("label", "Halvern detune 1234");
    label.setBounds (10, 40, 300, 30);
    w.editor->addAndMakeVisible (label);

    // The label is snapshotted after the editor has made its look-and-feel the default.
    const auto drawn = label.createComponentSnapshot (label.getLocalBounds(), true, 1.0f);

    // The same text drawn where the label draws it, in a given typeface.
    auto drawnIn = [&] (juce::Typeface::Ptr face)
    {
        // Repeats the label's text drawing: its text colour, the area inside its border, its
        // justification, its minimum horizontal scale, and as many lines as the font height fits,
        // at least one.
        juce::Image img (juce::Image::ARGB, label.getWidth(), label.getHeight(), true);
        juce::Graphics g (img);
        const auto font = juce::Font (face).withHeight (16.0f);
        g.setFont (font);
        g.setColour (label.findColour (juce::Label::textColourId));
        const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
        g.drawFittedText (label.getText(), area, label.getJustificationType(),
                          juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())), label.getMinimumHorizontalScale());
        return img;
    };

    juce::MemoryBlock ttf;
    ASSERT_TRUE (cmn::loadEmbeddedResource (cmn::ResourceId::regularFont, ttf));
    // The embedded font data is turned into a typeface directly, independent of the look-and-feel,
    // to serve as the reference.
    const auto roboto = juce::Typeface::createSystemTypefaceFor (ttf.getData(), ttf.getSize());
    auto differing = [&] (const juce::Image& a, const juce::Image& b)
    {
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
    };

    // Not one pixel may differ from the embedded face, while the system face must differ in more
    // than 100, so the two references are clearly told apart.
    EXPECT_EQ (differing (drawn, drawnIn (roboto)), 0);
    EXPECT_GT (differing (drawn, drawnIn (systemFace)), 100);

    // Measured text too: the advance of the regular font is Roboto's.
    EXPECT_FLOAT_EQ (lf->regularFont.getStringWidthFloat ("Halvern detune"),
                     juce::Font (roboto).withHeight (16.0f).getStringWidthFloat ("Halvern detune"));
    EXPECT_NE (lf->regularFont.getStringWidthFloat ("Halvern detune"), systemWidth);

    // JUCE's own text (a default font, as popup menus and alerts use) too.
    EXPECT_EQ (juce::Font (15.0f).getTypefacePtr()->getName(), roboto->getName());
    EXPECT_FLOAT_EQ (juce::Font (15.0f).getStringWidthFloat ("Halvern detune"),
                     juce::Font (roboto).withHeight (15.0f).getStringWidthFloat ("Halvern detune"));
    w.editor->removeChildComponent (&label);
}
} // namespace

namespace
{
TEST_F (EditorFrameTest, DroppedPresetFilesAreImportedAndOtherFilesRefused)
{
    uitest::ScratchHome home;
    EditorWindow w (processor);
    auto& e = *w.editor;
    const juce::StringArray presetFiles { "/tmp/x/one.sp_preset" }, otherFiles { "/tmp/x/one.txt", "/tmp/x/two.wav" };

    // No preset manager: nothing is accepted.
    e.presetManager.reset();
    EXPECT_FALSE (e.isInterestedInFileDrag (presetFiles));
    e.filesDropped (presetFiles, 10, 10);

    e.presetManager = std::make_unique<cmn::PluginPresetManager> (processor, nullptr);
    EXPECT_TRUE (e.isInterestedInFileDrag (presetFiles));
    // One matching file among others is enough for the drag to be accepted.
    EXPECT_TRUE (e.isInterestedInFileDrag (juce::StringArray { "/a/b.txt", "/a/c.sp_preset" }));
    EXPECT_FALSE (e.isInterestedInFileDrag (otherFiles));

    // A real preset file dropped from outside the preset folder is imported into it.
    const auto folder = e.presetManager->getPresetFolder();
    // Counts preset files under the folder, searching subfolders too.
    auto countPresets = [&] { return folder.findChildFiles (juce::File::findFiles, true, "*.sp_preset").size(); };
    const int before = countPresets();
    std::unique_ptr<juce::XmlElement> xml (cmn::PluginPresetManager::createPresetXml (processor, "{1C9D2E3F-0000-4000-8000-000000000001}", "Dropped"));
    ASSERT_NE (xml, nullptr);
    const auto source = home.root.getChildFile ("Dropped.sp_preset");
    // The preset is written under the scratch root, outside the preset folder.
    ASSERT_TRUE (e.presetManager->savePresetFile (*xml, source, true));

    e.filesDropped (juce::StringArray { source.getFullPathName() }, 300, 200);
    // The drop adds one preset to the folder and leaves the source in place, so it is copied
    // rather than moved.
    EXPECT_EQ (countPresets(), before + 1);
    EXPECT_TRUE (source.existsAsFile());
}
} // namespace

namespace
{
TEST_F (EditorFrameTest, TheBackgroundIsResampledOnlyWhenThePanelSizeChanges)
{
    EditorWindow w (processor);
    auto& e = *w.editor;
    auto& panel = *e.controlPanel;

    (void) e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    ASSERT_TRUE (panel.scaledBackground.isValid());
    EXPECT_EQ (panel.scaledBackground.getBounds(), juce::Rectangle<int> (0, 0, 651, 249));
    // The pixel-data pointer identifies the picture: an unchanged pointer means no new resampling
    // took place.
    const auto* kept = panel.scaledBackground.getPixelData();

    // The editor grows, the panel keeps its size and its picture.
    e.setSize (1300, 800);
    (void) e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (panel.getWidth(), 651);
    EXPECT_EQ (panel.scaledBackground.getPixelData(), kept);

    // A new panel size is resampled anew.
    panel.setSize (400, 153);
    (void) e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (panel.scaledBackground.getBounds(), juce::Rectangle<int> (0, 0, 400, 153));
}
} // namespace
