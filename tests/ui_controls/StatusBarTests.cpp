/*
 * Tests PluginStatusBar against a DetuneProcessor. Without a window, it checks the bar's layout at
 * several widths and the wiring of its input and output level faders. Inside an OpenGL window, it
 * checks the bypass switch's look, its undo behaviour and its effect on audio. The window tests
 * tell what the switch shows by comparing a GL screenshot of its picture area with the two halves
 * of its image strip. They measure the processed signal with sine-amplitude probes on the last
 * quarter second of a run.
 */
#include "tests/ui_controls/UiTestSupport.h"

#include "engine/DetuneProcessor.h"
#include "framework/EmbeddedResources.h"
#include "tests/engine/SignalTools.h"
#include "ui/PluginLookAndFeel.h"
#include "ui/statusbar/PluginStatusBar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using cmn::PluginStatusBar;

namespace
{
// Rounded up to whole pixels; the expected switch width is three of these.
int bypassTextWidth()
{
    return (int) std::ceil (cmn::PluginLookAndFeel::getInstance()->regularFont.getStringWidthFloat ("Bypass:"));
}
} // namespace

TEST (StatusBar, LayoutKeepsTheRightSquareFreeAndGivesTheFadersSixBarHeights)
{
    DetuneProcessor processor;
    // Built with no window manager or editor, which is enough for the layout and attachment
    // checks.
    PluginStatusBar bar (processor, nullptr, nullptr);
    EXPECT_TRUE (bar.isOpaque());
    EXPECT_EQ (bar.bypassSwitch->getButtonText(), "Bypass:");

    struct Case { int w, h; juce::Rectangle<int> input, output, bypass; };
    const auto tw3 = 3 * bypassTextWidth();
    // Faders are six bar heights wide, 6 × 30 = 180, and the output fader ends one bar height
    // before the right edge: 1024 − 30 − 180 = 814. The switch starts one bar height after the
    // input fader, at 210, and gets three text widths only when there is room. As the bar narrows,
    // the output fader slides left to 180 and then shrinks, 230 − 30 − 180 = 20, until everything
    // is empty at width 20.
    const Case cases[] = {
        { 1024, 30, { 0, 0, 180, 30 }, { 814, 0, 180, 30 }, { 210, 0, tw3, 30 } },
        { 420, 30, { 0, 0, 180, 30 }, { 210, 0, 180, 30 }, { 210, 0, 0, 30 } },
        { 230, 30, { 0, 0, 180, 30 }, { 180, 0, 20, 30 }, { 180, 0, 0, 30 } },
        { 210, 30, { 0, 0, 180, 30 }, { 180, 0, 0, 30 }, { 180, 0, 0, 30 } },
        { 20, 30, { 0, 0, 0, 30 }, { 0, 0, 0, 30 }, { 0, 0, 0, 30 } },
    };

    for (const auto& c : cases)
    {
        // setSize lays the bar out at once, so the bounds can be read straight after.
        bar.setSize (c.w, c.h);
        EXPECT_EQ (bar.inputFader->getBounds(), c.input) << c.w;
        EXPECT_EQ (bar.outputFader->getBounds(), c.output) << c.w;
        EXPECT_EQ (bar.bypassSwitch->getBounds(), c.bypass) << c.w;
    }
}

TEST (StatusBar, FadersAreAttachedToTheLevelsAndShowTheMeasurers)
{
    DetuneProcessor processor;
    PluginStatusBar bar (processor, nullptr, nullptr);

    EXPECT_EQ (bar.inputFader->label, "INP");
    EXPECT_EQ (bar.inputFader->labelColour, juce::Colour (0xff3e82a6));
    EXPECT_EQ (bar.outputFader->label, "OUT");
    EXPECT_EQ (bar.outputFader->labelColour, juce::Colour (0xffffcc02));
    // Pointer equality: the faders show the processor's own measurers.
    EXPECT_EQ (bar.inputFader->measurer.get(), processor.inputMeasurer.get());
    EXPECT_EQ (bar.outputFader->measurer.get(), processor.outputMeasurer.get());
    EXPECT_EQ (bar.inputFader->meterBackground, cmn::PluginLookAndFeel::getInstance()->barColour.brighter (0.1f));

    auto* inLevel = processor.params.getParameter ("in_level");
    inLevel->setValueNotifyingHost (0.5f);
    EXPECT_DOUBLE_EQ (bar.inputFader->slider->getValue(), 0.5);
    // sendNotificationSync makes the fader write through to "out_level" before the next line reads
    // it, showing the attachment works in both directions.
    bar.outputFader->slider->setValue (0.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.params.getRawParameterValue ("out_level")->load(), 0.25f);
}

