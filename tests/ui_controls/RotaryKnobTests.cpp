/*
 * Checks ParamRotaryKnob in two ways: a plain test of how frameForProportion maps a parameter
 * proportion to a frame of the knob strip, and a fixture that puts real knobs for a
 * DetuneProcessor's parameters into an OpenGL window and drives them with synthetic mouse events.
 * The fixture lays knobs side by side 70 px apart and sets values through the processor's
 * parameters. It identifies what a knob shows by comparing a GL screenshot of its top 64 rows with
 * every strip frame drawn over the same backdrop colour. The gesture and undo tests count begin
 * and end notifications with a listener, and pump the message loop until the value-tree state has
 * flushed changes into the undo manager before undoing.
 */
#include "tests/ui_controls/UiTestSupport.h"
#include "tests/common/ParameterTree.h"

#include "engine/DetuneProcessor.h"
#include "framework/EmbeddedResources.h"
#include "ui/controls/ParamRotaryKnob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using cmn::ParamRotaryKnob;

TEST (RotaryKnob, FrameForProportion)
{
    // The expected frames follow proportion × (frames − 1), rounded to nearest, so 0.5 × 126 = 63
    // and 1.0 × 126 = 126. Any positive proportion gets at least frame 1, NaN falls back to frame
    // 0 and zero frames give −1.
    struct Case { double proportion; int frames, frame; };
    const Case cases[] = {
        { 0.0, 127, 0 },
        { 1.0e-9, 127, 1 },   // any proportion above 0 shows a turned knob
        { 0.005, 127, 1 },    // one step of a 201-value range
        { 0.5, 127, 63 },
        { 0.75, 127, 95 },    // 94.5 rounds up
        { 1.0, 127, 126 },
        { 1.0, 2, 1 },
        { 0.3, 1, 0 },
        { std::numeric_limits<double>::quiet_NaN(), 127, 0 },
        { 0.5, 0, -1 },       // no frames: nothing to draw
    };

    // The streamed proportion and frame count name the failing row, since one loop checks every
    // case.
    for (const auto& c : cases)
        EXPECT_EQ (ParamRotaryKnob::frameForProportion (c.proportion, c.frames), c.frame)
            << c.proportion << " of " << c.frames;
}

namespace
{
const juce::Colour background { juce::Colours::black };

// Fills the editor with the same colour the reference frames are composited over, so a correctly
// drawn knob matches its frame almost exactly.
struct Backdrop : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (background); }
};

// Counts the gestures a parameter goes through.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    // Registers in the constructor and unregisters in the destructor, so a counter must be
    // destroyed before its parameter; the tests keep it as a local, which the fixture's processor
    // outlives.
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override {}
    // Each begin bumps begins and each end bumps ends, so a finished gesture leaves both counts
    // equal.
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0;
};

