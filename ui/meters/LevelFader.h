#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

#include "framework/LevelMeasurer.h"
#include "gpu/Render3DManager.h"

namespace cmn
{
class PluginEditor;

// A gain slider laid over per-channel level bars with a falling decay and a clip light.
//
// Threads: everything here runs on the message thread, except the LevelBar's
// initialise3D / render3D / release3D, which the renderer manager calls on the GL
// render thread. The measurer record (the Client base) is written by the audio thread
// and read here under its spin lock; a bar's level and clip are atomics written by the
// update timer and read by the render thread; a bar's texture is touched by the render
// thread only (the destructor frees it after unregistering, which ran release3D).
class LevelFader : public juce::Component,
                   public LevelMeasurer::Client,
                   public juce::Renderer3D
{
public:
    class VolumeSlider : public juce::Slider
    {
    public:
        VolumeSlider();

        void mouseDoubleClick (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        juce::String getTextFromValue (double value) override;
        double snapValue (double value, DragMode) override;

        // Thumb length along the track for the slider's current thickness.
        float getThumbLength() const;

        juce::Image thumbImage;
    };

    class UpdateTimer : public juce::Timer
    {
    public:
        explicit UpdateTimer (LevelFader& f) : owner (&f) {}
        void timerCallback() override;

        LevelFader* owner;
    };

    class LevelBar : public juce::Component,
                     public juce::Renderer3D
    {
    public:
        explicit LevelBar (LevelFader& owner);
        ~LevelBar() override;

        void paint (juce::Graphics&) override;
        void initialise3D() override;
        void render3D (juce::Rectangle<int> area) override;
        void release3D() override;

        LevelFader* owner;
        std::atomic<float> level { 0.0f };
        std::atomic<float> clip { 0.0f };

        // GL-side data: render thread only.
        struct LevelTexture
        {
            juce::Image sourceImage;
            int textureWidth = 0, textureHeight = 0;
            juce::Image scaledImage;
            int nvgImage = -1;
        };

        std::unique_ptr<LevelTexture> texture;

    private:
        // Copies of the owner's settings, so that the render thread never reads the fader.
        const bool horizontal;
        std::atomic<juce::uint32> background;

        friend class LevelFader;
    };

    // The fader draws nothing with OpenGL itself (its bars do); `manager` is the
    // renderer manager the bars register with and may be null (no bars are drawn).
    LevelFader (juce::Render3DManager* manager, bool horizontal);
    ~LevelFader() override;

    void setLevelMeasurer (LevelMeasurer::Ptr m);
    void setMeterBackground (juce::Colour c);

    void resized() override;
    virtual juce::Rectangle<float> getFaderArea();

    void initialise3D() override {}
    void render3D (juce::Rectangle<int>) override {}
    void release3D() override {}

    // The level parameters' range (framework/LevelLaw.h): every conversion clamps.
    static juce::NormalisableRange<float> getNormalisableRange();

    // One 40 ms tick of the bars' decay (the timer's work), callable from tests.
    void updateBars();

    LevelMeasurer::Ptr measurer;
    const bool isHorizontal;
    int maxBars = 2;
    juce::Colour meterBackground { juce::Colours::black };
    std::unique_ptr<VolumeSlider> slider;
    bool timerRunning = false;
    std::unique_ptr<UpdateTimer> timer;
    juce::OwnedArray<LevelBar> bars;

protected:
    void stopTimerAndReset();
};

class HorzLevelFader : public LevelFader
{
public:
    HorzLevelFader (PluginEditor& editor, const juce::String& label, juce::Colour labelColour);
    // For a fader outside an editor: bars draw through `manager`; the slider's value
    // pop-up opens inside `popupParent` (on the desktop when null).
    HorzLevelFader (juce::Render3DManager* manager, juce::Component* popupParent, const juce::String& label,
                    juce::Colour labelColour);

    void paint (juce::Graphics&) override;
    juce::Rectangle<float> getFaderArea() override;

    PluginEditor* editor = nullptr;
    juce::String label;
    juce::Colour labelColour;

private:
    int getLabelWidth() const;
};

} // namespace cmn
