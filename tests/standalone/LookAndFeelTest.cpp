/*
 * Tests of the shared look-and-feel object returned by getInstance: that it stays one instance,
 * that its embedded fonts and colour table are in effect, and that it draws buttons, tooltips and
 * title bars in its own colours. Each test fetches the instance and compares results with fields
 * it exposes, such as backgroundColour, buttonColour, frameColour and iconColour. The title-bar
 * test renders a real window snapshot, writes it as a PNG in the build folder and checks chosen
 * pixels.
 */
#include "ui/PluginLookAndFeel.h"

#include "framework/EmbeddedResources.h"

#include <gtest/gtest.h>

TEST (LookAndFeel, IsOneInstanceThatShortLivedCopiesDoNotClear)
{
    auto* lf = cmn::PluginLookAndFeel::getInstance();
    ASSERT_NE (lf, nullptr);
    {
        // A separately constructed copy; destroying it must not change what getInstance returns.
        const cmn::PluginLookAndFeel temporary;
        EXPECT_EQ (temporary.backgroundColour, juce::Colour (0xFF0E1621));
    }
    EXPECT_EQ (cmn::PluginLookAndFeel::getInstance(), lf);
}

TEST (LookAndFeel, EmbeddedFontsGiveTheDefaultButtonHeight)
{
    auto* lf = cmn::PluginLookAndFeel::getInstance();
    // With the fonts loaded, both fonts are 16 high and both kinds of button are 29 high.
    ASSERT_TRUE (lf->hasEmbeddedFonts());
    EXPECT_FLOAT_EQ (lf->regularFont.getHeight(), 16.0f);
    EXPECT_FLOAT_EQ (lf->boldFont.getHeight(), 16.0f);
    EXPECT_EQ (lf->getDefaultButtonHeight(), 29);
    EXPECT_EQ (lf->getAlertWindowButtonHeight(), 29);
}

TEST (LookAndFeel, DefaultSansSerifIsTheRegularResourceAndBoldFontTheBoldOne)
{
    // Builds typefaces straight from the embedded resource data, to compare with what the
    // look-and-feel hands out.
    const auto fromResource = [] (int id)
    {
        juce::MemoryBlock data;
        EXPECT_TRUE (cmn::loadEmbeddedResource (id, data)) << id;
        return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    };
    const auto regular = fromResource (64000);
    const auto bold = fromResource (64001);
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);
    // The two resources must differ in style, or the comparisons below could not tell them apart.
    ASSERT_NE (regular->getStyle(), bold->getStyle());

    // regularFont names the default typeface, so it and JUCE's own text use
    // whatever this look-and-feel maps that name to: resource 64000.
    auto* lf = cmn::PluginLookAndFeel::getInstance();
    EXPECT_EQ (lf->regularFont.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());

    // Both regularFont and a plain 12-point Font, which uses the default sans-serif name, must
    // resolve to the regular resource's typeface.
    for (const auto& font : { lf->regularFont, juce::Font (12.0f) })
    {
        const auto face = lf->getTypefaceForFont (font);
        ASSERT_NE (face, nullptr);
        EXPECT_EQ (face->getName(), regular->getName());
        EXPECT_EQ (face->getStyle(), regular->getStyle());
    }

    // boldFont carries its typeface directly, matched by name and style against the bold resource.
    EXPECT_EQ (lf->boldFont.getTypefacePtr()->getName(), bold->getName());
    EXPECT_EQ (lf->boldFont.getTypefacePtr()->getStyle(), bold->getStyle());
}

TEST (LookAndFeel, ColourTable)
{
    auto* lf = cmn::PluginLookAndFeel::getInstance();
    EXPECT_EQ (lf->buttonTextColour.getARGB(), 0xBFFCFCFCu);
    EXPECT_EQ (lf->closeOverColour.getARGB(), 0xFFE92539u);
    EXPECT_EQ (lf->findColour (juce::ListBox::backgroundColourId).getARGB(), 0xFF17212Bu);
    // ComboBox colours follow the look-and-feel's own fields rather than fixed values.
    EXPECT_EQ (lf->findColour (juce::ComboBox::backgroundColourId), lf->backgroundColour);
    EXPECT_EQ (lf->findColour (juce::ComboBox::textColourId), lf->textColour);
    // untouched identifiers keep the V4 scheme
    juce::LookAndFeel_V4 v4;
    // An identifier the look-and-feel does not set gives the same colour as a plain
    // LookAndFeel_V4.
    EXPECT_EQ (lf->findColour (juce::TextButton::buttonColourId), v4.findColour (juce::TextButton::buttonColourId));
}

TEST (LookAndFeel, ButtonFillIgnoresThePassedColour)
{
    auto* lf = cmn::PluginLookAndFeel::getInstance();
    juce::TextButton button ("b");
    button.setBounds (0, 0, 40, 20);

    juce::Image image (juce::Image::ARGB, 40, 20, true);
    {
        juce::Graphics g (image);
        // Red is passed as the background colour; the pixel check below shows it is not what gets
        // drawn.
        lf->drawButtonBackground (g, button, juce::Colours::red, false, false);
    }
    // The centre pixel (20, 10) of the 40 by 20 image must match buttonColour at 0.9 saturation
    // within 1 per channel.
    const auto centre = image.getPixelAt (20, 10);
    const auto expected = lf->buttonColour.withMultipliedSaturation (0.9f);
    EXPECT_NEAR (centre.getRed(), expected.getRed(), 1);
    EXPECT_NEAR (centre.getGreen(), expected.getGreen(), 1);
    EXPECT_NEAR (centre.getBlue(), expected.getBlue(), 1);
}

