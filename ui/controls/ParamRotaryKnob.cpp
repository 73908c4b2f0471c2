/*
 * Builds a rotary knob from a JUCE slider that a slider attachment binds to one processor
 * parameter, and paints it as the strip frame that frameForProportion picks from the slider's
 * position. The nested look-and-feel builds and places the value text box, taking colour and font
 * height from the owning knob when those are set. A two-valued parameter flips on a single click
 * through an asynchronous gesture instead of a drag. The constructor wires slider, look-and-feel
 * and attachment in that order, and the destructor undoes them in reverse, keeping the
 * look-and-feel alive until the slider is gone.
 */
#include "ui/controls/ParamRotaryKnob.h"

#include "framework/PluginProcessor.h"

#include <cmath>

namespace cmn
{

//==============================================================================
juce::Font ParamRotaryKnob::KnobSlider::KnobSliderLookAndFeel::getLabelFont (juce::Label& label)
{
    // Returns the label's own font, so the font chosen in createSliderTextBox is the one drawn.
    return label.getFont();
}

juce::Label* ParamRotaryKnob::KnobSlider::KnobSliderLookAndFeel::createSliderTextBox (juce::Slider& s)
{
    // Starts from LookAndFeel_V2's label and then removes its border and outline, so an outline
    // shows only while editing.
    auto* label = juce::LookAndFeel_V2::createSliderTextBox (s);

    label->setFont (regularFont);
    label->setBorderSize (juce::BorderSize<int> (0));
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::outlineWhenEditingColourId, outlineColour);

    // Only a KnobSlider has an owner knob to take overrides from; transparent white and a height
    // not above 0 both mean not set.
    if (auto* knobSlider = dynamic_cast<KnobSlider*> (&s))
    {
        const auto& knob = knobSlider->owner;

        if (knob.valueTextColour != juce::Colours::transparentWhite)
            label->setColour (juce::Label::textColourId, knob.valueTextColour);

        if (knob.valueFontHeight > 0.0f)
            label->setFont (regularFont.withHeight (knob.valueFontHeight));
    }

    label->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    return label;
}

juce::Slider::SliderLayout ParamRotaryKnob::KnobSlider::KnobSliderLookAndFeel::getSliderLayout (juce::Slider& s)
{
    const auto position = s.getTextBoxPosition();

    if (position == juce::Slider::NoTextBox)
        return juce::LookAndFeel_V4::getSliderLayout (s);

    const auto w = s.getWidth();
    const auto h = s.getHeight();
    juce::Slider::SliderLayout layout;

    // The right-hand box is capped at w - 30, scaled by 0.75 twice and centred in the space right
    // of a square of side h; with a box width of 80, w 200 and h 100 the width goes 80 → 60 → 45,
    // and x = 200 - 45 - 27 = 128.
    if (position == juce::Slider::TextBoxRight)
    {
        auto tw = juce::jmax (0, juce::jmin (s.getTextBoxWidth(), w - 30));
        tw = juce::roundToInt (tw * 0.75);
        tw = juce::roundToInt (tw * 0.75);
        const auto th = juce::jmax (0, juce::jmin (s.getTextBoxHeight(), h));

        layout.textBoxBounds = { w - tw - (w - h - tw) / 2, (h - th) / 2, tw, th };
        layout.sliderBounds = { 0, 0, w, h };
    }
    else
    {
        // The box below takes 0.75 of the width, centred, with its height capped at h - 15, and
        // the knob keeps the height above it.
        const auto tw = juce::roundToInt (0.75 * juce::jmax (0, juce::jmin (s.getTextBoxWidth(), w)));
        const auto th = juce::jmax (0, juce::jmin (s.getTextBoxHeight(), h - 15));

        layout.textBoxBounds = { (w - tw) / 2, h - th, tw, th };
        layout.sliderBounds = { 0, 0, w, h - juce::jmin (h, th) };
    }

    return layout;
}

//==============================================================================
ParamRotaryKnob::KnobSlider::KnobSlider (ParamRotaryKnob& o)
    : owner (o)
{
}

ParamRotaryKnob::KnobSlider::~KnobSlider()
{
    // Detaches the look-and-feel before the base Slider destructor runs, so the slider never
    // refers to one already destroyed.
    setLookAndFeel (nullptr);
}

void ParamRotaryKnob::KnobSlider::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);
}

bool ParamRotaryKnob::KnobSlider::isTwoValued() const
{
    const auto interval = getInterval();
    // Two values means the range spans exactly one interval: 0..1 with interval 1 gives 1 / 1 = 1,
    // and a continuous range (interval 0) never counts.
    return interval > 0.0 && juce::roundToInt (getRange().getLength() / interval) == 1;
}

void ParamRotaryKnob::KnobSlider::mouseDown (const juce::MouseEvent& e)
{
    if (isEnabled() && e.getNumberOfClicks() == 1 && isTwoValued())
    {
        // The flip runs after this event has returned, as one gesture, so the
        // attachment records it as one undoable change.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<KnobSlider> (this)]
        {
            if (auto* s = safe.getComponent())
            {
                const juce::Slider::ScopedDragNotification drag (*s);
                const auto r = s->getRange();
                // Jumps to the end only from exactly the start; any other value goes back to the
                // start.
                s->setValue (s->getValue() == r.getStart() ? r.getEnd() : r.getStart(), juce::sendNotificationSync);
            }
        });
        // Returning here keeps the base slider from starting a drag on the same click.
        return;
    }

    juce::Slider::mouseDown (e);
}