// Knobs 64 x 118 in a window with the editor's kind of OpenGL context: the
// strip's frame is drawn at its own size at the knob's top-left corner.
class KnobWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<gputest::GlWindow> (560, 140);
        window->editor.addAndMakeVisible (backdrop);
        backdrop.setBounds (window->editor.getLocalBounds());
        // Fatal if the window never comes alive, since every later screenshot and mouse event
        // needs a live GL context and peer.
        ASSERT_TRUE (window->waitUntilAlive());
        uitest::Mouse (window->editor).move ({ 550, 130 }); // a known place, away from every knob
    }

    void TearDown() override
    {
        // The knobs go first, while the editor that holds them as children and its GL context
        // still exist.
        knobs.clear();
        window.reset();
    }

    // Knobs are held through unique_ptr, so the reference returned here stays valid when later
    // emplace_back calls reallocate the vector. x = 70 × count puts the n-th knob at 70n; for
    // example, the third knob sits at x = 140.
    ParamRotaryKnob& addKnob (const juce::String& id, juce::Rectangle<int> imageBounds = { 0, -27, 64, 64 })
    {
        auto* parameter = processor.params.getParameter (id);
        EXPECT_NE (parameter, nullptr) << id;
        const auto x = 70 * (int) knobs.size();
        auto& knob = *knobs.emplace_back (std::make_unique<ParamRotaryKnob> (
            &processor, parameter, new cmn::ControlImageStrip (cmn::ResourceId::knobStrip, {}, imageBounds)));
        window->editor.addAndMakeVisible (knob);
        knob.setBounds (x, 0, 64, 118);
        return knob;
    }

    void setValue (const juce::String& id, float value)
    {
        auto* parameter = processor.params.getParameter (id);
        // convertTo0to1 turns a value in the parameter's own units into the normalised form that
        // setValueNotifyingHost expects, and the notification is what moves attached knobs.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Reads the stored value in the parameter's own units, the same units setValue takes.
    float valueOf (const juce::String& id) { return processor.params.getRawParameterValue (id)->load(); }

    // The frame whose picture is closest to what the knob shows, and how close.
    std::pair<int, double> shownFrame (const juce::Image& shot, const ParamRotaryKnob& knob)
    {
        // Built once per test program and shared by every test that calls this; the backdrop
        // colour is fixed, so the 127 reference frames never change.
        static const auto references = []
        {
            std::vector<juce::Image> frames;
            for (int i = 0; i < 127; ++i)
                frames.push_back (uitest::knobFrameOver (i, background));
            return frames;
        }();

        // The top 64 × 64 square of the knob's bounds in editor coordinates, which are those of
        // the screenshot and the size of one reference frame.
        const auto area = shot.getClippedImage (knob.getBounds().withHeight (64));
        // meanDifference never exceeds 255, so frame 0 always replaces this start value. If the
        // sizes disagree, every frame scores 255 and the result is frame 0 with difference 255,
        // which the callers' difference limit rejects.
        std::pair<int, double> best { -1, 1.0e9 };

        for (int i = 0; i < 127; ++i)
        {
            const auto d = uitest::meanDifference (area, references[(size_t) i]);
            // Strict less-than keeps the lowest index among equally close frames.
            if (d < best.second)
                best = { i, d };
        }

        return best;
    }

    // Changes in the parameters reach the undo history when the value-tree
    // state flushes them, on its own timer.
    bool waitForUndoHistory() { return gputest::pumpUntil ([this] { return processor.undoManager.canUndo(); }); }

    // The value-tree state has recorded the parameter's current value.
    bool recorded (const juce::String& id)
    {
        return gputest::pumpUntil ([this, id] { return treeHoldsParameter (processor.params, id); });
    }

    // Declared first, so it is destroyed last, after everything that refers to it.
    DetuneProcessor processor;
    std::unique_ptr<gputest::GlWindow> window;
    Backdrop backdrop;
    std::vector<std::unique_ptr<ParamRotaryKnob>> knobs;
};
} // namespace

TEST_F (KnobWindow, KnobsShowTheFramesTheirValuesSelect)
{
    struct Case { const char* id; float value; int frame; };
    const Case cases[] = {
        { "semitones", -12.0f, 0 },
        { "semitones", 0.0f, 63 },
        { "cents", -99.0f, 1 },  // just above the start: the first turned frame
        { "cents", 50.0f, 95 },
        { "mix", 100.0f, 126 },
        { "pan", -100.0f, 0 },
    };

    // Knob i shows parameter cases[i].id, so knobs 0 and 1 both show "semitones" and knobs 2 and 3
    // both show "cents".
    for (const auto& c : cases)
        addKnob (c.id);

    // Two passes, so every knob shows two different values.
    for (int pass = 0; pass < 2; ++pass)
    {
        // Each pass sets the values in the order of the cases rotated by pass, so the later write
        // to a parameter wins. "semitones" ends at 0 (frame 63) in pass 0 and at −12 (frame 0) in
        // pass 1.
        for (size_t i = 0; i < std::size (cases); ++i)
            setValue (cases[(i + (size_t) pass) % std::size (cases)].id, cases[(i + (size_t) pass) % std::size (cases)].value);

        // The knobs over "semitones" both show the last value set for it, and so on.
        const auto shot = uitest::paintOnGl (window->manager->context, window->editor);

        for (size_t i = 0; i < std::size (cases); ++i)
        {
            // Walks the same rotated order and keeps the frame of the last case that wrote this
            // knob's parameter, mirroring the writes above.
            int expected = -1;
            for (size_t k = 0; k < std::size (cases); ++k)
                if (juce::String (cases[(k + (size_t) pass) % std::size (cases)].id) == cases[i].id)
                    expected = cases[(k + (size_t) pass) % std::size (cases)].frame;

            const auto [frame, difference] = shownFrame (shot, *knobs[i]);
            EXPECT_EQ (frame, expected) << cases[i].id << " pass " << pass;
            // Besides naming the right frame, the picture must be nearly identical to it: less
            // than 2 of 255 per channel on average.
            EXPECT_LT (difference, 2.0) << cases[i].id << " pass " << pass;
        }
    }
}

