/*
 * Builds the product's editor around a DetuneCtrlPanel, shows it on the desktop with a live OpenGL
 * context, and checks the panel's layout, the knob frames its values select, the power LED, a knob
 * drag and the seasonal overlay. Pictures come from painting the editor through that context. A
 * control's shown frame is found by drawing each frame of its strip over a background shot taken
 * with the controls hidden and keeping the closest match. SetUp must succeed before any shot: it
 * waits for the context and parks the mouse away from the controls.
 */
#include "tests/ui_controls/UiTestSupport.h"
#include "tests/ui_frame/TestEditor.h"

#include "engine/DetuneProcessor.h"
#include "framework/EmbeddedResources.h"
#include "ui/controls/ParamRotaryKnob.h"
#include "ui/editor/PluginEditor.h"
#include "ui/product/DetuneCtrlPanel.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace
{
// Every editor in this file gets the product's panel through this factory, which builds one for
// the editor it is handed.
std::unique_ptr<uitest::TestEditor> makeEditor (DetuneProcessor& processor)
{
    const uitest::TestEditor::PanelFactory panel = [] (cmn::PluginEditor& e) { return new DetuneCtrlPanel (e); };
    return std::make_unique<uitest::TestEditor> (processor, panel);
}

// Only valid for editors made by makeEditor, whose control panel is a DetuneCtrlPanel; static_cast
// does not check the type.
DetuneCtrlPanel& panelOf (uitest::TestEditor& editor)
{
    return *static_cast<DetuneCtrlPanel*> (editor.controlPanel.get());
}

// The begin and end of change gestures on one parameter, in order.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    // Registers in the constructor and unregisters in the destructor, so the log never outlives
    // its listening; a single gesture logs "begin end ".
    explicit GestureLog (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureLog() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { events << (starting ? "begin " : "end "); }

    juce::AudioProcessorParameter& parameter;
    juce::String events;
};

// Counts the times a component asks to repaint as a whole (a child's repaint
// passes through with its own area) and paints it as usual.
struct RepaintSpy : juce::CachedComponentImage
{
    // Painting still draws the whole component, so what is seen does not change while the spy
    // counts.
    explicit RepaintSpy (juce::Component& c) : owner (c) {}

    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    // Only whole-component invalidations are counted; areas passed to invalidate are accepted
    // without counting.
    bool invalidateAll() override { ++wholeRepaints; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}

    juce::Component& owner;
    int wholeRepaints = 0;
};

class ControlPanel : public ::testing::Test
{
protected:
    // The centre (0.5, 0.5) puts the panel in the middle of the central area, the layout that the
    // first test's numbers assume.
    void SetUp() override
    {
        processor.controlPanelX = 0.5f;
        processor.controlPanelY = 0.5f;
        editor = makeEditor (processor);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        // Shots need the render context, so SetUp fails unless the context is alive within 10 s.
        ASSERT_TRUE (gputest::pumpUntil ([this] { return editor->renderManager->contextAlive.load(); }, 10000));
        uitest::Mouse (*editor).move ({ 1000, 580 }); // a known place, away from every control
    }

    // The editor leaves the desktop and is destroyed before the processor releases its resources.
    void TearDown() override
    {
        if (editor != nullptr)
            editor->removeFromDesktop();
        editor.reset();
        processor.releaseResources();
    }

    DetuneCtrlPanel& panel() { return panelOf (*editor); }

    // Null when no knob has that parameter id; the tests dereference the result, so the ids they
    // pass must exist.
    cmn::ParamRotaryKnob* knob (const juce::String& id)
    {
        for (auto* c : panel().controls)
            if (auto* k = dynamic_cast<cmn::ParamRotaryKnob*> (c); k != nullptr && k->paramId == id)
                return k;
        return nullptr;
    }

    // The value is in the parameter's own units, converted to 0..1 and sent as a host would send
    // it.
    void setValue (const juce::String& id, float value)
    {
        auto* parameter = processor.params.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // The condition never holds, so this just runs the message loop until the time runs out.
    void pump (int ms) { gputest::pumpUntil ([] { return false; }, ms); }

    juce::Image shot() { return uitest::paintOnGl (editor->renderManager->context, *editor); }

    juce::Rectangle<int> inEditor (juce::Component& c) { return editor->getLocalArea (&c, c.getLocalBounds()); }

    // Which frame of the control's strip the picture shows where the control
    // is: each candidate frame is drawn over the same place of `background`.
    // Only the top square counts: a knob's value text lies below it.
    std::pair<int, double> shownFrame (const juce::Image& picture, const juce::Image& background, cmn::ParamControlBase& control)
    {
        // Only the top square of the control is compared: the height is cut to the width, leaving
        // out a knob's value text.
        auto area = inEditor (control);
        area.setHeight (juce::jmin (area.getWidth(), area.getHeight()));
        const auto shown = picture.getClippedImage (area);
        // If the strip has no frames, -1 and a huge difference are returned.
        std::pair<int, double> best { -1, 1.0e9 };

        for (int f = 0; f < control.strip->getNumFrames(); ++f)
        {
            juce::Image reference (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
            {
                juce::Graphics g (reference);
                g.drawImageAt (background.getClippedImage (area), 0, 0);
                control.strip->drawFrame (g, f, control.getLocalBounds().toFloat());
            }

            // Lowest mean difference wins; on a tie the earlier frame is kept.
            const auto d = uitest::meanDifference (shown, reference);
            if (d < best.second)
                best = { f, d };
        }

        return best;
    }

    uitest::ScratchHome home; // the editor's preset manager keeps its folder here
    DetuneProcessor processor;
    std::unique_ptr<uitest::TestEditor> editor;
};
} // namespace

TEST_F (ControlPanel, ControlsArePlacedByTheRuleOfTheirRelativeBounds)
{
    // The product's panel in a 1024 x 600 editor with the centre (0.5, 0.5).
    ASSERT_NE (editor->centralPanel, nullptr);
    // Worked layout: the 651 x 249 panel, centred in 0,30,1024,540, starts at 512 - 325.5 = 186.5
    // across and 30 + 270 - 124.5 = 175.5 down, placed at 187 and 176.
    EXPECT_EQ (editor->centralPanel->getBounds(), juce::Rectangle<int> (0, 30, 1024, 540));
    EXPECT_EQ (panel().getBounds(), juce::Rectangle<int> (187, 176, 651, 249));
    int minW = 0, minH = 0, maxW = 0, maxH = 0;
    editor->getSizeLimits (minW, minH, maxW, maxH);
    EXPECT_EQ (juce::Point<int> (minW, minH), juce::Point<int> (771, 600));
    ASSERT_EQ (panel().controls.size(), 8);

    // Rounded outward: where the rule and the printed table differ by a pixel, the rule holds.
    const std::map<juce::String, juce::Rectangle<int>> expected {
        { "semitones", { 85, 69, 41, 71 } }, { "cents", { 90, 161, 33, 60 } },
        { "bass", { 211, 143, 45, 77 } },    { "mid", { 303, 143, 45, 77 } },
        { "treble", { 396, 143, 45, 77 } },  { "pan", { 528, 161, 33, 60 } },
        { "mix", { 524, 69, 41, 71 } },
    };

    // The power LED comes first in controls, before the seven knobs.
    auto* led = panel().findControl ("PwrLed");
    ASSERT_NE (led, nullptr);
    EXPECT_EQ (panel().controls[0], led);
    EXPECT_EQ (led->getBounds(), juce::Rectangle<int> (443, 20, 39, 38));

    // The knobs follow the processor's parameter order.
    juce::StringArray order;
    // Starts at 1 to skip the LED; every other control must be a knob.
    for (int i = 1; i < panel().controls.size(); ++i)
    {
        auto* k = dynamic_cast<cmn::ParamRotaryKnob*> (panel().controls[i]);
        ASSERT_NE (k, nullptr);
        order.add (k->paramId);
        EXPECT_EQ (k->getBounds(), expected.at (k->paramId)) << k->paramId;
        EXPECT_EQ (k->valueTextColour, juce::Colour (0xFF81B1FF));
        EXPECT_FLOAT_EQ (k->valueFontHeight, 14.0f);
    }
    EXPECT_EQ (order.joinIntoString (","), "semitones,cents,bass,mid,treble,pan,mix");
}

TEST_F (ControlPanel, KnobsShowTheFramesTheirValuesSelect)
{
    // Controls stay disabled until the processor is prepared; waiting for mix to be enabled shows
    // that the panel has seen the change.
    processor.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (gputest::pumpUntil ([this] { return knob ("mix")->isEnabled(); }));

    // The background is the editor with every control hidden, the picture that shownFrame draws
    // the candidate frames over.
    for (auto* c : panel().controls)
        c->setVisible (false);
    const auto background = shot();
    for (auto* c : panel().controls)
        c->setVisible (true);

    struct Case { const char* id; float value; int frame; };
    // Each case pairs a value with the strip frame it must select; a difference below 1.0 shows
    // that the best frame really matches, not just least badly.
    const Case cases[] = {
        { "semitones", 12.0f, 126 }, { "cents", -100.0f, 0 }, { "bass", 0.0f, 63 }, { "mid", -99.0f, 1 },
        { "treble", 50.0f, 95 }, { "pan", 100.0f, 126 }, { "mix", 25.0f, 32 },
    };

    for (const auto& c : cases)
        setValue (c.id, c.value);

    const auto picture = shot();

    for (const auto& c : cases)
    {
        const auto [frame, difference] = shownFrame (picture, background, *knob (c.id));
        EXPECT_EQ (frame, c.frame) << c.id;
        EXPECT_LT (difference, 1.0) << c.id;
    }
}

TEST_F (ControlPanel, PowerLedFollowsPreparedAndBypass)
{
    auto* led = panel().findControl ("PwrLed");
    ASSERT_NE (led, nullptr);

    const auto background = [&]
    {
        led->setVisible (false);
        auto b = shot();
        led->setVisible (true);
        return b;
    }();

    // Checks the LED three ways: its frameIndex, the frame actually on screen, and that every
    // control's enabled state follows the LED.
    const auto expectLed = [&] (bool on, const char* when)
    {
        EXPECT_EQ (led->frameIndex, on ? 1 : 0) << when;
        const auto [frame, difference] = shownFrame (shot(), background, *led);
        EXPECT_EQ (frame, on ? 1 : 0) << when;
        EXPECT_LT (difference, 1.0) << when;

        for (auto* c : panel().controls)
            EXPECT_EQ (c->isEnabled(), on) << when;
    };

    expectLed (false, "not prepared");

    // Each change reaches the LED later, so every step waits for frameIndex before the pictures
    // are checked.
    processor.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (gputest::pumpUntil ([&] { return led->frameIndex == 1; }));
    expectLed (true, "prepared");

    setValue ("bypass", 1.0f);
    ASSERT_TRUE (gputest::pumpUntil ([&] { return led->frameIndex == 0; }));
    expectLed (false, "bypassed");

    setValue ("bypass", 0.0f);
    ASSERT_TRUE (gputest::pumpUntil ([&] { return led->frameIndex == 1; }));
    expectLed (true, "bypass off");

    processor.releaseResources();
    ASSERT_TRUE (gputest::pumpUntil ([&] { return led->frameIndex == 0; }));
    expectLed (false, "released");
}

TEST_F (ControlPanel, LedWithoutFramesPaintsSolidBlue)
{
    auto* led = panel().findControl ("PwrLed");
    // Dropping the strip's image leaves the LED without frames; updatePowerLed then sets
    // frameIndex to -1.
    led->strip->stripImage.reset();
    panel().updatePowerLed();
    EXPECT_EQ (led->frameIndex, -1);

    const auto picture = shot();
    const auto area = inEditor (*led);
    // The bottom-right point lies one past the area, hence the step back of one pixel.
    for (auto p : { area.getCentre(), area.getTopLeft(), area.getBottomRight() - juce::Point<int> (1, 1) })
        EXPECT_EQ (picture.getPixelAt (p.x, p.y), juce::Colours::blue) << p.toString();
}

TEST_F (ControlPanel, DraggingAKnobInThePanelIsOneUndoableGestureAndRepaints)
{
    processor.prepareToPlay (48000.0, 512);
    auto* k = knob ("bass");
    ASSERT_TRUE (gputest::pumpUntil ([&] { return k->isEnabled(); }));
    // Emptied after prepareToPlay, so the drag is the only thing undo can take back.
    processor.undoManager.clearUndoHistory();
    const auto before = panel().getBounds();

    GestureLog gestures (*processor.params.getParameter ("bass"));
    auto* spy = new RepaintSpy (panel());
    panel().setCachedComponentImage (spy);
    spy->wholeRepaints = 0; // installing it repaints once

    uitest::Mouse mouse (*k->slider);
    // From (22, 20) to (22, -30) in 10 steps: 50 px upward inside the knob's slider, which raises
    // bass.
    mouse.dragFromTo ({ 22, 20 }, { 22, -30 }, 10);

    const auto value = processor.params.getRawParameterValue ("bass")->load();
    EXPECT_GT (value, 10.0f);
    EXPECT_EQ (panel().getBounds(), before); // the knob took the drag, not the panel
    // One begin and one end show that the whole drag was a single gesture, not one gesture per
    // mouse step.
    EXPECT_EQ (gestures.events, "begin end ");
    EXPECT_GT (spy->wholeRepaints, 0) << "the panel repaints itself as a whole, not only the knob";
    // Replacing the cached image deletes the spy, so the pointer must not be used after this.
    panel().setCachedComponentImage (nullptr);

    // The undo transaction can appear after the drag returns, so the test waits for it.
    ASSERT_TRUE (gputest::pumpUntil ([this] { return processor.undoManager.canUndo(); }));
    processor.undoManager.undo();
    EXPECT_EQ (processor.params.getRawParameterValue ("bass")->load(), 0.0f);
    // Bass returns to 0 and nothing more can be undone: the drag was one transaction.
    EXPECT_FALSE (processor.undoManager.canUndo());
}

TEST_F (ControlPanel, SeasonalDrawingSitsInTheTopRightCorner)
{
    const auto overlayArea = [this] (juce::Time day)
    {
        // The clock is read while the panel is built, so it is reset right after makeEditor and
        // later editors see the real time.
        cmn::PluginControlPanel::setClock ([day] { return day; });
        const auto seasonal = makeEditor (processor);
        cmn::PluginControlPanel::setClock (nullptr);

        auto& p = panelOf (*seasonal);
        const auto with = p.createComponentSnapshot (p.getLocalBounds());
        const bool hadOverlay = p.overlay != nullptr;
        p.overlay.reset();
        const auto without = p.createComponentSnapshot (p.getLocalBounds());

        const auto corner = p.getOverlayArea();
        // The overlay area is 40 x 40, 2 px from the top and right edges: 651 - 2 - 40 = 609.
        EXPECT_EQ (corner, juce::Rectangle<int> (609, 2, 40, 40));
        const auto elsewhere = juce::Rectangle<int> (0, 0, 600, 249);
        // Outside the corner, the overlay changes nothing.
        EXPECT_LT (uitest::meanDifference (with.getClippedImage (elsewhere), without.getClippedImage (elsewhere)), 0.01);
        return std::pair { hadOverlay, uitest::meanDifference (with.getClippedImage (corner), without.getClippedImage (corner)) };
    };

    const auto [december, decemberDiff] = overlayArea (juce::Time (2026, 11, 21, 12, 0));
    EXPECT_TRUE (december);
    EXPECT_GT (decemberDiff, 5.0);

    const auto [october, octoberDiff] = overlayArea (juce::Time (2026, 9, 31, 12, 0));
    EXPECT_TRUE (october);
    EXPECT_GT (octoberDiff, 5.0);

    // This day gets no overlay, and the corner's pixels match exactly.
    const auto [ordinary, ordinaryDiff] = overlayArea (juce::Time (2026, 11, 20, 12, 0));
    EXPECT_FALSE (ordinary);
    EXPECT_EQ (ordinaryDiff, 0.0);
}