void ParamRotaryKnob::KnobSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
}

void ParamRotaryKnob::KnobSlider::paint (juce::Graphics& g)
{
    const auto* strip = owner.strip.get();

    // Without an image the stock rotary slider is drawn instead.
    if (strip == nullptr || ! strip->hasImage())
    {
        juce::Slider::paint (g);
        return;
    }

    const auto opacity = isEnabled() && isMouseOverOrDragging() ? 0.9f : 1.0f;
    g.setColour (juce::Colours::silver.withAlpha (opacity));

    const auto proportion = valueToProportionOfLength (getValue());
    // The frame comes from the value's position along the slider, e.g. 0.5 of 64 frames gives
    // frame 32.
    strip->drawFrame (g, frameForProportion (proportion, strip->getNumFrames()), getLocalBounds().toFloat());
}

//==============================================================================
ParamRotaryKnob::ParamRotaryKnob (PluginProcessor* p, juce::RangedAudioParameter* parameter, ControlImageStrip* s)
    : ParamControlBase (p, s)
{
    jassert (p != nullptr && parameter != nullptr);
    paramId = parameter->getParameterID();

    auto textBox = juce::Slider::NoTextBox;

    // Puts the text box below when the frame's horizontal offset is no larger than its vertical
    // one, otherwise to the right; a knob with no strip gets no text box.
    if (strip != nullptr)
        textBox = std::abs (strip->imageBounds.getX()) <= std::abs (strip->imageBounds.getY())
                      ? juce::Slider::TextBoxBelow
                      : juce::Slider::TextBoxRight;

    slider = std::make_unique<KnobSlider> (*this);
    slider->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider->setTextBoxStyle (textBox, false, 80, 20);
    // The slider owns its look-and-feel, and setting it makes the text box come from
    // createSliderTextBox above.
    slider->lookAndFeel = std::make_unique<KnobSlider::KnobSliderLookAndFeel>();
    slider->setLookAndFeel (slider->lookAndFeel.get());
    slider->setOpaque (false);
    slider->setMouseCursor (juce::MouseCursor::PointingHandCursor);

    const auto& r = parameter->getNormalisableRange();
    range = juce::NormalisableRange<double> (r.start, r.end, r.interval, r.skew, r.symmetricSkew);
    slider->setNormalisableRange (range);

    // Ranges whose end rounds to 11 or more show whole numbers.
    if (juce::roundToInt (range.end) >= 11)
        slider->setNumDecimalPlacesToDisplay (0);

    // Double-click reset is off, but an Alt-click sets the parameter's default, converted from
    // 0..1 into the range.
    slider->setDoubleClickReturnValue (false, range.convertFrom0to1 (parameter->getDefaultValue()),
                                       juce::ModifierKeys::altModifier);
    // Shows the current value at once without notifying anyone; from then on the attachment
    // created next keeps slider and parameter in step.
    slider->setValue (range.convertFrom0to1 (parameter->getValue()), juce::dontSendNotification);
    slider->setPopupDisplayEnabled (false, false, nullptr, 2000);

    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (p->params, paramId, *slider);

    addAndMakeVisible (*slider, 0);
    slider->addListener (this);
}

ParamRotaryKnob::~ParamRotaryKnob()
{
    // Teardown runs in reverse: the listener and look-and-feel come off first, the attachment goes
    // before the slider it refers to, and the look-and-feel is moved out so it is destroyed only
    // after the slider.
    slider->removeListener (this);
    slider->setLookAndFeel (nullptr);
    attachment.reset();
    auto lookAndFeel = std::move (slider->lookAndFeel);
    slider.reset();
}

void ParamRotaryKnob::paint (juce::Graphics&)
{
}

void ParamRotaryKnob::resized()
{
    slider->setBounds (0, 0, getWidth(), getHeight());
}

void ParamRotaryKnob::sliderValueChanged (juce::Slider*) {}
void ParamRotaryKnob::sliderDragStarted (juce::Slider*) {}
void ParamRotaryKnob::sliderDragEnded (juce::Slider*) {}

int ParamRotaryKnob::frameForProportion (double proportion, int numFrames)
{
    if (numFrames <= 0)
        return -1;

    // Any value at or below 0, and NaN, which fails every comparison, shows frame 0.
    if (! (proportion > 0.0)) // NaN too
        return 0;

    // The ceiling puts any value above the start on frame 1 or later (0.01 of 64 frames gives
    // 0.63, so frame 1), and jlimit keeps proportions above 1 on the last frame.
    const auto frame = (int) std::ceil (proportion * (numFrames - 1));
    return juce::jlimit (0, numFrames - 1, frame);
}

void ParamRotaryKnob::refreshValueText()
{
    // Makes the slider rebuild its text box through createSliderTextBox, which reads the owner's
    // colour and font height again.
    slider->sendLookAndFeelChange();
}

} // namespace cmn
