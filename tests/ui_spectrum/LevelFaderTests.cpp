// Level faders and their bars: the level law in the slider, the bars' decay and clip
// light fed by a real level measurer, their layout, what they draw on a real OpenGL
// context, and the slider moved by real mouse events.

#include "tests/gpu/GlTestSupport.h"
#include "tests/common/XInput.h"

#include "framework/LevelLaw.h"
#include "resources/Assets.h"
#include "ui/PluginLookAndFeel.h"
#include "ui/meters/LevelFader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace gputest;
using cmn::LevelFader;

namespace
{
juce::AudioBuffer<float> block (int channels, float peak, int samples = 256)
{
    juce::AudioBuffer<float> b (channels, samples);
    b.clear();
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, peak * std::sin (0.05f * (float) i) * (i == 17 ? 1.0f / std::sin (0.85f) : 1.0f));
    return b;
}

// Fader with a measurer, ticked by hand.
struct Rig
{
    explicit Rig (int channels = 2) : fader (nullptr, nullptr, "INP", juce::Colour (0xff3e82a6))
    {
        fader.setBounds (0, 0, 180, 30);
        fader.setLevelMeasurer (measurer);
        feed (channels, 0.0f);
        fader.updateBars();
    }

    void feed (int channels, float peak)
    {
        auto b = block (channels, peak);
        measurer->measureBlock (b, b.getNumSamples());
    }

    cmn::LevelMeasurer::Ptr measurer { new cmn::LevelMeasurer() };
    cmn::HorzLevelFader fader;
};
} // namespace