namespace
{
class StatusBarWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<gputest::GlWindow> (1024, 30);
        // The bar gets the window's GL manager and editor here, unlike in the windowless tests
        // above.
        bar = std::make_unique<PluginStatusBar> (processor, window->manager.get(), &window->editor);
        window->editor.addAndMakeVisible (*bar);
        bar->setBounds (0, 0, 1024, 30);
        ASSERT_TRUE (window->waitUntilAlive());
        uitest::Mouse (window->editor).move ({ 600, 15 }); // a known place, away from the switch
    }

    void TearDown() override
    {
        bar.reset();
        window.reset();
    }

    float bypass() { return processor.params.getRawParameterValue ("bypass")->load(); }

    juce::Point<int> switchCentre() const
    {
        // In the switch's own coordinates, which is what a Mouse targeting the switch expects.
        return bar->bypassSwitch->getFrameArea().getCentre();
    }

    // How close the switch's picture area is to the off and to the on frame.
    std::pair<double, double> distancesToFrames()
    {
        const auto shot = uitest::paintOnGl (window->manager->context, window->editor);
        // Shifted by the switch's position into editor coordinates, those of the screenshot; the
        // bar sits at 0, 0, so bar and editor coordinates agree.
        const auto area = bar->bypassSwitch->getFrameArea() + bar->bypassSwitch->getPosition();
        const auto shown = shot.getClippedImage (area);

        const auto& picture = bar->bypassSwitch->image;
        const auto reference = [&] (bool on)
        {
            juce::Image r (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
            juce::Graphics g (r);
            // The pixel one column left of the picture, in row 2, is taken as the bar colour
            // behind it.
            g.fillAll (shot.getPixelAt (area.getX() - 1, 2)); // the bar behind the picture
            const auto half = picture.getHeight() / 2;
            // The image holds the off picture in its top half and the on picture in its bottom
            // half, and the chosen half is stretched over the picture area. The 134 × 128 image
            // gives two 134 × 64 halves.
            g.drawImage (picture.getClippedImage ({ 0, on ? half : 0, picture.getWidth(), half }),
                         r.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
            return r;
        };

        return { uitest::meanDifference (shown, reference (false)), uitest::meanDifference (shown, reference (true)) };
    }

    DetuneProcessor processor;
    std::unique_ptr<gputest::GlWindow> window;
    std::unique_ptr<PluginStatusBar> bar;
};
} // namespace

TEST_F (StatusBarWindow, BypassSwitchClickIsAnUndoableChangeAndShowsItsFrame)
{
    ASSERT_TRUE (bar->bypassSwitch->image.isValid());
    EXPECT_EQ (bar->bypassSwitch->image.getWidth(), 134);
    EXPECT_EQ (bar->bypassSwitch->image.getHeight(), 128);
    processor.undoManager.clearUndoHistory();

    {
        const auto [off, on] = distancesToFrames();
        // The off frame must match at least three times better than the on frame, a margin that
        // tolerates small drawing differences.
        EXPECT_LT (off * 3.0, on) << off << " " << on;
    }

    uitest::Mouse mouse (*bar->bypassSwitch);
    mouse.click (switchCentre());
    EXPECT_EQ (bypass(), 1.0f);
    EXPECT_TRUE (bar->bypassSwitch->getToggleState());

    {
        const auto [off, on] = distancesToFrames();
        EXPECT_LT (on * 3.0, off) << off << " " << on;
    }

    // The click reaches the undo history only after the value-tree state flushes it, hence the
    // wait.
    ASSERT_TRUE (gputest::pumpUntil ([this] { return processor.undoManager.canUndo(); }));
    processor.undoManager.undo();
    EXPECT_EQ (bypass(), 0.0f);
    EXPECT_FALSE (bar->bypassSwitch->getToggleState());
    EXPECT_FALSE (processor.undoManager.canUndo());

    // The parameter changed elsewhere: the switch follows.
    processor.params.getParameter ("bypass")->setValueNotifyingHost (1.0f);
    // Checked straight away, so the switch must follow parameter changes without the message loop
    // running.
    EXPECT_TRUE (bar->bypassSwitch->getToggleState());
}

