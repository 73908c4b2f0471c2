/*
 * Checks a strokePathHandler on the low-level graphics context of a software-rendered image. With
 * no handler set, strokePath draws the stroke's outline into the image. With one set, the handler
 * receives the path, stroke type and transform, and nothing is drawn.
 */
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
// A horizontal segment from (10, 20) to (50, 20).
juce::Path horizontalLine()
{
    juce::Path p;
    p.startNewSubPath (10, 20);
    p.lineTo (50, 20);
    return p;
}

// A 6 px butt stroke covers x 10 to 50 and y 17 to 23. Points past both ends and beyond both sides
// stay transparent.
TEST (StrokePathHook, SoftwareRendererStrokesTheOutlineWithoutAHandler)
{
    juce::Image img (juce::Image::ARGB, 64, 40, true);

    {
        juce::Graphics g (img);
        // The handler is empty by default.
        EXPECT_FALSE (static_cast<bool> (g.getInternalContext().strokePathHandler));
        g.setColour (juce::Colours::red);
        g.strokePath (horizontalLine(), juce::PathStrokeType (6.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    EXPECT_EQ (img.getPixelAt (30, 20), juce::Colours::red);
    EXPECT_EQ (img.getPixelAt (30, 18), juce::Colours::red);
    EXPECT_EQ (img.getPixelAt (12, 21), juce::Colours::red);
    EXPECT_EQ (img.getPixelAt (30, 25).getAlpha(), 0);
    EXPECT_EQ (img.getPixelAt (30, 14).getAlpha(), 0);
    EXPECT_EQ (img.getPixelAt (53, 20).getAlpha(), 0); // butt end
    EXPECT_EQ (img.getPixelAt (7, 20).getAlpha(), 0);
}

TEST (StrokePathHook, HandlerReceivesTheStrokeInsteadOfTheContext)
{
    juce::Image img (juce::Image::ARGB, 64, 40, true);
    int calls = 0;
    juce::Path seenPath;
    float seenThickness = 0.0f;
    juce::AffineTransform seenTransform;

    {
        juce::Graphics g (img);
        // Captures by reference. The Graphics is closed at the end of the scope before the results
        // are read.
        g.getInternalContext().strokePathHandler = [&] (const juce::Path& p, const juce::PathStrokeType& t, const juce::AffineTransform& x)
        {
            ++calls;
            seenPath = p;
            seenThickness = t.getStrokeThickness();
            seenTransform = x;
        };

        g.setColour (juce::Colours::red);
        g.strokePath (horizontalLine(), juce::PathStrokeType (6.0f), juce::AffineTransform::translation (3, 4));
    }

    EXPECT_EQ (calls, 1);
    EXPECT_EQ (seenPath, horizontalLine());
    EXPECT_EQ (seenThickness, 6.0f);
    EXPECT_EQ (seenTransform, juce::AffineTransform::translation (3, 4));

    // Every pixel is still transparent: the handler took the stroke's place.
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
            ASSERT_EQ (img.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
}
} // namespace
