#include "ui/PluginLookAndFeel.h"

#include <gtest/gtest.h>

TEST (LookAndFeel, IsOneInstanceThatShortLivedCopiesDoNotClear)
{
    auto* lf = cmn::PluginLookAndFeel::getInstance();
    ASSERT_NE (lf, nullptr);
    {
        const cmn::PluginLookAndFeel temporary;
        EXPECT_EQ (temporary.backgroundColour, juce::Colour (0xFF0E1621));
    }
    EXPECT_EQ (cmn::PluginLookAndFeel::getInstance(), lf);
}

TEST (LookAndFeel, EmbeddedFontsGiveTheDefaultButtonHeight)
{
    auto* lf = cmn::PluginLookAndFeel::getInstance();
    ASSERT_TRUE (lf->hasEmbeddedFonts());
    EXPECT_FLOAT_EQ (lf->regularFont.getHeight(), 16.0f);
    EXPECT_FLOAT_EQ (lf->boldFont.getHeight(), 16.0f);
    EXPECT_EQ (lf->getDefaultButtonHeight(), 29);
    EXPECT_EQ (lf->getAlertWindowButtonHeight(), 29);
    EXPECT_NE (lf->regularFont.getTypefacePtr()->getName(), lf->boldFont.getTypefacePtr()->getName());
}

TEST (LookAndFeel, ColourTable)
{
    auto* lf = cmn::PluginLookAndFeel::getInstance();
    EXPECT_EQ (lf->buttonTextColour.getARGB(), 0xBFFCFCFCu);
    EXPECT_EQ (lf->closeOverColour.getARGB(), 0xFFE92539u);
    EXPECT_EQ (lf->findColour (juce::ListBox::backgroundColourId).getARGB(), 0xFF17212Bu);
    EXPECT_EQ (lf->findColour (juce::ComboBox::backgroundColourId), lf->backgroundColour);
    EXPECT_EQ (lf->findColour (juce::ComboBox::textColourId), lf->textColour);
    // untouched identifiers keep the V4 scheme
    juce::LookAndFeel_V4 v4;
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
        lf->drawButtonBackground (g, button, juce::Colours::red, false, false);
    }
    const auto centre = image.getPixelAt (20, 10);
    const auto expected = lf->buttonColour.withMultipliedSaturation (0.9f);
    EXPECT_NEAR (centre.getRed(), expected.getRed(), 1);
    EXPECT_NEAR (centre.getGreen(), expected.getGreen(), 1);
    EXPECT_NEAR (centre.getBlue(), expected.getBlue(), 1);
}

TEST (LookAndFeel, TitleBarButtons)
{
    auto* lf = cmn::PluginLookAndFeel::getInstance();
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
    const juce::String longText = juce::String::repeatedString ("word ", 200);

    for (const auto pos : { juce::Point<int> (5, 5), juce::Point<int> (295, 195), juce::Point<int> (150, 100) })
    {
        const auto r = lf->getTooltipBounds (longText, pos, parent);
        EXPECT_TRUE (parent.contains (r)) << r.toString();
    }

    const auto layout = lf->layoutTooltipText (longText, juce::Colours::white);
    EXPECT_LE (layout.getWidth(), 400.0f);
    EXPECT_GT (layout.getNumLines(), 1);
}
