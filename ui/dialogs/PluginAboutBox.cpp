/*
 * Builds the About page. The constructor loads the logo resource, then styles and adds the link.
 * paint lays out the logo, product name, version and rights line from the top down, inside a
 * 20-pixel margin. resized puts the link in a strip near the bottom. show wraps a new box in a
 * dialog over the editor, and the dialog takes the box. paint resamples the logo to 120 by 120
 * once and keeps the result in logo for later paints.
 */
#include "ui/dialogs/PluginAboutBox.h"

#include "ui/PluginLookAndFeel.h"
#include "ui/common/ExternalLauncher.h"
#include "ui/dialogs/FullClientDialog.h"
#include "ui/editor/PluginEditor.h"
#include "ui/images/ImageHelpers.h"
#include "ui/update/PluginLatestVersionChecker.h"
#include "ui/update/PluginVersion.h"

namespace cmn
{
PluginAboutBox::Link::Link (const juce::String& text, const juce::URL& url)
    : juce::HyperlinkButton (text, url)
{
}

void PluginAboutBox::Link::clicked()
{
    // This replaces HyperlinkButton's own browser call; toString (false) leaves out the URL's GET
    // parameters.
    openUrlExternally (getURL().toString (false));
}

//==============================================================================
PluginAboutBox::PluginAboutBox (PluginEditor& e)
    : editor (e), link ("Other software from Brisvane", getMakerUrl())
{
    logo = loadImageResource (editor.getLogoResourceId());

    auto* lf = PluginLookAndFeel::getInstance();
    link.setFont (lf->boldFont.withHeight (lf->boldFont.getHeight() + 1.25f), false, juce::Justification::centred);
    // HyperlinkButton shows its URL as a tooltip by default, and an empty tooltip removes it.
    link.setTooltip ({});
    link.setColour (juce::HyperlinkButton::textColourId, lf->accentColour.darker (0.4f));
    addAndMakeVisible (link);

    setOpaque (true);
    setSize (400, 400);
}

PluginAboutBox::~PluginAboutBox() = default;

juce::Component::SafePointer<juce::Component> PluginAboutBox::show (PluginEditor& editor)
{
    // The dialog takes ownership of the new box; the returned SafePointer turns null once the
    // dialog's component is deleted.
    auto dialog = FullClientDialog::show (&editor, "About", new PluginAboutBox (editor), true, true);
    return dialog.getComponent();
}

juce::URL PluginAboutBox::getMakerUrl()
{
    return juce::URL (UpdateCheckSources::fromBuild().siteRoot);
}

void PluginAboutBox::paint (juce::Graphics& g)
{
    auto* lf = PluginLookAndFeel::getInstance();
    g.fillAll (lf->backgroundColour);

    // cw and ch are the content size inside 20-pixel margins and are never negative. remaining()
    // is the height left from y down to the bottom margin, never below 0: at 400 pixels high, ch
    // is 360 and the bottom margin lies at 380.
    const int cw = juce::jmax (getWidth() - 40, 0);
    const int ch = juce::jmax (getHeight() - 40, 0);
    int y = 20;
    auto remaining = [&] { return juce::jmax (0, 20 + ch - y); };

    if (logo.isValid())
    {
        const int lh = juce::jmin (ch, 120);
        bool drawn = true;

        if (logo.getWidth() != 120 || logo.getHeight() != 120)
        {
            // A failed resample leaves logo null, so neither this paint nor later ones draw it; a
            // successful one is kept and not redone.
            logo = createResampledImage (logo, 120, 120);
            drawn = logo.isValid();
        }

        if (drawn)
        {
            g.drawImageAt (logo, 20 + (cw - 120) / 2, 20 - (120 - lh) / 2);
            y += lh;
            y += juce::jmin (remaining(), 10);
        }
    }

    g.setColour (lf->textColour);

    // Each block takes at most what remains, so in a short box the lower lines shrink to zero
    // height instead of passing the margin. At 400 by 400, the logo and its gap bring y to 150,
    // and the name gets 70 pixels with a 24.5-point font.
    const int h1 = juce::jmin (remaining(), 70);
    g.setFont (lf->boldFont.withHeight ((float) h1 * 0.35f));
    g.drawFittedText (editor.pluginProcessor.productName, { 20, y, cw, h1 }, juce::Justification::centred, 1, 0.0f);
    y += h1;

    const auto boldHeight = lf->boldFont.getHeight();
    const int h2 = juce::jmin (remaining(), juce::roundToInt (1.25f * boldHeight));
    g.setFont (lf->boldFont.withHeight (0.75f * boldHeight));
    g.drawFittedText ("ver. " + getRunningVersionText(), { 20, y, cw, h2 }, juce::Justification::centredTop, 1);
    y += h2;

    // A 20-pixel gap, then a rights line of up to 24 pixels with a font three quarters of that
    // height (18 points at full size).
    y += juce::jmin (remaining(), 20);
    const int h3 = juce::jmin (remaining(), 24);
    g.setFont (lf->regularFont.withHeight ((float) h3 * 0.75f));
    g.drawFittedText (juce::CharPointer_UTF8 ("\xc2\xa9 2024 Brisvane. All rights reserved."), { 20, y, cw, h3 },
                      juce::Justification::centred, 1);
}

void PluginAboutBox::resized()
{
    auto area = juce::Rectangle<int> (20, 20, juce::jmax (getWidth() - 40, 0), juce::jmax (getHeight() - 40, 0));
    // The link gets a 10-pixel gap above the bottom margin and then a 30-pixel strip. At 400 high,
    // the area is y 20 to 380, and the link spans y 340 to 370.
    area.removeFromBottom (juce::jmin (area.getHeight(), 10));
    link.setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), 30)));
}
} // namespace cmn