TEST (LevelFader, SliderTextAndSnapFollowTheLevelLaw)
{
    LevelFader::VolumeSlider s;
    const struct { double value; const char* text; } texts[] = {
        { 0.7408182, "0 dB" }, { 1.0, "+6.0 dB" }, { 0.5, "-7.9 dB" }, { 0.745, "+0.1 dB" }, { 0.0, "-inf" },
    };
    for (const auto& t : texts)
        EXPECT_EQ (s.getTextFromValue (t.value), t.text) << t.value;

    const struct { double value, snapped; } snaps[] = {
        { 0.74, 0.7408182 }, { 0.75, 0.7482636 }, { 0.001, 0.0 }, { 1.0, 1.0 },
    };
    for (const auto& t : snaps)
        EXPECT_NEAR (s.snapValue (t.value, juce::Slider::notDragging), t.snapped, 2.0e-7) << t.value;

    // The parameter shows and parses the same text as the fader.
    const auto range = LevelFader::getNormalisableRange();
    EXPECT_EQ (range.convertFrom0to1 (2.0f), 1.0f);
    EXPECT_EQ (range.convertTo0to1 (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_NEAR (cmn::LevelLaw::fromText ("-7.9 dB"), 0.5f, 0.001f);
    EXPECT_EQ (cmn::LevelLaw::fromText ("-inf"), 0.0f);
    EXPECT_EQ (cmn::LevelLaw::fromText ("garbage"), cmn::LevelLaw::dbToValue (0.0f));
}

TEST (LevelFader, BarRisesAtOnceDecaysByThreePercentAndClipLightsAboveFivePointSixDb)
{
    Rig rig;
    ASSERT_EQ (rig.fader.bars.size(), 2);
    auto& bar = *rig.fader.bars[0];

    rig.feed (2, 1.0f); // 0 dBFS
    rig.fader.updateBars();
    EXPECT_NEAR (bar.level.load(), 0.7408182f, 1.0e-5f);
    EXPECT_EQ (bar.clip.load(), 0.0f);

    float expected = bar.level.load();
    int ticks = 0;
    while (bar.level.load() > 0.0f && ticks < 1000)
    {
        rig.fader.updateBars();
        expected = expected > 0.01f ? expected * 0.97f : 0.0f;
        ASSERT_FLOAT_EQ (bar.level.load(), expected) << "tick " << ticks;
        ++ticks;
    }
    EXPECT_EQ (ticks, 143); // 0.7408 * 0.97^142 = 0.0098 is the last value above 0

    rig.feed (2, 2.0f); // +6 dBFS
    rig.fader.updateBars();
    EXPECT_EQ (bar.clip.load(), 1.0f);
    rig.fader.updateBars();
    EXPECT_FLOAT_EQ (bar.clip.load(), 0.97f);

    Rig quieter;
    quieter.feed (2, std::pow (10.0f, 5.0f / 20.0f)); // +5 dBFS
    quieter.fader.updateBars();
    EXPECT_EQ (quieter.fader.bars[0]->clip.load(), 0.0f);
}

TEST (LevelFader, NonFiniteAudioShowsSilence)
{
    // Inf in the audio reaches the fader through the measurer as an infinite peak.
    {
        Rig rig;
        juce::AudioBuffer<float> b (2, 64);
        b.clear();
        b.setSample (0, 3, std::numeric_limits<float>::infinity());
        b.setSample (1, 5, -std::numeric_limits<float>::infinity());
        rig.measurer->measureBlock (b, 64);
        rig.fader.updateBars();
        for (auto* bar : rig.fader.bars)
        {
            EXPECT_EQ (bar->level.load(), 0.0f);
            EXPECT_EQ (bar->clip.load(), 0.0f);
        }
    }

    // The measurer reads NaN audio as silence itself, so a NaN peak is put in
    // the fader's record: over a lit bar and clip light it decays both as
    // silence does.
    Rig rig;
    rig.feed (2, 2.0f);
    rig.fader.updateBars();
    ASSERT_EQ (rig.fader.bars.size(), 2);
    const float shown = rig.fader.bars[0]->level.load();
    ASSERT_EQ (rig.fader.bars[0]->clip.load(), 1.0f);
    {
        const juce::SpinLock::ScopedLockType sl (rig.fader.lock);
        rig.fader.peakDb[0] = rig.fader.peakDb[1] = std::numeric_limits<float>::quiet_NaN();
    }
    rig.fader.updateBars();
    for (auto* bar : rig.fader.bars)
    {
        EXPECT_FLOAT_EQ (bar->level.load(), shown * 0.97f);
        EXPECT_FLOAT_EQ (bar->clip.load(), 0.97f);
    }
}

TEST (LevelFader, OneBarPerChannelUpToTwoLaidOutAcrossTheTrack)
{
    const struct { int channels, bars; } cases[] = { { 1, 1 }, { 2, 2 }, { 6, 2 } };
    for (const auto& c : cases)
    {
        Rig rig (c.channels);
        EXPECT_EQ (rig.fader.bars.size(), c.bars) << c.channels;
    }

    // Falls to one bar when the measured count falls; none without a measurer.
    Rig rig (2);
    rig.feed (1, 0.5f);
    rig.fader.updateBars();
    EXPECT_EQ (rig.fader.bars.size(), 1);
    rig.fader.setLevelMeasurer (nullptr);
    EXPECT_EQ (rig.fader.bars.size(), 0);

    // Label "INP" in the bold font: the fader area starts after 1.25 x its width.
    Rig two;
    const auto& bold = cmn::PluginLookAndFeel::getInstance()->boldFont;
    const int labelWidth = juce::roundToInt (std::ceil (bold.getStringWidthFloat ("INP")) * 1.25f);
    EXPECT_EQ (two.fader.slider->getX(), labelWidth);

    // Bars span the track between the thumb's half-lengths, 3 px in from top and bottom:
    // two bars in h - 6 = 24 px: thickness 24 / 2.75, gap a quarter of it.
    const float thumb = 30.0f * 63.0f / 74.0f;
    const float thickness = 24.0f / 2.75f, gap = thickness * 0.25f;
    const auto& b0 = *two.fader.bars[0];
    const auto& b1 = *two.fader.bars[1];
    EXPECT_EQ (b0.getX(), juce::roundToInt ((float) labelWidth + thumb / 2));
    EXPECT_EQ (b0.getY(), juce::roundToInt (3.0f + gap));
    EXPECT_EQ (b1.getY(), juce::roundToInt (3.0f + 2 * gap + thickness));
    EXPECT_EQ (b0.getRight(), juce::roundToInt ((float) labelWidth + thumb / 2 + (180.0f - labelWidth - thumb)));

    // The look-and-feel indents the slider's travel by half the scaled thumb.
    EXPECT_EQ (cmn::PluginLookAndFeel::getInstance()->getSliderThumbRadius (*two.fader.slider),
               juce::roundToInt (thumb / 2));
}

TEST (LevelFader, BarFrameIsDarkOnTopLeftAndLightOnBottomRight)
{
    Rig rig;
    rig.fader.setMeterBackground (juce::Colour (38, 38, 38));
    auto& bar = *rig.fader.bars[0];
    bar.setSize (20, 8);
    juce::Image im (juce::Image::ARGB, 20, 8, true);
    {
        juce::Graphics g (im);
        bar.paint (g);
    }
    EXPECT_EQ (im.getPixelAt (0, 4), juce::Colour (25, 25, 25));
    EXPECT_EQ (im.getPixelAt (5, 0), juce::Colour (25, 25, 25));
    EXPECT_EQ (im.getPixelAt (19, 4), juce::Colour (57, 57, 57));
    EXPECT_EQ (im.getPixelAt (5, 7), juce::Colour (57, 57, 57));
    EXPECT_EQ (im.getPixelAt (5, 4).getAlpha(), 0) << "the inside is left to OpenGL";
}

//==============================================================================
namespace
{
class LevelFaderGl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "these tests need an X display (Xvfb)";
        window = std::make_unique<GlWindow> (400, 60);
        // Away from the corner where other tests' windows open: covered pixels of a GL
        // window read back undefined, and pointer events would go to the other window.
        window->editor.setTopLeftPosition (1480, 980);
        ASSERT_TRUE (window->waitUntilAlive());
        fader = std::make_unique<cmn::HorzLevelFader> (window->manager.get(), &window->editor, "INP",
                                                       juce::Colour (0xff3e82a6));
        fader->setBounds (0, 0, 400, 60);
        fader->setMeterBackground (background);
        window->editor.addAndMakeVisible (*fader);
        fader->setLevelMeasurer (measurer);
        // The tests tick the bars themselves: the fader's own 40 ms decay would move them
        // between a feed and the frame that is read back.
        fader->timer->stopTimer();
        grabber = std::make_unique<FrameGrabber> (*window);
    }

    void TearDown() override
    {
        grabber.reset();
        fader.reset();
        window.reset();
    }

    void feed (int channels, float peak)
    {
        auto b = block (channels, peak);
        measurer->measureBlock (b, b.getNumSamples());
        fader->updateBars();
    }

    // The framebuffer as the bars left it, read inside a later frame.
    Pixels grab()
    {
        auto px = grabber->grab();
        EXPECT_GT (px.width, 0) << "no frame came";
        return px;
    }

    const juce::Colour background { 38, 40, 44 };
    std::unique_ptr<GlWindow> window;
    cmn::LevelMeasurer::Ptr measurer { new cmn::LevelMeasurer() };
    std::unique_ptr<cmn::HorzLevelFader> fader;
    std::unique_ptr<FrameGrabber> grabber;
};
} // namespace

