/*
 * Pixel tests of NanoVGGraphicsContext, drawn on the render thread of a real GL window and read
 * back as RGBA. The fixture builds a window, waits for a live context, registers one canvas
 * renderer covering the whole window, and checks that the frame scale is 1. Each draw call paints
 * the canvas blue, sets red ink, runs the case, and reads the framebuffer inside the same job.
 * Single pixels are then checked against blue or red with a small tolerance. The cases cover path
 * filling, scissor clipping, saved state, the image texture cache and its eviction, text and
 * glyphs, typeface lookup threads, stroke routing, and failed uploads.
 */
#include "tests/gpu/GlTestSupport.h"

#include "gpu/vg/nanovg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace gputest;

namespace
{
// expectProbes compares every probe against exactly one of these two colours.
const juce::Colour background (0, 0, 255);
const juce::Colour ink (255, 0, 0);

class NanoVGGraphicsContextTest : public ::testing::Test
{
protected:
    // Matches the window and canvas size, so a probe coordinate is also a framebuffer coordinate.
    static constexpr int width = 160, height = 120;

    void SetUp() override
    {
        // Without a display no window or context can exist, so the test stops here instead of
        // timing out.
        ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "these tests need an X display (Xvfb)";
        window = std::make_unique<GlWindow> (width, height);
        ASSERT_TRUE (window->waitUntilAlive()) << "no OpenGL context came alive";
        renderer = std::make_unique<TestRenderer> (*window->manager, "canvas");
        renderer->setBounds (0, 0, width, height);
        window->editor.addAndMakeVisible (*renderer);
        window->manager->register3DRenderer (renderer.get());
        // Waits for the first render so the renderer is initialised before any job is queued.
        ASSERT_TRUE (pumpUntil ([this] { return renderer->counters->renders.load() > 0; }));

        double scale = 0.0;
        // frameScale is read inside render3D, where the manager has set it for the current frame.
        ASSERT_TRUE (renderer->runOnRenderThread ([&] (juce::NanoVGGraphicsContext&) { scale = window->manager->frameScale; }));
        ASSERT_EQ (scale, 1.0); // pixel coordinates below are the renderer's own
    }

    void TearDown() override
    {
        // The renderer goes first, so it unregisters from a manager that still exists.
        renderer.reset();
        window.reset();
    }

    // Runs draw on the render thread over a blue canvas and reads the result back.
    Pixels draw (const std::function<void (juce::NanoVGGraphicsContext&)>& fn)
    {
        // result is written inside the job. If the job times out, EXPECT_TRUE records a failure
        // and empty Pixels are returned.
        Pixels result;
        const bool ran = renderer->runOnRenderThread ([&] (juce::NanoVGGraphicsContext& g)
        {
            // Save and restore keep transform and clip changes from leaking into the next draw.
            // The fill is reset to ink here every time, since restoreState does not restore it.
            g.saveState();
            g.setFill (background);
            g.fillRect (juce::Rectangle<int> (0, 0, width, height), false);
            g.setFill (ink);
            fn (g);
            g.restoreState();
            // The read happens in the same frame before anything else draws, so it shows only this
            // draw.
            result = readFramebuffer (width, height);
        });
        EXPECT_TRUE (ran);
        return result;
    }

    std::unique_ptr<GlWindow> window;
    std::unique_ptr<TestRenderer> renderer;
};

struct Probe
{
    int x, y;
    bool inked;
};

void expectProbes (const Pixels& px, const std::vector<Probe>& probes, const std::string& what)
{
    for (auto& p : probes)
    {
        const auto expected = p.inked ? ink : background;
        // A tolerance of 2 per channel allows for blending and rounding differences.
        EXPECT_LE (colourDistance (px.at (p.x, p.y), expected), 2)
            << what << " at (" << p.x << ", " << p.y << "): " << px.at (p.x, p.y).toDisplayString (false);
    }
}

// Appends one closed sub-path to p, which is empty by default. Passing outer makes the new polygon
// a second sub-path of the same path, which is how the hole cases are built. An empty list only
// closes p.
juce::Path polygon (std::initializer_list<juce::Point<float>> points, juce::Path p = {})
{
    bool first = true;

    for (auto pt : points)
    {
        if (first)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);

        first = false;
    }