TEST (LookAndFeel, TitleBarButtons)
{
    auto* lf = cmn::PluginLookAndFeel::getInstance();
    // Types 1, 2 and 4 give buttons with these names; type 3 gives no button.
    for (const auto& [type, name] : { std::pair<int, const char*> { 1, "minimise" }, { 2, "maximise" }, { 4, "close" } })
    {
        std::unique_ptr<juce::Button> b (lf->createDocumentWindowButton (type));
        ASSERT_NE (b, nullptr);
        EXPECT_EQ (b->getName(), name);
    }
    EXPECT_EQ (lf->createDocumentWindowButton (3), nullptr);
}

TEST (LookAndFeel, TooltipBoundsStayInsideTheParentArea)
{
    auto* lf = cmn::PluginLookAndFeel::getInstance();
    const juce::Rectangle<int> parent (0, 0, 300, 200);
    // 200 repeats of "word " make 1000 characters, enough to force wrapping.
    const juce::String longText = juce::String::repeatedString ("word ", 200);

    // Two corners and the centre: near an edge the bounds must be moved or clipped to stay inside
    // the parent.
    for (const auto pos : { juce::Point<int> (5, 5), juce::Point<int> (295, 195), juce::Point<int> (150, 100) })
    {
        const auto r = lf->getTooltipBounds (longText, pos, parent);
        EXPECT_TRUE (parent.contains (r)) << r.toString();
    }

    const auto layout = lf->layoutTooltipText (longText, juce::Colours::white);
    // The laid-out text is at most 400 wide and spread over several lines.
    EXPECT_LE (layout.getWidth(), 400.0f);
    EXPECT_GT (layout.getNumLines(), 1);
}

TEST (LookAndFeel, TitleBarOfAnInactiveWindowIsTheDarkenedFrameColourWithFramedButtons)
{
    auto* lf = cmn::PluginLookAndFeel::getInstance();
    // The final false keeps the window off the desktop, so it is drawn as inactive.
    juce::DocumentWindow window ("Halvern", lf->backgroundColour, juce::DocumentWindow::allButtons, false);
    window.setLookAndFeel (lf);
    window.setTitleBarHeight (26);
    window.setSize (400, 120);

    const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    // The snapshot is also written to tests/standalone/title_bar.png under the build folder;
    // nothing below reads the file back.
    juce::PNGImageFormat().writeImageToStream (image, *juce::File (HALVERN_BINARY_DIR)
                                                          .getChildFile ("tests/standalone/title_bar.png")
                                                          .createOutputStream());

    const auto border = window.getBorderThickness();
    // 13 pixels below the top border is the middle of the 26-pixel title bar set above.
    const auto titleY = border.getTop() + 13;
    // Left of the centred title: the frame colour, darker as the window is inactive.
    EXPECT_EQ (image.getPixelAt (border.getLeft() + 20, titleY).getARGB(), lf->frameColour.darker (0.2f).getARGB());

    // Button backgrounds (not under the mouse) are the frame colour; their
    // glyphs are drawn in the icon colour.
    auto* close = window.getCloseButton();
    ASSERT_NE (close, nullptr);
    const auto closeArea = close->getBoundsInParent();
    // The pixel one in from the close button's top-left corner shows its background.
    EXPECT_EQ (image.getPixelAt (closeArea.getX() + 1, closeArea.getY() + 1).getARGB(), lf->frameColour.getARGB());

    // The cross is thin and anti-aliased: its strongest pixel must lean from
    // the frame colour towards the icon colour (blue-grey), not the button's
    // own red.
    const auto distance = [] (juce::Colour a, juce::Colour b)
    {
        // Sum of absolute channel differences, e.g. (10, 20, 30) against (0, 0, 0) gives 60.
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
    };
    // Scans the close button's area for the pixel farthest from the frame colour.
    juce::Colour strongest = lf->frameColour;
    for (int y = closeArea.getY(); y < closeArea.getBottom(); ++y)
        for (int x = closeArea.getX(); x < closeArea.getRight(); ++x)
            if (distance (image.getPixelAt (x, y), lf->frameColour) > distance (strongest, lf->frameColour))
                strongest = image.getPixelAt (x, y);

    // The strongest pixel must be more than 60 from the frame colour, closer to the icon colour
    // than to the frame colour, and bluer than it is red.
    EXPECT_GT (distance (strongest, lf->frameColour), 60) << strongest.toString();
    EXPECT_LT (distance (strongest, lf->iconColour), distance (strongest, lf->frameColour)) << strongest.toString();
    EXPECT_GT (strongest.getBlue(), strongest.getRed()) << strongest.toString();

    // Puts the window back on the default look-and-feel before it goes out of scope.
    window.setLookAndFeel (nullptr);
}