TEST_F (StatusBarWindow, DisabledSwitchIsDrawnAtHalfOpacity)
{
    // Mean difference between the switch's bounds and a plain fill of the bar colour. It is zero
    // for an invisible switch and otherwise proportional to the switch's opacity.
    const auto contrast = [this]
    {
        const auto shot = uitest::paintOnGl (window->manager->context, window->editor);
        const auto area = bar->bypassSwitch->getBounds();
        const auto barColour = cmn::PluginLookAndFeel::getInstance()->barColour;
        juce::Image plain (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics (plain).fillAll (barColour);
        return uitest::meanDifference (shot.getClippedImage (area), plain);
    };

    const auto enabled = contrast();
    // Disabling the bar is enough, since a child counts as disabled when its parent is.
    bar->setEnabled (false);
    const auto disabled = contrast();
    // Requires real contrast to begin with, without which the ratio below would say nothing.
    EXPECT_GT (enabled, 5.0);
    EXPECT_NEAR (disabled / enabled, 0.5, 0.05);
}

TEST_F (StatusBarWindow, AudioFollowsTheBypassSwitch)
{
    // 480 samples at 48 kHz make 10 ms blocks, so run (100) processes one second and run (50) half
    // a second.
    constexpr double rate = 48000.0;
    constexpr int block = 480;
    processor.setPlayConfigDetails (2, 2, rate, block);
    processor.prepareToPlay (rate, block);
    // +12 semitones doubles the frequency, moving the 440 Hz input to 880 Hz.
    processor.params.getParameter ("semitones")->setValueNotifyingHost (processor.params.getParameter ("semitones")->convertTo0to1 (12.0f));
    gputest::pumpUntil ([] { return false; }, 100);

    // Kept outside run and captured by reference, so the sine carries on without a jump from one
    // run to the next.
    double phase = 0.0;
    const auto run = [&] (int blocks)
    {
        juce::AudioBuffer<float> all (1, blocks * block);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;

        for (int b = 0; b < blocks; ++b)
        {
            // Both channels get the same 440 Hz sine at amplitude 0.5; only channel 0 of each
            // processed block is kept in all.
            for (int i = 0; i < block; ++i, phase += halvern_test::twoPi * 440.0 / rate)
                buffer.setSample (0, i, 0.5f * (float) std::sin (phase)), buffer.setSample (1, i, buffer.getSample (0, i));

            processor.processBlock (buffer, midi);
            all.copyFrom (0, b * block, buffer, 0, 0, block);
        }

        // The last quarter of a second, well after ramps and crossfades.
        const auto n = (int) (0.25 * rate);
        // 0.25 × 48000 = 12000 samples, probed once at 440 Hz and once at 880 Hz.
        return std::pair { halvern_test::sineAmplitude (all, 0, 440.0, rate, all.getNumSamples() - n, n),
                           halvern_test::sineAmplitude (all, 0, 880.0, rate, all.getNumSamples() - n, n) };
    };

    const auto [dry440, shifted880] = run (100);
    // With the shift active, the dry 440 Hz is nearly gone and the shifted 880 Hz is clearly
    // present.
    EXPECT_LT (dry440, 0.05);
    EXPECT_GT (shifted880, 0.15);

    uitest::Mouse mouse (*bar->bypassSwitch);
    mouse.click (switchCentre());
    ASSERT_EQ (bypass(), 1.0f);
    gputest::pumpUntil ([] { return false; }, 100);

    const auto [bypassed440, bypassed880] = run (50);
    // Bypassed, the input passes through, so 440 Hz returns at its 0.5 amplitude and 880 Hz
    // vanishes.
    EXPECT_NEAR (bypassed440, 0.5, 0.01);
    EXPECT_LT (bypassed880, 0.01);

    processor.releaseResources();
}