    p.closeSubPath();
    return p;
}

TEST_F (NanoVGGraphicsContextTest, FillsPathsWithConcaveShapesAndHoles)
{
    // The outer square spans 10 to 90 and the inner one spans 35 to 65. The probe (50, 50) lies in
    // the inner square and (20, 50) lies in the ring between them.
    const auto outer = polygon ({ { 10, 10 }, { 90, 10 }, { 90, 90 }, { 10, 90 } });
    const auto innerSame = polygon ({ { 35, 35 }, { 65, 35 }, { 65, 65 }, { 35, 65 } }, outer);
    const auto innerReversed = polygon ({ { 35, 35 }, { 35, 65 }, { 65, 65 }, { 65, 35 } }, outer);
    auto evenOdd = innerSame;
    evenOdd.setUsingNonZeroWinding (false);
    juce::Path quadratic;
    quadratic.startNewSubPath (10, 100);
    // At t = 0.5 the curve passes through (50, 60), so (50, 90) lies under it and (50, 50) above
    // it. At x = 15 the curve is near y = 90, so (15, 70) lies outside.
    quadratic.quadraticTo (50, 20, 90, 100);
    quadratic.closeSubPath();

    const struct
    {
        const char* name;
        juce::Path path;
        std::vector<Probe> probes;
    } cases[] = {
        { "convex rectangle", polygon ({ { 20, 20 }, { 60, 20 }, { 60, 50 }, { 20, 50 } }),
          { { 40, 35, true }, { 70, 35, false }, { 40, 55, false } } },
        { "concave L", polygon ({ { 10, 10 }, { 60, 10 }, { 60, 30 }, { 30, 30 }, { 30, 80 }, { 10, 80 } }),
          { { 20, 50, true }, { 45, 20, true }, { 45, 50, false }, { 55, 70, false } } },
        { "hole drawn the same way round", innerSame, { { 20, 50, true }, { 50, 50, false }, { 80, 80, true } } },
        { "hole drawn the other way round", innerReversed, { { 20, 50, true }, { 50, 50, false }, { 80, 80, true } } },
        { "even-odd rule of the path ignored", evenOdd, { { 20, 50, true }, { 50, 50, false } } },
        { "quadratic curve", quadratic, { { 50, 90, true }, { 50, 50, false }, { 15, 70, false } } },
    };

    for (auto& c : cases)
    {
        const auto px = draw ([&] (juce::NanoVGGraphicsContext& g) { g.fillPath (c.path, {}); });
        expectProbes (px, c.probes, c.name);
    }
}

