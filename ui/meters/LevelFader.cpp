/*
 * Implements a level fader: a gain slider drawn as a thumb image over one bar per measured
 * channel, up to maxBars. setLevelMeasurer registers the fader as the measurer's client and starts
 * a 40 ms timer; each tick, updateBars adds or removes bars to match the channel count, reads each
 * channel's peak and stores a decayed level and clip value in the bar's atomics. The bars draw
 * their fill through NanoVG on the render thread, revealing a level-bar picture up to the filled
 * length, plus a red clip marker; their normal paint draws only a one-pixel bevel. resized lays
 * the bars out inside the slider's track.
 */
#include "ui/meters/LevelFader.h"

#include "framework/LevelLaw.h"
#include "gpu/NanoVGGraphicsContext.h"
#include "gpu/vg/nanovg.h"
#include "resources/Assets.h"
#include "ui/PluginLookAndFeel.h"
#include "ui/editor/PluginEditor.h"

#include <cmath>

namespace cmn
{
namespace
{
juce::Image loadAsset (halvern::assets::Asset a)
{
    // Goes through JUCE's image cache, so loading the same asset again can reuse the decoded
    // image.
    return juce::ImageCache::getFromMemory (a.data, (int) a.size);
}

NVGcontext* vectorHandle (juce::Render3DManager* m)
{
    // A null manager, or a manager without a NanoVG context, yields null, which turns every NanoVG
    // path below into a no-op.
    if (m == nullptr)
        return nullptr;
    auto* g = m->context.nanoVGContext.get();
    return g != nullptr ? g->nvg : nullptr;
}

NVGcolor toNvg (juce::Colour c)
{
    return nvgRGBA (c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha());
}
} // namespace

//==============================================================================
LevelFader::VolumeSlider::VolumeSlider()
{
    setTextValueSuffix (" dB");
    setNumDecimalPlacesToDisplay (0);
}

void LevelFader::VolumeSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    // Restores the default level and notifies listeners synchronously, so they see the change
    // before this returns.
    setValue (LevelLaw::defaultLevel, juce::sendNotificationSync);
}

juce::String LevelFader::VolumeSlider::getTextFromValue (double value)
{
    return LevelLaw::toText ((float) value);
}

double LevelFader::VolumeSlider::snapValue (double value, DragMode)
{
    // Dragged values are snapped by the level law before the slider stores them.
    return LevelLaw::snap ((float) value);
}

float LevelFader::VolumeSlider::getThumbLength() const
{
    if (! thumbImage.isValid())
        return 0.0f;

    // The thumb keeps its aspect ratio at the slider's thickness: a 40x20 image in a 10-pixel-high
    // horizontal slider is 20 long.
    if (isHorizontal())
        return (float) getHeight() * (float) thumbImage.getWidth() / (float) thumbImage.getHeight();

    return (float) getWidth() * (float) thumbImage.getHeight() / (float) thumbImage.getWidth();
}

void LevelFader::VolumeSlider::paint (juce::Graphics& g)
{
    // Only the thumb is painted, centred on the value's position; nothing shows when the image is
    // invalid or the slider has no area.
    if (! thumbImage.isValid() || getWidth() <= 0 || getHeight() <= 0)
        return;

    const float pos = (float) getPositionOfValue (getValue());

    if (isHorizontal())
    {
        const float scale = (float) getHeight() / (float) thumbImage.getHeight();
        const float w = (float) thumbImage.getWidth() * scale;
        // Scales the image to the slider's height, then shifts it so the scaled thumb's middle
        // sits on pos.
        g.drawImageTransformed (thumbImage, juce::AffineTransform::scale (scale).translated (pos - w * 0.5f, 0.0f));
    }
    else
    {
        const float scale = (float) getWidth() / (float) thumbImage.getWidth();
        const float h = (float) thumbImage.getHeight() * scale;
        g.drawImageTransformed (thumbImage, juce::AffineTransform::scale (scale).translated (0.0f, pos - h * 0.5f));
    }
}

//==============================================================================
void LevelFader::UpdateTimer::timerCallback()
{
    // Runs on the message thread every 40 ms once setLevelMeasurer has started the timer.
    owner->updateBars();
}

