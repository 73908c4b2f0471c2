/*
 * Tests the cmn image helpers: decoding embedded PNG resources, turning SVG text into drawables,
 * building icon buttons whose images change with the button state, and resampling images to a
 * given size. Three local helpers support the checks. makeImage builds a source image pixel by
 * pixel from a callback, render draws a drawable centred into a square ARGB image, and countColour
 * counts opaque pixels close to a colour. Pixel checks go through gputest::colourDistance with
 * small tolerances, so filtering and rounding may move a channel by a step or two without failing.
 */
#include "ui/images/ImageHelpers.h"

#include "framework/EmbeddedResources.h"
#include "tests/gpu/GlTestSupport.h"
#include "ui/PluginLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
using cmn::createResampledImage;

// Calls colourAt once per pixel, row by row. For a SingleChannel image setPixelAt keeps only the
// alpha of the returned colour.
juce::Image makeImage (juce::Image::PixelFormat format, int w, int h,
                       std::function<juce::Colour (int x, int y)> colourAt)
{
    juce::Image img (format, w, h, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelAt (x, y, colourAt (x, y));
    return img;
}

// Renders a drawable into an ARGB image of the given size.
juce::Image render (const juce::Drawable& d, int size)
{
    juce::Image img (juce::Image::ARGB, size, size, true);
    juce::Graphics g (img);
    // RectanglePlacement::centred scales the drawable to fit the square while keeping its aspect
    // ratio, so a non-square drawable leaves transparent margins.
    d.drawWithin (g, { 0.0f, 0.0f, (float) size, (float) size }, juce::RectanglePlacement::centred, 1.0f);
    return img;
}

// Pixels of the given colour (within tolerance) among the opaque ones.
int countColour (const juce::Image& img, juce::Colour c)
{
    int n = 0;
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
        {
            const auto p = img.getPixelAt (x, y);
            // Only fully opaque pixels count, so antialiased edges with alpha below 0xFF never add
            // to the total. A distance of up to 2 absorbs rounding.
            if (p.getAlpha() == 0xFF && gputest::colourDistance (p, c) <= 2)
                ++n;
        }
    return n;
}

TEST (ImageHelpers, LoadImageResourceDecodesTheEmbeddedPngs)
{
    // Each case pairs a resource id with the pixel size its decoded PNG must have. The ASSERT
    // returns from the test at the first undecodable image, because the size of a null image says
    // nothing.
    struct Case { int id; int w, h; };
    for (auto c : { Case { cmn::ResourceId::controlPanelBackground, 1628, 623 },
                    Case { cmn::ResourceId::knobStrip, 64, 8128 },
                    Case { cmn::ResourceId::logo, 512, 512 } })
    {
        const auto img = cmn::loadImageResource (c.id);
        ASSERT_TRUE (img.isValid()) << c.id;
        EXPECT_EQ (img.getWidth(), c.w) << c.id;
        EXPECT_EQ (img.getHeight(), c.h) << c.id;
    }

    // No resource, and a resource that is no image (a font, an SVG).
    for (int id : { 1, 7, 63999, cmn::ResourceId::regularFont, cmn::ResourceId::menuIcon })
        EXPECT_TRUE (cmn::loadImageResource (id).isNull()) << id;
}

TEST (ImageHelpers, SvgParsingRefusesWhatIsNoSvg)
{
    const juce::String ok ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                           "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"#FF0000\"/></svg>");
    // With a plain svg root the helper accepts the text. The rectangle covers the whole 10 x 10
    // render, so the centre pixel takes its fill exactly.
    auto d = cmn::createDrawableFromSvg (ok.toRawUTF8(), ok.getNumBytesAsUTF8());
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (render (*d, 10).getPixelAt (5, 5), juce::Colour (0xFFFF0000));

    // Well-formed, and JUCE alone would draw it (it ignores the prefix), but
    // the outer element is "svg:svg", not "svg": that element decides.
    const juce::String prefixed ("<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                                 "<svg:rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"#FF0000\"/></svg:svg>");
    const auto parsed = juce::XmlDocument::parse (prefixed);
    ASSERT_NE (parsed, nullptr);
    ASSERT_NE (juce::Drawable::createFromSVG (*parsed), nullptr);
    // The same text that createFromSVG draws yields nullptr here, so the helper checks the root
    // element's name itself.
    EXPECT_EQ (cmn::createDrawableFromSvg (prefixed.toRawUTF8(), prefixed.getNumBytesAsUTF8()), nullptr);

    const juce::String notXml ("this is not XML at all");
    EXPECT_EQ (cmn::createDrawableFromSvg (notXml.toRawUTF8(), notXml.getNumBytesAsUTF8()), nullptr);
    // A null buffer with a nonzero length must also yield nullptr.
    EXPECT_EQ (cmn::createDrawableFromSvg (nullptr, 10), nullptr);
}

TEST (ImageHelpers, IconButtonRecoloursBlackPerStateAndKeepsOtherColours)
{
    auto* lf = cmn::PluginLookAndFeel::getInstance();
    std::unique_ptr<juce::DrawableButton> button (cmn::createIconButton (cmn::ResourceId::closePanelIcon));

    EXPECT_FALSE (button->isOpaque());
    EXPECT_TRUE (button->getName().isEmpty());
    EXPECT_EQ (button->getStyle(), juce::DrawableButton::ImageFitted);

    struct Case { const juce::Drawable* image; juce::Colour colour; };
    // In a 48-pixel render each state image must show more than 40 pixels of its state colour and
    // no black at all. Any leftover black would mean part of the icon kept its original colour.
    // Hover uses the text colour, while normal and down share the icon colour.
    for (auto c : { Case { button->getNormalImage(), lf->iconColour },
                    Case { button->getOverImage(), lf->textColour },
                    Case { button->getDownImage(), lf->iconColour } })
    {
        ASSERT_NE (c.image, nullptr);
        const auto img = render (*c.image, 48);
        EXPECT_GT (countColour (img, c.colour), 40) << c.colour.toDisplayString (true);
        EXPECT_EQ (countColour (img, juce::Colours::black), 0);
    }

    // The on image shows whenever the button is toggled on, whatever the mouse does.
    button->setClickingTogglesState (true);
    button->setToggleState (true, juce::dontSendNotification);
    // setState forces the mouse state directly. While the toggle state is on, getCurrentImage must
    // return the on image, drawn in the accent colour, for every one of the three states.
    for (auto state : { juce::Button::buttonNormal, juce::Button::buttonOver, juce::Button::buttonDown })
    {
        button->setState (state);
        ASSERT_NE (button->getCurrentImage(), nullptr);
        EXPECT_GT (countColour (render (*button->getCurrentImage(), 48), lf->accentColour), 40) << (int) state;
    }

    // Disabled: the icon colour at half alpha, as the button paints itself.
    button->setToggleState (false, juce::dontSendNotification);
    button->setState (juce::Button::buttonNormal);
    button->setEnabled (false);
    button->setSize (54, 54);
    // The snapshot paints the whole button, not only its image, so every one of the 54 x 54 pixels
    // is searched. The loop conditions stop at the first match.
    const auto disabled = button->createComponentSnapshot (button->getLocalBounds(), false, 1.0f);
    bool halfAlphaIcon = false;
    for (int y = 0; y < 54 && ! halfAlphaIcon; ++y)
        for (int x = 0; x < 54 && ! halfAlphaIcon; ++x)
            halfAlphaIcon = gputest::colourDistance (disabled.getPixelAt (x, y), lf->iconColour.withAlpha ((juce::uint8) 0x80)) <= 2;
    EXPECT_TRUE (halfAlphaIcon);
}

TEST (ImageHelpers, IconDrawnInItsOwnColoursKeepsThemInEveryState)
{
    std::unique_ptr<juce::DrawableButton> button (cmn::createIconButton (cmn::ResourceId::newVersionIcon));
    button->setClickingTogglesState (true);
    const juce::Colour yellow (0xFFFFCC02);

    // There are five combinations: the three mouse states while off and enabled, then disabled,
    // then toggled on. An icon drawn in its own colours must keep its yellow in each of them, so
    // the recolouring applied to black icons must not reach it.
    struct Case { juce::Button::ButtonState state; bool on, enabled; };
    for (auto c : { Case { juce::Button::buttonNormal, false, true }, Case { juce::Button::buttonOver, false, true },
                    Case { juce::Button::buttonDown, false, true }, Case { juce::Button::buttonNormal, false, false },
                    Case { juce::Button::buttonNormal, true, true } })
    {
        button->setEnabled (c.enabled);
        button->setToggleState (c.on, juce::dontSendNotification);
        button->setState (c.state);
        auto* image = button->getCurrentImage();
        ASSERT_NE (image, nullptr);
        EXPECT_GT (countColour (render (*image, 64), yellow), 50) << (int) c.state << c.on << c.enabled;
    }
}

TEST (ImageHelpers, IconButtonWithoutResourceWorksAndDrawsOnlyItsHoverBackground)
{
    auto* lf = cmn::PluginLookAndFeel::getInstance();
    // An id with no resource still yields a button, only without a normal image.
    std::unique_ptr<juce::DrawableButton> button (cmn::createIconButton (12345));
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getNormalImage(), nullptr);
    button->setLookAndFeel (lf);
    button->setSize (30, 30);

    auto snapshot = [&] (bool over)
    {
        juce::Image img (juce::Image::ARGB, 30, 30, true);
        juce::Graphics g (img);
        // Draws through the look and feel directly, with the given over flag and down set to
        // false, so the button's own mouse state plays no part.
        lf->drawDrawableButton (g, *button, over, false);
        return img;
    };

    // When not hovered the centre stays fully transparent. When hovered it equals buttonOverColour
    // exactly, so nothing is drawn over the fill.
    EXPECT_EQ (snapshot (false).getPixelAt (15, 15).getAlpha(), 0);
    EXPECT_EQ (snapshot (true).getPixelAt (15, 15), lf->buttonOverColour);
    button->setLookAndFeel (nullptr);
}