TEST_F (NanoVGGraphicsContextTest, ClipsToScissorRectangles)
{
    juce::Rectangle<int> bounds, translatedBounds, afterRestore, noScissor;
    // These start true so that the EXPECT_FALSE checks fail if the lambda never ran.
    bool disjointResult = true, disjointEmpty = true, intersectsWithoutScissor = true;

    const auto px = draw ([&] (juce::NanoVGGraphicsContext& g)
    {
        g.saveState();
        // Filling the whole canvas under this clip should paint only x 10 to 39 and y 10 to 29.
        // The probes (20, 20) and (38, 28) fall inside, while (45, 20) and (20, 35) fall outside.
        EXPECT_TRUE (g.clipToRectangle ({ 10, 10, 30, 20 }));
        bounds = g.getClipBounds();
        g.fillRect (juce::Rectangle<int> (0, 0, width, height), false);
        g.restoreState();
        afterRestore = g.getClipBounds();

        g.saveState();
        g.addTransform (juce::AffineTransform::translation (100, 60));
        // The clip is given in translated coordinates. On the device it covers 100 to 109 and 60
        // to 69, which the (105, 65) probe checks. getClipBounds is expected to return the local
        // rectangle.
        g.clipToRectangle ({ 0, 0, 10, 10 });
        translatedBounds = g.getClipBounds();
        // Offset by the translation, so this fill covers the whole canvas on the device.
        g.fillRect (juce::Rectangle<int> (-100, -60, width, height), false);
        g.restoreState();

        g.saveState();
        juce::RectangleList<int> two ({ 0, 0, 10, 10 });
        two.add ({ 50, 50, 10, 10 });
        disjointResult = g.clipToRectangleList (two);
        disjointEmpty = g.isClipEmpty();
        g.restoreState();

        g.saveState();
        // With the scissor removed directly in the context, the bounds are expected to be empty
        // and no region to intersect.
        nvgResetScissor (g.nvg);
        noScissor = g.getClipBounds();
        intersectsWithoutScissor = g.clipRegionIntersects ({ 0, 0, 10, 10 });
        g.restoreState();
    });

    EXPECT_EQ (bounds, juce::Rectangle<int> (10, 10, 30, 20));
    EXPECT_EQ (afterRestore, juce::Rectangle<int> (0, 0, width, height));
    EXPECT_EQ (translatedBounds, juce::Rectangle<int> (0, 0, 10, 10));
    EXPECT_FALSE (disjointResult);
    EXPECT_FALSE (disjointEmpty);
    EXPECT_EQ (noScissor, juce::Rectangle<int>());
    EXPECT_FALSE (intersectsWithoutScissor);

    // Probes inside and outside the first clip (10, 10, 30, 20) and the translated clip (100, 60,
    // 10, 10). (5, 5) lies outside both.
    expectProbes (px, { { 20, 20, true }, { 38, 28, true }, { 45, 20, false }, { 20, 35, false }, { 5, 5, false },
                        { 105, 65, true }, { 115, 65, false }, { 105, 75, false } },
                  "clip");
}

TEST_F (NanoVGGraphicsContextTest, FillAndOpacityLiveOutsideTheSavedState)
{
    juce::Colour afterRestore, halfWhite;

    draw ([&] (juce::NanoVGGraphicsContext& g)
    {
        g.setFill (juce::Colours::green);
        g.saveState();
        g.setFill (juce::Colours::red);
        g.restoreState();
        // restoreState leaves the red set inside the saved state in place, which the expectation
        // below checks.
        afterRestore = g.fill.colour;

        g.setFill (juce::Colours::white);
        g.setOpacity (0.5f);
        // The opacity scales the fill alpha: 0.5 of 255 is expected to give 128.
        halfWhite = g.fill.colour;
    });

    EXPECT_EQ (afterRestore, juce::Colours::red);
    EXPECT_EQ (halfWhite.getAlpha(), 128);
}

juce::Image solidImage (int w, int h, juce::Colour c)
{
    // The image is created without clearing, then filled over its whole bounds.
    juce::Image img (juce::Image::ARGB, w, h, false);
    img.clear (img.getBounds(), c);
    return img;
}

TEST_F (NanoVGGraphicsContextTest, ImageIsUploadedOnceAndBlendedPremultiplied)
{
    // Half-transparent red: JUCE stores it premultiplied (128, 0, 0, 128).
    const auto image = solidImage (8, 6, juce::Colour (255, 0, 0).withAlpha ((juce::uint8) 128));
    size_t cached = 0;
    int uses = 0;

    const auto px = draw ([&] (juce::NanoVGGraphicsContext& g)
    {
        g.drawImage (image, juce::AffineTransform::translation (10, 20));
        g.drawImage (image, juce::AffineTransform::translation (40, 20));
        // Two draws of one image should give a single cache entry with a use count of 2.
        cached = g.imageCache.size();
        uses = cached == 1 ? g.imageCache.begin()->second.uses : 0;
    });

    EXPECT_EQ (cached, 1u);
    EXPECT_EQ (uses, 2);

    // Source-over of premultiplied pixels: 128 red + half the blue below.
    const juce::Colour expected (128, 0, 127);
    // The 8 by 6 image placed at (10, 20) covers x 10 to 17 and y 20 to 25. The probes (19, 23)
    // and (13, 27) lie just outside it, and (43, 23) lies in the second copy. Blue below comes out
    // as 255 * (1 - 128 / 255) = 127.
    EXPECT_LE (colourDistance (px.at (13, 23), expected), 3) << px.at (13, 23).toDisplayString (false);
    EXPECT_LE (colourDistance (px.at (11, 21), expected), 3);
    EXPECT_LE (colourDistance (px.at (16, 24), expected), 3);
    EXPECT_LE (colourDistance (px.at (43, 23), expected), 3);
    EXPECT_LE (colourDistance (px.at (19, 23), background), 2);
    EXPECT_LE (colourDistance (px.at (13, 27), background), 2);
}

