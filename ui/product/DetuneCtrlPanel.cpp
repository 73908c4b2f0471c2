/*
 * Builds the product's control panel from a table of knob places, and keeps its power LED and the
 * enabled state of every control in step with the processor. The constructor registers for
 * "bypass" changes and for processor state changes. Those callbacks may arrive on other threads,
 * so they only set a flag and trigger an async update, whose handler calls updatePowerLed on the
 * message thread. createControls makes the LED and the knobs and ends with one updatePowerLed, so
 * the starting state shows before any change arrives. The destructor unregisters both listeners
 * and cancels a pending update.
 */
#include "ui/product/DetuneCtrlPanel.h"

#include "framework/EmbeddedResources.h"
#include "ui/controls/ParamRotaryKnob.h"
#include "ui/editor/PluginEditor.h"

#include <cmath>
#include <limits>

namespace
{
// Where a knob goes: the parameter ID it is made for, its bounds as fractions of the panel, and
// the shift of its frames.
struct KnobPlace
{
    const char* id;
    juce::Rectangle<double> relativeBounds;
    int yOffset;
};

// Fractions of the panel; the frames are drawn shifted up by yOffset frame pixels.
const KnobPlace knobPlaces[] = {
    { "semitones", { 0.132104, 0.281124, 0.0614439, 0.281124 }, -23 },
    { "cents",     { 0.138249, 0.650602, 0.0491551, 0.236948 }, -27 },
    { "bass",      { 0.324117, 0.578313, 0.0675883, 0.305221 }, -22 },
    { "mid",       { 0.465438, 0.578313, 0.0675883, 0.305221 }, -22 },
    { "treble",    { 0.608295, 0.578313, 0.0675883, 0.305221 }, -22 },
    { "pan",       { 0.81106,  0.650602, 0.0491551, 0.236948 }, -27 },
    { "mix",       { 0.804916, 0.281124, 0.0614439, 0.281124 }, -23 },
};

const juce::Rectangle<double> ledBounds { 0.680492, 0.0803213, 0.0583717, 0.15261 };
// updatePowerLed finds the LED again by this name through findControl.
const juce::String ledName { "PwrLed" };
const juce::Colour knobTextColour { 0xFF81B1FF };
constexpr float knobTextHeight = 14.0f;
} // namespace

//==============================================================================
DetuneCtrlPanel::DetuneCtrlPanel (cmn::PluginEditor& e)
    : cmn::PluginControlPanel (e), processor (e.pluginProcessor)
{
    for (const auto& id : listenedIds)
        processor.params.addParameterListener (id, this);

    processor.addListener (this);
}

DetuneCtrlPanel::~DetuneCtrlPanel()
{
    processor.removeListener (this);

    for (const auto& id : listenedIds)
        processor.params.removeParameterListener (id, this);

    cancelPendingUpdate();
}

bool DetuneCtrlPanel::createControls()
{
    // The LED is a static image strip whose frames are 54 by 54 pixels, placed at the LED's
    // relative bounds.
    auto* led = new cmn::ParamControlStatic (&processor, new cmn::ControlImageStrip (cmn::ResourceId::powerLedStrip,
                                                                                    ledBounds, { 0, 0, 54, 54 }));
    led->controlName = ledName;
    controls.add (led);
    addAndMakeVisible (led);

    // A parameter that is not ranged, or whose ID is not in knobPlaces, gets no knob. The table's
    // order does not matter.
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        for (const auto& place : knobPlaces)
        {
            if (ranged->getParameterID() != place.id)
                continue;

            auto* knob = new cmn::ParamRotaryKnob (&processor, ranged,
                                                   new cmn::ControlImageStrip (cmn::ResourceId::knobStrip, place.relativeBounds,
                                                                               { 0, place.yOffset, 64, 64 }));
            knob->valueTextColour = knobTextColour;
            knob->valueFontHeight = knobTextHeight;
            knob->refreshValueText();
            controls.add (knob);
            addAndMakeVisible (knob);
            // The panel hears every knob move so that it can repaint.
            knob->slider->addListener (this);
        }
    }

    updatePowerLed();
    // Lays out the new controls against the panel's current size.
    resized();
    return true;
}

//==============================================================================
void DetuneCtrlPanel::paint (juce::Graphics& g)
{
    cmn::PluginControlPanel::paint (g);

    // The overlay is stretched into the 40-pixel square that getOverlayArea gives, over what the
    // base class painted.
    if (overlay != nullptr)
        overlay->drawWithin (g, getOverlayArea().toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
}

void DetuneCtrlPanel::resized()
{
    cmn::PluginControlPanel::resized();
}

void DetuneCtrlPanel::sliderValueChanged (juce::Slider*)
{
    // Each knob move repaints the whole panel.
    repaint();
}

//==============================================================================
void DetuneCtrlPanel::parameterChanged (const juce::String&, float)
{
    // May run off the message thread, so only the atomic flag and the trigger are touched here.
    parameterFlag = true;
    triggerAsyncUpdate();
}

void DetuneCtrlPanel::processorStateChanged()
{
    processorFlag = true;
    triggerAsyncUpdate();
}

void DetuneCtrlPanel::handleAsyncUpdate()
{
    // Returns early only when neither flag was set.
    if (! parameterFlag.exchange (false) && ! processorFlag.exchange (false))
        return;

    updatePowerLed();
}

cmn::ParamControlBase* DetuneCtrlPanel::findControl (const juce::String& name)
{
    for (auto* control : controls)
        if (control->controlName == name)
            return control;

    return nullptr;
}

void DetuneCtrlPanel::updatePowerLed()
{
    // Starts from whether the processor is prepared; a nonzero bypass value then turns the LED
    // off.
    bool on = processor.prepared.load();

    if (auto* bypass = processor.params.getRawParameterValue ("bypass"))
        if (std::abs (bypass->load()) > std::numeric_limits<float>::min())
            on = false;

    if (auto* led = findControl (ledName))
    {
        const auto frames = led->strip != nullptr ? led->strip->getNumFrames() : 0;
        // Frame 1 means on and frame 0 off. Example: a two-frame strip gives jmin(1, 1) = 1 when
        // on, while a one-frame strip always shows frame 0.
        led->frameIndex = juce::jmin (frames - 1, on ? 1 : 0);
        led->repaint();
    }

    // The LED is one of the controls too, and it is disabled with the rest while the processor is
    // off.
    for (auto* control : controls)
        control->setEnabled (on);
}