TEST_F (LevelFaderGl, BarsShowTheTextureUpToTheLevelAndTheClipMarker)
{
    feed (2, 0.0f);
    ASSERT_EQ (fader->bars.size(), 2);
    ASSERT_TRUE (pumpUntil ([&] { return fader->bars[1]->getHeight() > 0; }));

    const auto b = fader->bars[0]->getBounds();
    const int midY = b.getCentreY();

    // Silence: background only.
    auto px = grab();
    for (int x = b.getX() + 1; x < b.getRight() - 1; x += 7)
        ASSERT_LE (colourDistance (px.at (x, midY), background), 2) << x;

    // 0 dBFS: bar at 0.7408 of its width, texture left of it, background right of it.
    feed (2, 1.0f);
    px = grab();
    const int edge = b.getX() + juce::roundToInt (0.7408182f * (float) b.getWidth() - 1.0f);
    const auto tex = juce::ImageCache::getFromMemory (halvern::assets::levelBarHorizontalPng().data,
                                                      (int) halvern::assets::levelBarHorizontalPng().size)
                         .rescaled (b.getWidth(), b.getHeight());
    int textured = 0;
    for (int x = b.getX() + 2; x < edge - 2; ++x)
        textured += colourDistance (px.at (x, midY), tex.getPixelAt (x - b.getX(), midY - b.getY())) <= 12 ? 1 : 0;
    EXPECT_GE (textured, (edge - b.getX() - 4) * 95 / 100) << "texture not revealed as it is";
    for (int x = edge + 2; x < b.getRight() - 6; ++x)
        ASSERT_LE (colourDistance (px.at (x, midY), background), 2) << x;

    // No clip marker below +5.6 dB; a red one at the right end for +6 dB.
    EXPECT_GT (colourDistance (px.at (b.getRight() - 2, midY), juce::Colours::red), 100);
    feed (2, 2.0f);
    px = grab();
    EXPECT_LE (colourDistance (px.at (b.getRight() - 2, midY), juce::Colours::red), 2);
}

TEST_F (LevelFaderGl, RealMouseDragMovesTheSliderInTheLevelLaw)
{
    auto& s = *fader->slider;
    ASSERT_NEAR (s.getValue(), 0.7408182, 1.0e-6);
    ASSERT_TRUE (pumpUntil ([&] { return s.isShowing() && s.getScreenBounds().getWidth() > 0; }));

    // Drag the thumb from its centre past the right end of the track with X input events.
    XInput x ([] { pumpUntil ([] { return false; }, 15); });
    ASSERT_TRUE (x.ok());
    const auto from = s.localPointToGlobal (juce::Point<int> ((int) s.getPositionOfValue (s.getValue()), s.getHeight() / 2));
    const auto to = s.localPointToGlobal (juce::Point<int> (s.getWidth() + 30, s.getHeight() / 2));
    x.drag (from.x, from.y, to.x, to.y);
    ASSERT_TRUE (pumpUntil ([&] { return s.getValue() == 1.0 && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); }))
        << s.getValue();
    EXPECT_EQ (s.getTextFromValue (s.getValue()), "+6.0 dB");

    // A double click goes back to 0 dB.
    x.click (from.x, from.y, 2);
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (s.getValue() - 0.7408182) < 1.0e-6; })) << s.getValue();
}