//==============================================================================
LevelFader::LevelBar::LevelBar (LevelFader& f)
    : owner (&f), horizontal (f.isHorizontal), background (f.meterBackground.getARGB())
{
    // The bar takes the fader's render manager, used to reach the NanoVG context and to unregister
    // on destruction.
    manager = f.manager;
}

LevelFader::LevelBar::~LevelBar()
{
    // This comes before texture.reset(), so the texture is freed only once no render call can
    // reach this bar.
    if (manager != nullptr)
        manager->unregister3DRenderer (this);

    texture.reset();
}

void LevelFader::LevelBar::paint (juce::Graphics& g)
{
    const auto c = owner->meterBackground;
    // Bevel colours derive from the background: two-thirds of each channel for the dark edges, a
    // tenth of the way to white for the light ones; a channel of 120 gives 80 dark and 132 light.
    const auto dark = juce::Colour ((juce::uint8) (c.getRed() * 2 / 3), (juce::uint8) (c.getGreen() * 2 / 3),
                                    (juce::uint8) (c.getBlue() * 2 / 3), c.getAlpha());
    auto lighten = [] (juce::uint8 v) { return (juce::uint8) (255.0f - (float) (255 - v) * 10.0f / 11.0f); };
    const auto light = juce::Colour (lighten (c.getRed()), lighten (c.getGreen()), lighten (c.getBlue()), c.getAlpha());

    auto r = getLocalBounds().toFloat();
    g.setColour (dark);
    // Dark left and top, light right and bottom, each one pixel or less on a thinner bar; cutting
    // from r keeps the strips from overlapping.
    g.fillRect (r.removeFromLeft (juce::jmin (1.0f, r.getWidth())));
    g.fillRect (r.removeFromTop (juce::jmin (1.0f, r.getHeight())));
    g.setColour (light);
    g.fillRect (r.removeFromRight (juce::jmin (1.0f, r.getWidth())));
    g.fillRect (r.removeFromBottom (juce::jmin (1.0f, r.getHeight())));
}

void LevelFader::LevelBar::initialise3D()
{
    // Without a NanoVG context no texture is made, so render3D draws only the background.
    if (vectorHandle (manager) == nullptr)
        return;

    texture = std::make_unique<LevelTexture>();
    texture->sourceImage = loadAsset (horizontal ? halvern::assets::levelBarHorizontalPng()
                                                 : halvern::assets::levelBarVerticalPng());
}