TEST_F (KnobWindow, KnobIsDrawnSlightlyTransparentUnderTheMouseWhenEnabled)
{
    // "mix" at 100 selects the last frame, and this first knob covers x 0 … 63, the square the
    // brightness sum reads.
    auto& knob = addKnob ("mix");
    setValue ("mix", 100.0f);
    const auto brightness = [&]
    {
        const auto shot = uitest::paintOnGl (window->manager->context, window->editor);
        double sum = 0.0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                sum += shot.getPixelAt (x, y).getBrightness();
        return sum;
    };

    const auto plain = brightness();
    uitest::Mouse mouse (*knob.slider);
    mouse.move ({ 32, 32 });
    const auto hovered = brightness();
    // Over the black backdrop, reduced opacity lowers the summed brightness in the same
    // proportion, so 0.9 means roughly 90 % opacity.
    EXPECT_NEAR (hovered / plain, 0.9, 0.02);

    // The pointer is still over the knob here, so full brightness shows that a disabled knob
    // ignores the hover.
    knob.setEnabled (false);
    EXPECT_NEAR (brightness() / plain, 1.0, 0.005);
    knob.setEnabled (true);

    mouse.move ({ 500, 130 }); // off the knob, inside the window
    EXPECT_NEAR (brightness() / plain, 1.0, 0.005);
}

TEST_F (KnobWindow, DraggingAKnobIsOneUndoableGesture)
{
    auto& knob = addKnob ("semitones");
    auto& parameter = *processor.params.getParameter ("semitones");
    GestureCounter gestures (parameter);
    // Cleared so the two undos below reach exactly this test's gestures and then nothing.
    processor.undoManager.clearUndoHistory();
    ASSERT_EQ (valueOf ("semitones"), 0.0f);

    uitest::Mouse mouse (*knob.slider);
    // Dragging 80 px upwards in 16 steps of 5 px raises the value; only its rise above 2 is
    // checked, not an exact amount.
    mouse.dragFromTo ({ 32, 40 }, { 32, -40 }, 16);

    const auto dragged = valueOf ("semitones");
    EXPECT_GT (dragged, 2.0f);
    EXPECT_EQ (knob.slider->getValue(), dragged);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    // Waits until the first gesture is in the history before the second one begins.
    ASSERT_TRUE (waitForUndoHistory());

    // Sideways drags move it too; that is a second gesture.
    mouse.dragFromTo ({ 32, 40 }, { 62, 40 }, 6);
    const auto draggedAgain = valueOf ("semitones");
    EXPECT_GT (draggedAgain, dragged);
    EXPECT_EQ (gestures.begins, 2);
    // Waits until the value-tree state holds the second drag's result, so the undo below has that
    // change to take back.
    ASSERT_TRUE (recorded ("semitones"));

    // One undo per gesture, each back to where that gesture started.
    processor.undoManager.undo();
    EXPECT_EQ (valueOf ("semitones"), dragged);
    EXPECT_EQ (knob.slider->getValue(), dragged);
    processor.undoManager.undo();
    EXPECT_EQ (valueOf ("semitones"), 0.0f);
    EXPECT_FALSE (processor.undoManager.canUndo());
}

