/*
 * Hosts a SpectrumComp, sizing it to leave a left strip for dB labels and a bottom strip for
 * frequency labels, and paints those labels and a baseline in the panel's own layer. Label
 * positions come from the spectrum's bounds and its plotArea. With no spectrum, only the panel
 * fill is painted.
 */
#include "ui/spectrum/SpectrumPanel.h"

#include "framework/PluginProcessor.h"
#include "ui/PluginLookAndFeel.h"
#include "ui/editor/PluginEditor.h"

#include <cmath>

namespace cmn
{
SpectrumPanel::SpectrumPanel (PluginEditor& e)
    : PluginPanel (e)
{
}

SpectrumPanel::~SpectrumPanel()
{
    spectrum.reset();
}

void SpectrumPanel::resized()
{
    if (spectrum == nullptr)
        return;

    const int w = getWidth(), h = getHeight();
    // The strips are clamped, so a panel narrower than 24 px or shorter than 20 px leaves the
    // spectrum zero width or height, never negative.
    const int left = spectrum->showDbLabels ? juce::jmin (w, 24) : 0;
    const int bottom = spectrum->showFreqLabels ? juce::jmin (h, 20) : 0;
    spectrum->setBounds (left, 0, w - left, h - bottom);
}

void SpectrumPanel::paint (juce::Graphics& g)
{
    auto* lf = PluginLookAndFeel::getInstance();
    g.fillAll (lf->panelColour);

    if (spectrum == nullptr)
        return;

    const auto c = spectrum->getBounds();
    const auto p = spectrum->plotArea;

    g.setFont (lf->regularFont.withHeight (13.0f));
    g.setColour (juce::Colours::silver.withAlpha ((juce::uint8) 0x99));

    if (spectrum->showDbLabels)
    {
        // Without frequency labels, the bottom dB label's 13 px box must end at the plot's bottom:
        // plot bottom 200 gives a top of at most 187.
        const int limit = spectrum->showFreqLabels ? c.getY() + p.getBottom() : c.getY() + p.getBottom() - 13;

        for (const auto& label : spectrum->dbLabels)
        {
            // Only even dB values get a label: 3.0 dB rounds to 3 and is skipped.
            if (juce::roundToInt (label.dB) % 2 != 0)
                continue;

            // The 13 px box starts 6 px above the grid line, so the text is centred on it, and
            // never starts above the component's top.
            const int top = juce::jmin (c.getY() + juce::jmax (0, juce::roundToInt (label.y - 6.0f)), limit);
            g.drawText (label.text, juce::Rectangle<int> (c.getX() - 24, top, 22, 13), juce::Justification::centredRight,
                        true);
        }
    }

    if (! spectrum->showFreqLabels)
        return;

    const auto& bands = spectrum->processor.bandFrequencies;
    // The last band frequency gets no label.
    for (size_t i = 0; i + 1 < bands.size(); ++i)
    {
        const float f = bands[i];
        // Log position between 20 Hz and 20 kHz: 20 Hz gives 0, about 632 Hz gives 0.5, and 20 kHz
        // gives 1.
        const float q = f > 0.01f ? std::log (f / 20.0f) / std::log (1000.0f) : 0.0f;
        // This centres a 50 px box on the frequency, but never left of the component.
        const int left = juce::jmax (c.getX(), juce::roundToInt ((float) p.getWidth() * q + (float) c.getX()
                                                                 + (float) p.getX() - 25.0f));
        g.drawText (SpectrumComp::frequencyLabel (f), juce::Rectangle<int> (left, c.getBottom(), 50, 13),
                    juce::Justification::centred, true);
    }

    g.setColour (juce::Colours::silver.withAlpha ((juce::uint8) 0x80));
    // A one-pixel line along the spectrum's bottom edge.
    if (c.getWidth() > 0)
        g.fillRect (juce::Rectangle<float> ((float) c.getX(), (float) c.getBottom(), (float) c.getWidth(), 1.0f));
}
} // namespace cmn