TEST_F (NanoVGGraphicsContextTest, ImageMadeAfterACachedOneWasDroppedShowsItsOwnPicture)
{
    auto first = std::make_unique<juce::Image> (solidImage (8, 8, juce::Colours::red));
    draw ([&] (juce::NanoVGGraphicsContext& g) { g.drawImage (*first, {}); });
    first.reset(); // a new image of the same size may get the same pixel address

    const auto second = solidImage (8, 8, juce::Colours::lime);
    size_t cached = 0;
    const auto px = draw ([&] (juce::NanoVGGraphicsContext& g)
    {
        g.drawImage (second, {});
        cached = g.imageCache.size();
    });

    // A second entry means the new image did not reuse the entry left by the dropped one. The lime
    // probe confirms the new picture is shown.
    EXPECT_EQ (cached, 2u);
    EXPECT_LE (colourDistance (px.at (4, 4), juce::Colours::lime), 2) << px.at (4, 4).toDisplayString (false);
}

TEST_F (NanoVGGraphicsContextTest, FullCacheEvictsTheLeastUsedTextures)
{
    const struct
    {
        const char* name;
        int cachedBefore;
        std::vector<int> extraUses; // per image index, extra draws after the first
        std::vector<int> expectedUses; // sorted uses after drawing one more image
    } cases[] = {
        { "one drawn 3 times, the rest once", 256, { 2 }, { 1, 2 } },
        { "all drawn once", 256, {}, { 1 } },
        { "two drawn twice", 256, { 1, 1 }, { 1, 1, 1 } },
        { "one drawn 4 times, one twice", 256, { 3, 1 }, { 1, 1, 3 } },
        { "not full yet", 255, { 2 }, []
          {
              std::vector<int> v (255, 1);
              v.push_back (3);
              return v;
          }() },
    };

    for (auto& c : cases)
    {
        std::vector<juce::Image> images;

        // cachedBefore + 1 distinct images are made. The last one is the newest, drawn once the
        // cache holds the rest.
        for (int i = 0; i <= c.cachedBefore; ++i)
            images.push_back (solidImage (1, 1, juce::Colour ((juce::uint32) (0xff000000u | (juce::uint32) i))));

        std::vector<int> uses;
        int evictedStillAlive = 0;
        bool newestCached = false;

        draw ([&] (juce::NanoVGGraphicsContext& g)
        {
            // Textures from earlier cases are deleted and the cache is emptied, so every case
            // starts from nothing.
            for (auto& e : g.imageCache)
                nvgDeleteImage (g.nvg, e.second.image);

            g.imageCache.clear();

            for (int i = 0; i < c.cachedBefore; ++i)
                g.drawImage (images[(size_t) i], {});

            // Extra draws go to the first images only, following extraUses.
            for (size_t i = 0; i < c.extraUses.size(); ++i)
                for (int k = 0; k < c.extraUses[i]; ++k)
                    g.drawImage (images[i], {});

            std::vector<int> handlesBefore;

            for (auto& e : g.imageCache)
                handlesBefore.push_back (e.second.image);

            g.drawImage (images.back(), {});

            for (auto& e : g.imageCache)
                uses.push_back (e.second.uses);

            for (auto h : handlesBefore)
            {
                bool kept = false;

                for (auto& e : g.imageCache)
                    kept = kept || e.second.image == h;

                // w stays 0 when the handle no longer names a texture. An evicted handle with a
                // real width would mean its texture was not deleted.
                int w = 0, hh = 0;
                nvgImageSize (g.nvg, h, &w, &hh);

                if (! kept && w > 0)
                    ++evictedStillAlive;
            }

            const juce::Image::BitmapData newest (images.back(), juce::Image::BitmapData::readOnly);
            // Cache keys are the address of the image's pixel data.
            newestCached = g.imageCache.count ((juce::pointer_sized_uint) newest.data) == 1;
        });

        std::sort (uses.begin(), uses.end());
        auto expected = c.expectedUses;
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (uses, expected) << c.name;
        EXPECT_EQ (evictedStillAlive, 0) << c.name;
        EXPECT_TRUE (newestCached) << c.name;
    }
}