void LevelFader::LevelBar::render3D (juce::Rectangle<int> area)
{
    auto* nvg = vectorHandle (manager);
    if (nvg == nullptr)
        return;

    const float w = (float) area.getWidth(), h = (float) area.getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;

    // The colour comes from the bar's atomic copy, so setMeterBackground on the message thread
    // never races this read.
    nvgFillColor (nvg, toNvg (juce::Colour (background.load (std::memory_order_relaxed))));
    nvgBeginPath (nvg);
    nvgRect (nvg, 0, 0, w, h);
    nvgFill (nvg);

    if (texture == nullptr || ! texture->sourceImage.isValid())
        return;

    float l = level.load (std::memory_order_relaxed);
    // The level is clamped to 0..1, and NaN or infinity counts as empty.
    l = std::isfinite (l) ? juce::jlimit (0.0f, 1.0f, l) : 0.0f;

    // Horizontal fill grows from the left, one pixel shorter than l * w (l = 0.5, w = 100 gives
    // 49); vertical fill grows up from the bottom.
    const auto filled = horizontal ? juce::Rectangle<float> (0, 0, juce::jmax (l * w - 1.0f, 0.0f), h)
                                   : juce::Rectangle<float> (0, h - l * h, w, l * h);

    if (filled.getWidth() > 0.0f && filled.getHeight() > 0.0f)
    {
        nvgSave (nvg);
        // The scissor limits the full-size picture drawn below to the filled part, so the picture
        // stays fixed and is revealed rather than stretched.
        nvgIntersectScissor (nvg, filled.getX(), filled.getY(), filled.getWidth(), filled.getHeight());

        const int tw = juce::roundToInt (w), th = juce::roundToInt (h);

        // The texture is rebuilt only when the bar's pixel size changes; otherwise the cached
        // NanoVG image is reused.
        if (texture->textureWidth != tw || texture->textureHeight != th)
        {
            texture->textureWidth = tw;
            texture->textureHeight = th;
            texture->scaledImage = texture->sourceImage.rescaled (tw, th).convertedToFormat (juce::Image::ARGB);

            // The old GL image is deleted before its id is replaced, so resizing does not leave
            // images behind in the context.
            if (texture->nvgImage >= 0)
            {
                nvgDeleteImage (nvg, texture->nvgImage);
                texture->nvgImage = -1;
            }

            // JUCE's ARGB pixels are premultiplied BGRA in memory: swap to RGBA and
            // tell the renderer they are premultiplied.
            juce::Image::BitmapData bits (texture->scaledImage, juce::Image::BitmapData::readWrite);
            // Rows are tightly packed at 4 bytes per pixel, whatever the bitmap's own line and
            // pixel stride.
            std::vector<unsigned char> rgba ((size_t) tw * (size_t) th * 4);

            for (int y = 0; y < th; ++y)
            {
                const auto* src = bits.getLinePointer (y);
                auto* dst = rgba.data() + (size_t) y * (size_t) tw * 4;

                for (int x = 0; x < tw; ++x, src += bits.pixelStride, dst += 4)
                {
                    dst[0] = src[2];
                    dst[1] = src[1];
                    dst[2] = src[0];
                    dst[3] = src[3];
                }
            }

            texture->nvgImage = nvgCreateImageRGBA (nvg, tw, th, NVG_IMAGE_PREMULTIPLIED, rgba.data());
        }

        if (texture->nvgImage >= 0)
        {
            nvgBeginPath (nvg);
            nvgRect (nvg, 0, 0, w, h);
            // The pattern spans the bar at texture size, one texel per pixel, starting at the
            // bar's origin.
            nvgFillPaint (nvg, nvgImagePattern (nvg, 0, 0, (float) texture->textureWidth, (float) texture->textureHeight,
                                                0.0f, texture->nvgImage, 1.0f));
            nvgFill (nvg);
        }

        nvgRestore (nvg);
    }

    // A clip value above one half lights a 4-pixel red marker at the far end, right when
    // horizontal, top when vertical; after a clip sets it to 1, the 3% decay keeps it lit about 22
    // more ticks, roughly 0.9 s.
    if (clip.load (std::memory_order_relaxed) > 0.5f)
    {
        const auto marker = horizontal ? juce::Rectangle<float> (w - juce::jmin (w, 4.0f), 0, juce::jmin (w, 4.0f), h)
                                       : juce::Rectangle<float> (0, 0, w, juce::jmin (h, 4.0f));
        nvgFillColor (nvg, nvgRGBA (255, 0, 0, 255));
        nvgBeginPath (nvg);
        nvgRect (nvg, marker.getX(), marker.getY(), marker.getWidth(), marker.getHeight());
        nvgFill (nvg);
    }
}

void LevelFader::LevelBar::release3D()
{
    // The GL image is deleted only while a context exists; the texture object is dropped either
    // way.
    if (auto* nvg = vectorHandle (manager); nvg != nullptr && texture != nullptr && texture->nvgImage >= 0)
    {
        nvgDeleteImage (nvg, texture->nvgImage);
        texture->nvgImage = -1;
    }

    texture.reset();
}

//==============================================================================
LevelFader::LevelFader (juce::Render3DManager* m, bool horizontal)
    : isHorizontal (horizontal)
{
    manager = m;

    // The timer exists from construction but runs only once a measurer is set.
    timer = std::make_unique<UpdateTimer> (*this);
    setOpaque (false);
    // The fader ignores clicks itself but lets its children, the slider among them, receive them.
    setInterceptsMouseClicks (false, true);

    slider = std::make_unique<VolumeSlider>();
    slider->setSliderStyle (isHorizontal ? juce::Slider::LinearHorizontal : juce::Slider::LinearVertical);
    slider->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider->thumbImage = loadAsset (isHorizontal ? halvern::assets::faderThumbHorizontalPng()
                                                 : halvern::assets::faderThumbVerticalPng());
    slider->setOpaque (false);
    slider->setPopupDisplayEnabled (true, true, nullptr, 2000);
    slider->setScrollWheelEnabled (true);
    {
        const auto range = getNormalisableRange();
        // Every conversion is forwarded to the level law's range, captured by value so the
        // slider's copy stays valid after this block.
        slider->setNormalisableRange (juce::NormalisableRange<double> (
            0.0, 1.0,
            [range] (double, double, double v) { return (double) range.convertFrom0to1 ((float) v); },
            [range] (double, double, double v) { return (double) range.convertTo0to1 ((float) v); },
            [range] (double, double, double v) { return (double) range.snapToLegalValue ((float) v); }));
    }
    // Set without notification so building the fader sends no value change.
    slider->setValue (LevelLaw::defaultLevel, juce::dontSendNotification);
    addAndMakeVisible (*slider);
}

