#pragma once

#include "ui/PluginLookAndFeel.h"
#include "ui/controls/ParamControl.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace cmn
{

/*  A knob over one parameter of the processor's "params" state: a rotary slider
    bound by a slider attachment (so drags are parameter gestures and undoable)
    and drawn as one frame of the control's strip, with its value in a text box.
    A parameter with exactly two values flips on a single click.

    Threads: message thread only.
*/
class ParamRotaryKnob : public ParamControlBase,
                        public juce::Slider::Listener
{
public:
    class KnobSlider : public juce::Slider
    {
    public:
        class KnobSliderLookAndFeel : public PluginLookAndFeel
        {
        public:
            juce::Font getLabelFont (juce::Label&) override;
            juce::Label* createSliderTextBox (juce::Slider&) override;
            juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
        };

        explicit KnobSlider (ParamRotaryKnob& owner);
        ~KnobSlider() override;

        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        // True when the range holds exactly two values.
        bool isTwoValued() const;

        ParamRotaryKnob& owner;
        std::unique_ptr<KnobSliderLookAndFeel> lookAndFeel;
    };

    // The processor must hold parameter in its "params" state. Takes ownership of strip.
    ParamRotaryKnob (PluginProcessor* processor, juce::RangedAudioParameter* parameter, ControlImageStrip* strip);
    ~ParamRotaryKnob() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    // Frame shown for a proportion 0..1 of the range: ceiling (proportion x (frames - 1)).
    static int frameForProportion (double proportion, int numFrames);

    // Rebuilds the value text box after valueTextColour / valueFontHeight changed.
    void refreshValueText();

    std::unique_ptr<KnobSlider> slider;
    juce::Colour valueTextColour { juce::Colours::transparentWhite }; // transparent white: not set
    float valueFontHeight = -1.0f;                                      // not above 0: not set
    juce::String paramId;
    juce::NormalisableRange<double> range;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamRotaryKnob)
};

} // namespace cmn