//==============================================================================
TEST_F (NanoVGGraphicsContextTest, TextRunsAreCharacterRangesDrawnOnOneLine)
{
    // "é" is two bytes in UTF-8: byte offsets would split it.
    const juce::Font font (20.0f);
    juce::AttributedString text;
    text.append (juce::String::fromUTF8 ("\xc3\xa9"), font, juce::Colours::red);
    text.append ("ab", font, juce::Colours::lime);

    // The layout path is compared with drawing both runs directly, the second run starting at the
    // advance that nvgText returns for the first.
    const auto viaLayout = draw ([&] (juce::NanoVGGraphicsContext& g)
    {
        EXPECT_TRUE (g.drawTextLayout (text, { 10.0f, 10.0f, 140.0f, 40.0f }));
    });

    const auto direct = draw ([&] (juce::NanoVGGraphicsContext& g)
    {
        nvgSave (g.nvg);
        nvgFontFaceId (g.nvg, nvgFindFont (g.nvg, "Roboto-regular"));
        nvgFontSize (g.nvg, 20.0f);
        nvgTextAlign (g.nvg, NVG_ALIGN_TOP | NVG_ALIGN_LEFT);
        nvgFillColor (g.nvg, nvgRGBA (255, 0, 0, 255));
        const auto x = nvgText (g.nvg, 10.0f, 10.0f, "\xc3\xa9", nullptr);
        nvgFillColor (g.nvg, nvgRGBA (0, 255, 0, 255));
        nvgText (g.nvg, x, 10.0f, "ab", nullptr);
        nvgRestore (g.nvg);
    });

    int worst = 0, greenInk = 0, redInk = 0;

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto c = viaLayout.at (x, y);
            worst = juce::jmax (worst, colourDistance (c, direct.at (x, y)));
            greenInk += c.getGreen() > 128 ? 1 : 0;
            redInk += c.getRed() > 128 ? 1 : 0;
        }
    }

    // Pixels matching within 1 mean the runs split on whole characters. The ink counts show both
    // the red run and the green run were drawn.
    EXPECT_LE (worst, 1);
    EXPECT_GT (greenInk, 20);
    EXPECT_GT (redInk, 10);
}

TEST_F (NanoVGGraphicsContextTest, BoldFontDrawsWithTheEmbeddedRegularFaceAtItsHeight)
{
    const auto drawWith = [&] (juce::Font f)
    {
        return draw ([f] (juce::NanoVGGraphicsContext& g)
        {
            juce::AttributedString s;
            s.append ("Halvern", f, juce::Colours::white);
            g.drawTextLayout (s, { 5.0f, 5.0f, 150.0f, 60.0f });
        });
    };

    // Bold is expected to match regular, while half the height must differ by more than 100. That
    // shows the comparison is sensitive to the font.
    const auto regular = drawWith (juce::Font (30.0f));
    const auto bold = drawWith (juce::Font (30.0f, juce::Font::bold));
    const auto smaller = drawWith (juce::Font (15.0f));

    int worstBold = 0, worstSmaller = 0;

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            worstBold = juce::jmax (worstBold, colourDistance (regular.at (x, y), bold.at (x, y)));
            worstSmaller = juce::jmax (worstSmaller, colourDistance (regular.at (x, y), smaller.at (x, y)));
        }

    EXPECT_LE (worstBold, 1);
    EXPECT_GT (worstSmaller, 100); // the height does matter
}

