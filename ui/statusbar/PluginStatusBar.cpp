/*
 * Lays out and draws the bottom bar: two level faders, each fed by a processor level measurer and
 * tied to a parameter through a slider attachment, and a bypass toggle tied to the bypass
 * parameter through a button attachment. Both public constructors lead into the private one, which
 * takes ownership of the two faders, sets their meter background and then makes the attachments.
 * The destructor removes the attachments before the controls. A switch draws its label and one
 * half of a two-frame picture, and falls back to the look-and-feel's toggle when no picture was
 * loaded.
 */
#include "ui/statusbar/PluginStatusBar.h"

#include "framework/EmbeddedResources.h"
#include "framework/PluginProcessor.h"
#include "ui/PluginLookAndFeel.h"
#include "ui/editor/PluginEditor.h"

#include <cmath>

namespace cmn
{

namespace
{
    const juce::Colour inputColour { 0xff3e82a6 };
    const juce::Colour outputColour { 0xffffcc02 };

    // Rounds up, so a label is never given less than its measured width in the regular font.
    int textWidth (const juce::String& text)
    {
        return (int) std::ceil (PluginLookAndFeel::getInstance()->regularFont.getStringWidthFloat (text));
    }
} // namespace

//==============================================================================
juce::Rectangle<int> PluginStatusBar::StatusBarSwitch::getFrameArea() const
{
    const auto w = getWidth(), h = getHeight();
    // The frame starts a quarter past the label's width and is at most twice as wide as the switch
    // is tall. For example, with width 120, height 20 and a 40 px label: dx is 50, dw is min(70,
    // 40) = 40, and the area is (52, 4, 36, 14).
    const auto dx = juce::roundToInt (textWidth (getButtonText()) * 1.25);
    const auto dw = juce::jmin (w - dx, 2 * h);
    return { dx + 2, 4, juce::jmax (dw - 4, 0), juce::jmax (h - 6, 0) };
}

void PluginStatusBar::StatusBarSwitch::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // With no picture, for example when the resource was not found or not used, the switch is
    // drawn as a plain toggle.
    if (! image.isValid())
    {
        getLookAndFeel().drawToggleButton (g, *this, highlighted, down);
        return;
    }

    auto& lf = *PluginLookAndFeel::getInstance();
    const auto w = getWidth(), h = getHeight();

    // Half opacity when disabled, for the text and the picture alike. Setting a
    // colour replaces the opacity, so it is applied to each in turn.
    const auto opacity = isEnabled() ? 1.0f : 0.5f;

    g.setFont (lf.regularFont);
    g.setColour (lf.textColour.withAlpha ((juce::uint8) 0xBF).withMultipliedAlpha (opacity));
    g.drawFittedText (getButtonText(), 2, 0, juce::jmax (w - 2, 2) - 2, h,
                      juce::Justification::centredLeft, 10);
    g.setOpacity (opacity);

    // Each frame is half the picture's height, rounded down; the toggle state picks the lower
    // half.
    const auto half = image.getHeight() / 2;
    const auto frame = image.getClippedImage ({ 0, getToggleState() ? half : 0, image.getWidth(), half });
    const auto area = getFrameArea();

    if (! area.isEmpty() && frame.isValid())
        g.drawImage (frame, area.toFloat(), juce::RectanglePlacement::stretchToFit);

    g.setOpacity (1.0f);
}

PluginStatusBar::BypassSwitch::BypassSwitch()
    : StatusBarSwitch ("Bypass:")
{
    // The picture's bytes are read as stored, not through the loader.
    EmbeddedResourceData res;
    // The picture is used only when its stored size equals its full size. Otherwise image stays
    // invalid and paintButton draws the plain toggle.
    if (findEmbeddedResource (ResourceId::bypassSwitch, res) && res.data != nullptr && res.storedSize == res.fullSize)
        image = juce::ImageFileFormat::loadFrom (res.data, res.storedSize);
}

//==============================================================================
PluginStatusBar::PluginStatusBar (PluginEditor& e)
    : PluginStatusBar (e.pluginProcessor, e.renderManager.get(), &e)
{
    // This is set after delegation because the delegated constructors take no editor; through them
    // the faders draw through the editor's render manager and open their pop-ups inside the
    // editor.
    editor = &e;
}

PluginStatusBar::PluginStatusBar (PluginProcessor& processor, juce::Render3DManager* manager,
                                  juce::Component* popupParent)
    : PluginStatusBar (processor,
                       std::make_unique<HorzLevelFader> (manager, popupParent, "INP", inputColour),
                       std::make_unique<HorzLevelFader> (manager, popupParent, "OUT", outputColour))
{
}

PluginStatusBar::PluginStatusBar (PluginProcessor& processor, std::unique_ptr<HorzLevelFader> input,
                                  std::unique_ptr<HorzLevelFader> output)
{
    const auto faderBackground = PluginLookAndFeel::getInstance()->barColour.brighter (0.1f);

    inputFader = std::move (input);
    inputFader->setLevelMeasurer (processor.inputMeasurer);
    inputFader->setMeterBackground (faderBackground);
    addAndMakeVisible (*inputFader);

    outputFader = std::move (output);
    outputFader->setLevelMeasurer (processor.outputMeasurer);
    outputFader->setMeterBackground (faderBackground);
    addAndMakeVisible (*outputFader);

    sliderAttachments.add (new juce::AudioProcessorValueTreeState::SliderAttachment (processor.params, "in_level", *inputFader->slider));
    sliderAttachments.add (new juce::AudioProcessorValueTreeState::SliderAttachment (processor.params, "out_level", *outputFader->slider));

    bypassSwitch = std::make_unique<BypassSwitch>();
    addAndMakeVisible (*bypassSwitch);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.params, "bypass", *bypassSwitch);

    setOpaque (true);
}

PluginStatusBar::~PluginStatusBar()
{
    // The attachments go before the controls they are attached to.
    bypassAttachment.reset();

    // Removed back to front. Each removal deletes the attachment, and its destructor detaches from
    // its slider, so the slider must still exist at that point.
    for (int i = sliderAttachments.size(); --i >= 0;)
        sliderAttachments.remove (i);

    bypassSwitch.reset();
    outputFader.reset();
    inputFader.reset();
}

void PluginStatusBar::paint (juce::Graphics& g)
{
    g.fillAll (PluginLookAndFeel::getInstance()->barColour);
}

void PluginStatusBar::resized()
{
    const auto W = getWidth(), H = getHeight();
    // The last square of the bar, H wide, stays empty. For example, with W 600 and H 20: w0 is
    // 580, the input fader spans 0 to 120, the output fader spans 460 to 580, the gap is 20, and
    // the switch starts at 140 with up to 320 px.
    const auto w0 = W - juce::jmin (W, H);

    const auto inputWidth = juce::jmin (w0, 6 * H);
    inputFader->setBounds (0, 0, inputWidth, H);
    auto x = inputWidth;
    auto remaining = w0 - inputWidth;

    const auto outputWidth = juce::jmin (remaining, 6 * H);
    outputFader->setBounds (w0 - outputWidth, 0, outputWidth, H);
    remaining -= outputWidth;

    // The gap between the input fader and the switch is one bar height, shrunk when space runs
    // out; on a bar narrower than it is tall, every width comes out zero.
    const auto gap = juce::jmin (remaining, H);
    x += gap;
    remaining -= gap;

    const auto switchWidth = juce::jmin (remaining, 3 * textWidth (bypassSwitch->getButtonText()));
    bypassSwitch->setBounds (x, 0, switchWidth, H);
}

} // namespace cmn