// Resampler: format, size and what happens to the pixels.
TEST (ImageHelpers, ResamplerTable)
{
    struct Case
    {
        const char* name;
        juce::Image source;
        int w, h;
        bool valid;
        juce::Image::PixelFormat format;
    };

    // True for the left half of a row of width w. The y argument is ignored, so every source
    // splits into two vertical bands.
    const auto halves = [] (int x, int, int w) { return x < w / 2; };
    const auto argb = makeImage (juce::Image::ARGB, 512, 512, [&] (int x, int y)
                                 { return juce::Colour (halves (x, y, 512) ? 0xFFFF0000 : 0x800000FF); });
    const auto rgb = makeImage (juce::Image::RGB, 40, 20, [&] (int x, int y)
                                { return juce::Colour (halves (x, y, 40) ? 0xFF20C040 : 0xFFC04020); });
    const auto single = makeImage (juce::Image::SingleChannel, 40, 20, [&] (int x, int y)
                                   { return juce::Colour::fromRGBA (0, 0, 0, halves (x, y, 40) ? 0xFF : 0x00); });

    // Valid cases check size and output format: an RGB source comes back as ARGB, while ARGB and
    // SingleChannel sources keep their format. A null source or a zero or negative target
    // dimension must give an invalid image, and their format field is never read because the loop
    // skips on. "argb up" enlarges an 8 x 8 copy to a non-square 64 x 48.
    const Case cases[] = {
        { "argb down", argb, 30, 30, true, juce::Image::ARGB },
        { "argb up", argb.rescaled (8, 8), 64, 48, true, juce::Image::ARGB },
        { "rgb", rgb, 20, 10, true, juce::Image::ARGB },
        { "single", single, 20, 10, true, juce::Image::SingleChannel },
        { "null", juce::Image(), 30, 30, false, juce::Image::UnknownFormat },
        { "zero width", argb, 0, 30, false, juce::Image::UnknownFormat },
        { "zero height", argb, 30, 0, false, juce::Image::UnknownFormat },
        { "negative", rgb, -5, 10, false, juce::Image::UnknownFormat },
    };

    for (const auto& c : cases)
    {
        const auto out = createResampledImage (c.source, c.w, c.h);
        ASSERT_EQ (out.isValid(), c.valid) << c.name;
        if (! c.valid)
            continue;

        EXPECT_EQ (out.getWidth(), c.w) << c.name;
        EXPECT_EQ (out.getHeight(), c.h) << c.name;
        EXPECT_EQ (out.getFormat(), c.format) << c.name;
    }
}