TEST_F (NanoVGGraphicsContextTest, GlyphNumbersMapBackToCharactersOrQuestionMark)
{
    juce::juce_wchar forA = 0;
    size_t mapSize = 0;
    const auto unknown = draw ([&] (juce::NanoVGGraphicsContext& g)
    {
        ASSERT_NE (g.currentFont, nullptr);
        // currentFont maps glyph numbers to characters, and the lookup of 'A' checks that the
        // mapping goes back to the character.
        mapSize = g.currentFont->size();

        for (auto& e : *g.currentFont)
            if (e.second == 'A')
                forA = e.second;

        g.setFont (juce::Font (30.0f));
        g.setFill (juce::Colours::white);
        // A glyph number with no mapping is expected to draw like the question mark that is drawn
        // directly below.
        g.drawGlyph (-12345, juce::AffineTransform::translation (20, 60));
    });

    const auto question = draw ([&] (juce::NanoVGGraphicsContext& g)
    {
        g.setFont (juce::Font (30.0f));
        nvgFillColor (g.nvg, nvgRGBA (255, 255, 255, 255));
        nvgText (g.nvg, 20.0f, 60.0f, "?", nullptr);
    });

    EXPECT_EQ (forA, (juce::juce_wchar) 'A');
    EXPECT_GT (mapSize, 90u); // 95 characters, a few may share the missing-glyph 0

    int worst = 0, ink = 0;

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            worst = juce::jmax (worst, colourDistance (unknown.at (x, y), question.at (x, y)));
            // Counting white pixels shows the unknown glyph produced some ink.
            ink += unknown.at (x, y).getGreen() > 128 ? 1 : 0;
        }

    EXPECT_LE (worst, 1);
    EXPECT_GT (ink, 10);
}

// Counts typefaces JUCE creates away from the message thread.
struct TypefaceWatchingLookAndFeel : public juce::LookAndFeel_V4
{
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& f) override
    {
        // Both counters are atomic because lookups may come from any thread.
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++onMessageThread;
        else
            ++elsewhere;

        return juce::LookAndFeel_V4::getTypefaceForFont (f);
    }

    std::atomic<int> onMessageThread { 0 }, elsewhere { 0 };
};

TEST_F (NanoVGGraphicsContextTest, FontsAreNotResolvedToTypefacesOnTheRenderThread)
{
    TypefaceWatchingLookAndFeel lf;
    // Face names no earlier test used force a fresh typeface lookup, so a cached typeface cannot
    // hide a lookup on the render thread.
    juce::LookAndFeel::setDefaultLookAndFeel (&lf);

    draw ([&] (juce::NanoVGGraphicsContext& g)
    {
        g.setFont (juce::Font ("HalvernUnseenFace", 17.0f, juce::Font::bold));
        juce::AttributedString s;
        s.append ("xy", juce::Font ("HalvernOtherUnseenFace", 12.0f, juce::Font::italic), juce::Colours::white);
        g.drawTextLayout (s, { 0.0f, 0.0f, 100.0f, 30.0f });
    });

    // The watch itself works: resolving a new face here is seen.
    juce::Font ("HalvernMessageThreadFace", 13.0f, juce::Font::plain).getTypefacePtr();

    // The default is reset before lf goes out of scope.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    EXPECT_EQ (lf.elsewhere.load(), 0);
    EXPECT_GE (lf.onMessageThread.load(), 1);
}

