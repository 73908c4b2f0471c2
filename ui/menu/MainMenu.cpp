/*
 * Paints and lays out the main menu's parts: a header that draws the logo at a fixed size on the
 * header colour, a list box that takes its colours from the shared look-and-feel and loads its
 * rows on first paint, and a footer with the product name and running version. MainMenuContent
 * puts the footer at its bottom, clamped to its own height, and gives the list whatever height is
 * left; either child may be null. Colours are read from PluginLookAndFeel::getInstance() at paint
 * time, so a change there shows at the next repaint.
 */
#include "ui/menu/MainMenu.h"

#include "ui/PluginLookAndFeel.h"
#include "ui/images/ImageHelpers.h"
#include "ui/update/PluginVersion.h"

namespace cmn
{
//==============================================================================
PluginEditor::MainMenuHeader::MainMenuHeader (PluginEditor& e) : editor (e)
{
    // A null image here is allowed: paint then fills the header colour and draws nothing else.
    logo = loadImageResource (editor.getLogoResourceId());
    setSize (250, 60);
}

void PluginEditor::MainMenuHeader::paint (juce::Graphics& g)
{
    g.fillAll (PluginLookAndFeel::getInstance()->headerColour);

    if (logo.isNull())
        return;

    const int W = getWidth(), H = getHeight();
    // The logo sits 15 pixels down and is at most 30 tall, both clamped so a short header still
    // works: at H = 20, top = 15 and lh = 5.
    const int top = juce::jmin (H, 15);
    const int lh = juce::jmin (H - top, 30);

    // Resampled once to the size it is drawn at; the full-size picture goes.
    if (logo.getWidth() != 30 || logo.getHeight() != lh)
    {
        // The resampled image replaces the full-size one, so when resampling gives a null image
        // the logo is gone and every later paint draws the fill only.
        logo = createResampledImage (logo, 30, lh);

        if (logo.isNull())
            return;
    }

    // The x offset is half the logo height, capped at the width: 15 pixels for the usual 30-pixel
    // logo.
    g.drawImageAt (logo, juce::jmin (W, lh / 2), top);
}

//==============================================================================
PluginEditor::MainMenuContent::MainMenuList::MainMenuList (MainMenuContent& o)
    : juce::ListBox (juce::String(), nullptr), owner (o)
{
    // Called from the constructor so the look-and-feel colours apply before the first paint, not
    // only after a later change.
    lookAndFeelChanged();
}

void PluginEditor::MainMenuContent::MainMenuList::lookAndFeelChanged()
{
    juce::ListBox::lookAndFeelChanged();
    auto* lf = PluginLookAndFeel::getInstance();
    // Changing a colour triggers colourChanged, which sets opacity from this background colour.
    setColour (juce::ListBox::backgroundColourId, lf->menuColour);
    setColour (juce::ListBox::outlineColourId, lf->menuColour);
    setColour (juce::ListBox::textColourId, lf->textColour);
}

void PluginEditor::MainMenuContent::MainMenuList::paint (juce::Graphics& g)
{
    // Rows are loaded once, on the first paint; any later change to the content needs its own
    // updateContent call.
    if (! initialUpdateDone)
    {
        initialUpdateDone = true;
        updateContent();
    }

    juce::ListBox::paint (g);
}

void PluginEditor::MainMenuContent::MainMenuList::colourChanged()
{
    // An opaque background lets the list and its viewport skip painting what lies behind them; a
    // translucent menu colour turns that off for both.
    const bool opaque = findColour (juce::ListBox::backgroundColourId).isOpaque();
    setOpaque (opaque);

    if (auto* viewport = getViewport())
        viewport->setOpaque (opaque);

    repaint();
}

//==============================================================================
PluginEditor::MainMenuContent::MainMenuFooter::MainMenuFooter (PluginEditor& e) : editor (e)
{
    setWantsKeyboardFocus (false);
}

void PluginEditor::MainMenuContent::MainMenuFooter::paint (juce::Graphics& g)
{
    auto* lf = PluginLookAndFeel::getInstance();
    g.fillAll (lf->menuColour);

    const int W = getWidth(), H = getHeight();
    // Text is inset 20 pixels from the left; the name row is 22 tall and the version row below it
    // at most 22, all clamped to the component's size.
    const int m = juce::jmin (W, 20);
    const int t = juce::jmin (H, 22);

    g.setColour (lf->iconColour);
    // The product name uses a font 15% taller than the regular one.
    g.setFont (lf->regularFont.withHeight (lf->regularFont.getHeight() * 1.15f));
    g.drawText ("Brisvane " + editor.pluginProcessor.productName, juce::Rectangle<int> (m, 0, W - m, t),
                juce::Justification::centredLeft, true);

    g.setFont (lf->regularFont);
    g.drawText ("Version " + getRunningVersionText(), juce::Rectangle<int> (m, t, W - m, juce::jmin (H - t, 22)),
                juce::Justification::centredLeft, true);
}

//==============================================================================
PluginEditor::MainMenuContent::MainMenuContent (PluginEditor& e) : editor (e)
{
    setOpaque (true);
    setWantsKeyboardFocus (false);
}

void PluginEditor::MainMenuContent::paint (juce::Graphics& g)
{
    g.fillAll (PluginLookAndFeel::getInstance()->menuColour);
}

void PluginEditor::MainMenuContent::resized()
{
    const int W = getWidth(), H = getHeight();
    // The footer gets its preferredHeight (60 by default) clamped to this height, and the list the
    // rest: with H = 400 the list covers 0..340 and the footer 340..400.
    const int f = footer != nullptr ? juce::jmin (H, footer->preferredHeight) : 0;

    if (footer != nullptr)
        footer->setBounds (0, H - f, W, f);

    if (list != nullptr)
        list->setBounds (0, 0, W, H - f);
}
} // namespace cmn