TEST_F (KnobWindow, DoubleAndAltClickReturnToTheDefault)
{
    auto& knob = addKnob ("mix");
    // 30 differs from 100, the value each reset is expected to restore, so every reset is visible.
    setValue ("mix", 30.0f);
    uitest::Mouse mouse (*knob.slider);

    mouse.doubleClick ({ 32, 32 });
    EXPECT_EQ (valueOf ("mix"), 100.0f);

    // Set back so the Alt-click has something to reset.
    setValue ("mix", 30.0f);
    mouse.click ({ 32, 32 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
    EXPECT_EQ (valueOf ("mix"), 100.0f);
}

TEST_F (KnobWindow, TwoValueKnobFlipsOnASingleClick)
{
    // "bypass" has the range 0 ... 1 with interval 1.
    auto& knob = addKnob ("bypass");
    auto& parameter = *processor.params.getParameter ("bypass");
    GestureCounter gestures (parameter);
    // Cleared so the two undos below cover just the two flips of this test.
    processor.undoManager.clearUndoHistory();
    ASSERT_EQ (valueOf ("bypass"), 0.0f);

    uitest::Mouse mouse (*knob.slider);
    mouse.click ({ 32, 32 });
    // The flip does not happen during the click itself, so the message loop is pumped until the
    // new value lands.
    ASSERT_TRUE (gputest::pumpUntil ([&] { return valueOf ("bypass") == 1.0f; }));
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    ASSERT_TRUE (waitForUndoHistory());

    // Press, drag and release: one flip, no drag (a drag upwards would go to 1).
    mouse.dragFromTo ({ 32, 40 }, { 32, -60 }, 10);
    ASSERT_TRUE (gputest::pumpUntil ([&] { return valueOf ("bypass") == 0.0f; }));
    ASSERT_TRUE (recorded ("bypass"));
    EXPECT_EQ (valueOf ("bypass"), 0.0f);
    EXPECT_EQ (gestures.begins, 2);
    EXPECT_EQ (gestures.ends, 2);

    processor.undoManager.undo();
    // Each undo steps back one flip, 0 → 1 → 0, which leaves the history empty.
    EXPECT_EQ (valueOf ("bypass"), 1.0f);
    processor.undoManager.undo();
    EXPECT_EQ (valueOf ("bypass"), 0.0f);
    EXPECT_FALSE (processor.undoManager.canUndo());

    // A disabled knob does not flip.
    knob.setEnabled (false);
    mouse.click ({ 32, 32 });
    // An always-false condition just runs the message loop until pumpUntil's limit, giving a
    // queued flip time to run if one had been queued.
    gputest::pumpUntil ([] { return false; }, 100);
    EXPECT_EQ (valueOf ("bypass"), 0.0f);
}

TEST_F (KnobWindow, FlipQueuedForADeletedKnobDoesNothing)
{
    auto& knob = addKnob ("bypass");
    uitest::Mouse mouse (*knob.slider);
    // Only a press, which is enough to queue a flip for this knob.
    mouse.down ({ 32, 32 });
    knobs.clear(); // gone before the queued flip runs
    gputest::pumpUntil ([] { return false; }, 100);
    // The value stays put, and when the Mouse is destroyed its release goes nowhere, because send
    // returns once its target has been deleted.
    EXPECT_EQ (valueOf ("bypass"), 0.0f);
}

TEST_F (KnobWindow, TextBoxSitsBelowOrRightOfTheImage)
{
    auto& below = addKnob ("cents", { 0, -27, 64, 64 });
    below.setBounds (0, 0, 32, 59);
    auto& right = addKnob ("pan", { -30, 5, 64, 64 });
    right.setBounds (100, 0, 100, 40);
    auto& bare = addKnob ("mid", { 0, 0, 64, 64 });

    // Returns the bounds of the slider's first Label child, or an empty rectangle when it has
    // none.
    const auto textBox = [] (ParamRotaryKnob& k) -> juce::Rectangle<int>
    {
        for (auto* child : k.slider->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label->getBounds();
        return {};
    };

    EXPECT_EQ (below.slider->getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_EQ (textBox (below), juce::Rectangle<int> (4, 39, 24, 20));
    EXPECT_EQ (right.slider->getTextBoxPosition(), juce::Slider::TextBoxRight);
    // 70 x 0.75 = 52.5 -> 52 (half to even), x 0.75 = 39.
    EXPECT_EQ (textBox (right), juce::Rectangle<int> (51, 10, 39, 20));
    EXPECT_EQ (bare.slider->getTextBoxPosition(), juce::Slider::TextBoxBelow);

    // The value text: the parameter's text, in the colour and height the owner sets.
    setValue ("cents", -7.0f);
    below.valueTextColour = juce::Colour (0xFF81B1FF);
    below.valueFontHeight = 14.0f;
    // Applies the colour and height set on the fields above; the loop then checks them on each
    // Label child of the slider.
    below.refreshValueText();

    for (auto* child : below.slider->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            EXPECT_EQ (label->getText(), "-7");
            EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colour (0xFF81B1FF));
            EXPECT_FLOAT_EQ (label->getFont().getHeight(), 14.0f);
            EXPECT_EQ (label->getBorderSize(), juce::BorderSize<int> (0));
        }
}