//==============================================================================
TEST_F (NanoVGGraphicsContextTest, GraphicsStrokePathGoesToTheVectorStroke)
{
    juce::Path line;
    line.startNewSubPath (20, 60);
    line.lineTo (100, 60);

    const struct
    {
        juce::PathStrokeType::EndCapStyle cap;
        bool inkPastTheEnd;
    } cases[] = { { juce::PathStrokeType::butt, false }, { juce::PathStrokeType::square, true } };

    for (auto& c : cases)
    {
        bool hasHandler = false;
        const auto px = draw ([&] (juce::NanoVGGraphicsContext& g)
        {
            // strokePathHandler is what routes the juce::Graphics stroke below to the vector
            // stroke.
            hasHandler = static_cast<bool> (g.strokePathHandler);
            juce::Graphics gr (g);
            gr.setColour (ink);
            gr.strokePath (line, juce::PathStrokeType (10.0f, juce::PathStrokeType::mitered, c.cap));
        });

        EXPECT_TRUE (hasHandler);
        // A 10-wide stroke along y = 60 covers 55 to 65, so 57 and 63 are inked and 52 and 68 are
        // not. A square cap extends 5 past each end, to x 15 and 105, so 17 and 103 are inked only
        // for that cap. 108 stays outside.
        expectProbes (px, { { 60, 60, true }, { 60, 57, true }, { 60, 63, true }, { 60, 68, false }, { 60, 52, false },
                            { 103, 60, c.inkPastTheEnd }, { 17, 60, c.inkPastTheEnd }, { 108, 60, false } },
                      c.cap == juce::PathStrokeType::butt ? "butt" : "square");
    }

    // A gradient fill leaves the stroke colour as it was.
    const auto px = draw ([&] (juce::NanoVGGraphicsContext& g)
    {
        juce::Graphics gr (g);
        gr.setColour (ink);
        gr.strokePath (line, juce::PathStrokeType (4.0f));
        gr.setGradientFill (juce::ColourGradient (juce::Colours::white, 0, 0, juce::Colours::black, 0, 120, false));
        auto lower = line;
        lower.applyTransform (juce::AffineTransform::translation (0, 30));
        gr.strokePath (lower, juce::PathStrokeType (4.0f));
    });

    // The lower stroke at y = 90 is expected to stay red even though a gradient was set before it
    // was drawn.
    expectProbes (px, { { 60, 60, true }, { 60, 90, true } }, "gradient keeps the stroke colour");
}
} // namespace

namespace
{
TEST_F (NanoVGGraphicsContextTest, ImageTheRendererCannotTakeIsNeitherDrawnNorCached)
{
    // Wider than any GL texture may be: the upload fails with -1.
    const auto tooWide = solidImage (70000, 1, juce::Colours::red);
    const auto fine = solidImage (4, 4, juce::Colours::lime);
    // These start at 99 so the checks fail if the lambda never ran.
    size_t cachedAfterFailure = 99, cachedAfterRetry = 99;

    const auto px = draw ([&] (juce::NanoVGGraphicsContext& g)
    {
        // Scaled to 70 by 20 at (10, 10), this image would cover (20, 15) if it were drawn. The
        // untransformed retry would cover (1, 0).
        g.drawImage (tooWide, juce::AffineTransform::scale (0.001f, 20.0f).translated (10, 10));
        cachedAfterFailure = g.imageCache.size();
        g.drawImage (tooWide, {});
        cachedAfterRetry = g.imageCache.size();
        // The small image drawn afterwards shows that drawing still works after the failed
        // uploads.
        g.drawImage (fine, juce::AffineTransform::translation (100, 100));
    });

    EXPECT_EQ (cachedAfterFailure, 0u);
    EXPECT_EQ (cachedAfterRetry, 0u);
    EXPECT_LE (colourDistance (px.at (20, 15), background), 2);
    EXPECT_LE (colourDistance (px.at (1, 0), background), 2);
    EXPECT_LE (colourDistance (px.at (101, 101), juce::Colours::lime), 2);
}
} // namespace