TEST (ImageHelpers, ResamplerKeepsEveryChannelInPlaceAndCentresTheResult)
{
    // RGB: colour channels in place, alpha 255 everywhere.
    const auto rgb = makeImage (juce::Image::RGB, 40, 20, [] (int x, int)
                                { return juce::Colour (x < 20 ? 0xFF20C040 : 0xFFC04020); });
    // Halving 40 x 20 to 20 x 10 maps output column 2 to about source column 4 and column 17 to
    // about column 34. Both lie well away from the band edge at 20, so each keeps its band colour
    // to within 1.
    const auto fromRgb = createResampledImage (rgb, 20, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ (fromRgb.getPixelAt (x, y).getAlpha(), 0xFF) << x << "," << y;
    EXPECT_LE (gputest::colourDistance (fromRgb.getPixelAt (2, 5), juce::Colour (0xFF20C040)), 1);
    EXPECT_LE (gputest::colourDistance (fromRgb.getPixelAt (17, 5), juce::Colour (0xFFC04020)), 1);

    // ARGB: premultiplied channels filtered alike, alpha too.
    const auto argb = makeImage (juce::Image::ARGB, 64, 64, [] (int x, int)
                                 { return juce::Colour (x < 32 ? 0xFFFF0000 : 0x800000FF); });
    // At quarter size, output column 1 falls in the left band and column 14 in the right. The
    // half-alpha band gets a tolerance of 2, because filtered premultiplied channels can lose a
    // step when turned back into a colour.
    const auto small = createResampledImage (argb, 16, 16);
    EXPECT_LE (gputest::colourDistance (small.getPixelAt (1, 8), juce::Colour (0xFFFF0000)), 1);
    EXPECT_LE (gputest::colourDistance (small.getPixelAt (14, 8), juce::Colour (0x800000FF)), 2);

    // Single channel.
    const auto single = makeImage (juce::Image::SingleChannel, 40, 20, [] (int x, int)
                                   { return juce::Colour::fromRGBA (0, 0, 0, x < 20 ? 0xFF : 0x00); });
    const auto s = createResampledImage (single, 20, 10);
    EXPECT_EQ (s.getPixelAt (1, 5).getAlpha(), 0xFF);
    EXPECT_EQ (s.getPixelAt (18, 5).getAlpha(), 0x00);

    // Centred: a centred square stays centred (mirror symmetry of the result).
    const auto square = makeImage (juce::Image::ARGB, 100, 100, [] (int x, int y)
                                   { return (x >= 30 && x < 70 && y >= 30 && y < 70) ? juce::Colours::white : juce::Colours::black; });
    // 100 to 37 is not an integer ratio, so any offset in the sampling grid would show up as
    // asymmetry. Each pixel must match its mirror across both axes: column x against column 36 -
    // x, and row y against row 36 - y.
    const auto sq = createResampledImage (square, 37, 37);
    for (int y = 0; y < 37; ++y)
        for (int x = 0; x < 37; ++x)
        {
            ASSERT_LE (gputest::colourDistance (sq.getPixelAt (x, y), sq.getPixelAt (36 - x, y)), 1) << x << "," << y;
            ASSERT_LE (gputest::colourDistance (sq.getPixelAt (x, y), sq.getPixelAt (x, 36 - y)), 1) << x << "," << y;
        }
    // The white square covers source pixels 30 to 69, which become roughly 11 to 25 after scaling
    // by 0.37. So the centre pixel (18, 18) is white and the corner pixel (2, 2) is black.
    EXPECT_EQ (sq.getPixelAt (18, 18), juce::Colours::white);
    EXPECT_EQ (sq.getPixelAt (2, 2), juce::Colours::black);
}
} // namespace