LevelFader::~LevelFader()
{
    // The timer goes first so no updateBars tick can run while the bars and slider are torn down.
    timer.reset();
    timerRunning = false;

    // Leaves the measurer's client list before the bars are deleted.
    if (measurer != nullptr)
        measurer->removeClient (this);

    bars.clear();
    slider.reset();
    measurer = nullptr;
}

juce::NormalisableRange<float> LevelFader::getNormalisableRange()
{
    return LevelLaw::makeRange();
}

void LevelFader::stopTimerAndReset()
{
    if (timer != nullptr)
        timer->stopTimer();
    timerRunning = false;
}

void LevelFader::setLevelMeasurer (LevelMeasurer::Ptr m)
{
    // The timer stops before the client changes so no tick reads peaks while the measurer is being
    // swapped.
    stopTimerAndReset();

    if (measurer != nullptr)
        measurer->removeClient (this);

    // Peaks gathered from the old measurer are cleared so they never show against the new one.
    resetPeaks();
    measurer = m;

    if (measurer == nullptr)
    {
        // With no measurer every bar is removed and the layout redone; the timer stays stopped.
        bars.clear();
        resized();
        return;
    }

    measurer->addClient (this);

    if (timer != nullptr)
    {
        // 40 ms ticks, 25 per second; updateBars adds the bars on the first tick.
        timer->startTimer (40);
        timerRunning = true;
    }

    resized();
}

void LevelFader::setMeterBackground (juce::Colour c)
{
    meterBackground = c;

    for (auto* b : bars)
    {
        // Each bar keeps its own atomic copy for the render thread; repaint redraws its bevel in
        // the new colour.
        b->background = c.getARGB();
        b->repaint();
    }
}

void LevelFader::updateBars()
{
    // The bar count follows the measured channels, capped at maxBars (2 by default).
    const int wanted = juce::jmin (maxBars, getNumChannels());
    const int before = bars.size();

    while (bars.size() < wanted)
    {
        auto* bar = new LevelBar (*this);
        // A bar registered here unregisters in its own destructor, which runs when the OwnedArray
        // deletes it.
        if (manager != nullptr)
            manager->register3DRenderer (bar);
        bar->setOpaque (true);
        bar->setInterceptsMouseClicks (false, false);
        bars.add (bar);
        addAndMakeVisible (bar);
    }

    if (bars.size() > wanted)
        bars.removeRange (wanted, bars.size() - wanted);

    for (int i = 0; i < bars.size(); ++i)
    {
        auto* bar = bars.getUnchecked (i);
        const float current = bar->level.load();
        const float peakDb = takePeakDb (i);

        // A non-finite peak (NaN or Inf in the audio) counts as silence.
        const float target = (std::isfinite (peakDb) && peakDb > LevelLaw::silenceDb)
                                 ? std::exp ((peakDb - 6.0f) * 0.05f)
                                 : 0.0f;

        // The target maps peak dB as exp((dB - 6) * 0.05): 0 dB gives about 0.74, +6 dB gives 1.
        // The level rises to a higher target at once and otherwise falls 3% per tick, reaching 0
        // below 0.01; a fall from 1 takes about 151 ticks, roughly 6 s.
        const float newLevel = target > current ? target : (current > 0.01f ? current * 0.97f : 0.0f);
        // Clip latches to 1 when the target exceeds 0.98, a peak above about 5.6 dB, and otherwise
        // decays by the same 3% per tick.
        const float newClip = target > 0.98f ? 1.0f : bar->clip.load() * 0.97f;

        bar->clip.store (newClip);
        bar->level.store (newLevel);
    }

    // Layout is redone only when bars were added or removed; level changes need no layout.
    if (bars.size() != before)
        resized();
}

juce::Rectangle<float> LevelFader::getFaderArea()
{
    return getLocalBounds().toFloat();
}

void LevelFader::resized()
{
    const auto area = getFaderArea();

    if (slider != nullptr)
        slider->setBounds (area.toNearestInt());

    if (bars.isEmpty())
        return;

    juce::Rectangle<float> region = area;

    if (slider != nullptr)
    {
        const auto s = slider->getBounds().toFloat();
        // The end inset t is the thumb length for horizontal sliders and the slider's width
        // otherwise; bars start t/2 in from each end and 3 pixels in from each side.
        const float t = slider->isHorizontal() ? slider->getThumbLength() : s.getWidth();

        region = isHorizontal ? juce::Rectangle<float> (s.getX() + t / 2, s.getY() + 3, juce::jmax (s.getWidth() - t, 0.0f),
                                                        juce::jmax (s.getHeight() - 6, 0.0f))
                              : juce::Rectangle<float> (s.getX() + 3, s.getY() + t / 2, juce::jmax (s.getWidth() - 6, 0.0f),
                                                        juce::jmax (s.getHeight() - t, 0.0f));
    }

    const int n = bars.size();
    const float extent = isHorizontal ? region.getHeight() : region.getWidth();
    // n bars and n + 1 quarter-bar gaps fill the extent: 2 bars across 22 pixels give thickness 22
    // / 2.75 = 8 and gap 2.
    const float thickness = extent / ((float) n + (float) (n + 1) * 0.25f);
    const float gap = thickness * 0.25f;
    float pos = isHorizontal ? region.getY() : region.getX();
    float remaining = extent;

    for (auto* bar : bars)
    {
        // Gap and bar are clamped to what remains, so no bar runs past the region.
        const float skip = juce::jmin (gap, remaining);
        pos += skip;
        remaining -= skip;
        const float take = juce::jmin (thickness, remaining);

        const auto r = isHorizontal ? juce::Rectangle<float> (region.getX(), pos, region.getWidth(), take)
                                    : juce::Rectangle<float> (pos, region.getY(), take, region.getHeight());
        bar->setBounds (r.toNearestInt());
        pos += take;
        remaining -= take;
    }
}

//==============================================================================
HorzLevelFader::HorzLevelFader (juce::Render3DManager* m, juce::Component* popupParent, const juce::String& text,
                                juce::Colour colour)
    : LevelFader (m, true), label (text), labelColour (colour)
{
    // Opaque, since paint fills the whole area with the bar colour before drawing the label.
    setOpaque (true);
    // Set again so the value pop-up opens inside popupParent rather than the null parent the base
    // constructor gave.
    slider->setPopupDisplayEnabled (true, true, popupParent, 2000);
}

HorzLevelFader::HorzLevelFader (PluginEditor& e, const juce::String& text, juce::Colour colour)
    : HorzLevelFader (e.renderManager.get(), &e, text, colour)
{
    editor = &e;
}

int HorzLevelFader::getLabelWidth() const
{
    const auto& font = PluginLookAndFeel::getInstance()->boldFont;
    // The label column is the bold text width rounded up plus 25%, never wider than the component:
    // 40.2 pixels of text gives 41 * 1.25, rounded to 51.
    const int w = juce::roundToInt (std::ceil (font.getStringWidthFloat (label)) * 1.25f);
    return juce::jmin (w, getWidth());
}

juce::Rectangle<float> HorzLevelFader::getFaderArea()
{
    const int lw = getLabelWidth();
    // The slider and bars take everything right of the label column.
    return juce::Rectangle<int> (lw, 0, getWidth() - lw, getHeight()).toFloat();
}

void HorzLevelFader::paint (juce::Graphics& g)
{
    auto* lf = PluginLookAndFeel::getInstance();
    g.fillAll (lf->barColour);

    if (label.isNotEmpty() && ! labelColour.isTransparent())
    {
        g.setFont (lf->boldFont);
        g.setColour (labelColour);
        // Right-aligned in the column less 4 pixels, so the text ends just short of the slider.
        g.drawText (label, juce::Rectangle<int> (0, 0, juce::jmax (getLabelWidth() - 4, 0), getHeight()),
                    juce::Justification::centredRight, true);
    }

    // A timer still marked running without a measurer has its peaks cleared and is stopped here.
    if (measurer == nullptr && timerRunning)
    {
        resetPeaks();
        stopTimerAndReset();
    }
}

} // namespace cmn
