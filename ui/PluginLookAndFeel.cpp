/*
 * Draws the plugin's buttons, popup menus, alert boxes, tooltips, combo boxes, sliders, tabs and
 * document-window title bars in the product's colours and fonts, falling back to LookAndFeel_V4
 * for several parts. The constructor loads embedded regular and bold typefaces when they are
 * present, and makeDefault installs the look-and-feel globally and re-resolves the regular font.
 * One shared instance is created on demand by getInstance, using double-checked locking around an
 * atomic pointer, and only that instance's destructor clears the pointer. Title-bar buttons look
 * up their window's PluginLookAndFeel each time they paint to pick their colours.
 */
#include "ui/PluginLookAndFeel.h"

#include "ui/meters/LevelFader.h"

#include "framework/EmbeddedResources.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>

namespace cmn
{

namespace
{
    // Read without the lock on the fast path of getInstance; written only while instanceLock is
    // held.
    std::atomic<PluginLookAndFeel*> instance { nullptr };
    // True only while getInstance is running the constructor, so a nested call returns nullptr
    // instead of constructing a second instance.
    std::atomic<bool> constructingInstance { false };

    juce::CriticalSection& instanceLock()
    {
        // A function-local static is constructed on first use, so the lock exists before any
        // getInstance call needs it.
        static juce::CriticalSection lock;
        return lock;
    }

    // Returns nullptr when the resource is missing or empty; otherwise it builds a typeface from
    // the in-memory font data.
    juce::Typeface::Ptr loadTypeface (int resourceId)
    {
        juce::MemoryBlock data;

        if (! loadEmbeddedResource (resourceId, data) || data.getSize() == 0)
            return nullptr;

        return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    }

    // Title-bar button drawn in the product's colours.
    class PluginLookAndFeel_DocWindowButton : public juce::Button
    {
    public:
        // glyphColour is used only until a paint finds a parent ResizableWindow whose
        // look-and-feel is a PluginLookAndFeel; from then on paintButton overwrites it.
        PluginLookAndFeel_DocWindowButton (const juce::String& name, int type, juce::Colour glyphColour,
                                           juce::Path normal, juce::Path toggled)
            : juce::Button (name), buttonType (type), colour (glyphColour),
              normalShape (std::move (normal)), toggledShape (std::move (toggled))
        {
        }

        void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override
        {
            // Grey is the background when the button is outside such a window or the window uses
            // another look-and-feel.
            auto background = juce::Colours::grey;

            if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
            {
                if (auto* lf = dynamic_cast<PluginLookAndFeel*> (&window->getLookAndFeel()))
                {
                    if (isMouseOver)
                    {
                        // Only the close button gets its own hover colour; minimise and maximise
                        // share the frame's hover colour.
                        background = buttonType == juce::DocumentWindow::closeButton ? lf->closeOverColour
                                                                                      : lf->frameOverColour;
                        // The member is overwritten rather than a local, so the last colour chosen
                        // stays for later paints that find no PluginLookAndFeel.
                        colour = lf->textColour;
                    }
                    else
                    {
                        background = lf->frameColour;
                        colour = lf->iconColour;
                    }
                }
            }

            g.fillAll (background);

            auto glyphColour = colour;
            // Disabled or pressed glyphs are drawn at alpha 0x99, about 60 percent.
            if (! isEnabled() || isButtonDown)
                glyphColour = glyphColour.withAlpha ((juce::uint8) 0x99);

            g.setColour (glyphColour);

            // The maximise button gives a different toggled shape; close and minimise pass the
            // same path for both states.
            const auto& shape = getToggleState() ? toggledShape : normalShape;
            const auto side = (float) getHeight();
            auto square = juce::Rectangle<float> (side, side).withCentre (getLocalBounds().toFloat().getCentre());
            // The glyph fills the middle 40 percent of the height: for a 20 px button the 20 px
            // square loses 6 px per side, leaving 8 px.
            square = square.reduced (side * 0.3f);

            // The shape keeps its proportions while fitting the square.
            g.fillPath (shape, shape.getTransformToScaleToFit (square, true));
        }

    private:
        int buttonType;
        juce::Colour colour;
        juce::Path normalShape, toggledShape;
    };
}

//==============================================================================
PluginLookAndFeel::PluginLookAndFeel()
{
    // When the regular font resource loads, it becomes the default sans-serif face, so a plain
    // Font resolves to it; embeddedFonts records this for makeDefault.
    if (auto regular = loadTypeface (ResourceId::regularFont))
    {
        setDefaultSansSerifTypeface (regular);
        regularFont = juce::Font (16.0f, juce::Font::plain);
        embeddedFonts = true;

        if (auto bold = loadTypeface (ResourceId::boldFont))
            boldFont = juce::Font (bold).withHeight (16.0f);
        else
            boldFont = regularFont.boldened();
    }
    else
    {
        regularFont = juce::Font (16.0f, juce::Font::plain);
        boldFont = regularFont.boldened();
    }

    // Only these three colour ids are set here; other drawing reads the colour members directly.
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0xFF17212B));
    setColour (juce::ComboBox::backgroundColourId, backgroundColour);
    setColour (juce::ComboBox::textColourId, textColour);
}

void PluginLookAndFeel::makeDefault()
{
    juce::LookAndFeel::setDefaultLookAndFeel (this);
    // Clearing the cache makes typefaces resolve again through the newly installed default
    // look-and-feel.
    juce::Typeface::clearTypefaceCache();

    // A font handle keeps the face it first resolved to; a fresh one resolves
    // through this look-and-feel.
    if (embeddedFonts)
        regularFont = juce::Font (16.0f, juce::Font::plain);
}

PluginLookAndFeel::~PluginLookAndFeel()
{
    // Only the singleton clears the pointer; short-lived instances leave it.
    auto* self = this;
    // The pointer becomes null only if it still holds this; on a mismatch self receives the
    // current value and is ignored.
    instance.compare_exchange_strong (self, nullptr);
}

PluginLookAndFeel* PluginLookAndFeel::getInstance()
{
    // The fast path takes no lock once an instance has been published.
    if (auto* existing = instance.load())
        return existing;

    const juce::ScopedLock sl (instanceLock());

    // Checked again under the lock, because another thread may have created the instance between
    // the first load and taking the lock.
    if (auto* existing = instance.load())
        return existing;

    // A call from inside the constructor (same thread, lock is re-entrant).
    if (constructingInstance.load())
        return nullptr;

    constructingInstance = true;
    auto* created = new PluginLookAndFeel();
    // The flag is cleared before publishing, and the pointer is stored only after the constructor
    // returns, so no thread gets a partly built instance from the atomic.
    constructingInstance = false;
    instance = created;
    return created;
}

//==============================================================================
int PluginLookAndFeel::getDefaultButtonHeight()
{
    // The font height is rounded, then scaled by 1.8 and rounded again: a height of 16.2 becomes
    // 17, then 30.6, giving 31.
    return juce::roundToInt ((float) juce::roundToInt (regularFont.getHeight() + 0.5f) * 1.8f);
}

const juce::Colour& PluginLookAndFeel::getButtonColour()     { return buttonColour; }
const juce::Colour& PluginLookAndFeel::getButtonOverColour() { return buttonOverColour; }
const juce::Colour& PluginLookAndFeel::getButtonDownColour() { return buttonDownColour; }
const juce::Colour& PluginLookAndFeel::getButtonTextColour() { return buttonTextColour; }

//==============================================================================
void PluginLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool isMouseOver, bool isButtonDown)
{
    // The pressed colour takes precedence over the hover colour.
    auto base = isButtonDown ? getButtonDownColour() : (isMouseOver ? getButtonOverColour() : getButtonColour());

    // Keyboard focus raises the saturation and lack of focus lowers it; a disabled button is drawn
    // at half alpha.
    base = base.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
               .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);

    // Pressing shifts the colour further from itself than hovering does.
    if (isButtonDown || isMouseOver)
        base = base.contrasting (isButtonDown ? 0.2f : 0.05f);

    // Insetting by half a pixel keeps the outline stroke inside the component's bounds.
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f);
    const auto outline = outlineColour.withAlpha ((juce::uint8) 0x80);
    constexpr float corner = 3.0f;

    const auto left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const auto top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();

    // A free-standing button gets a rounded rectangle with a 2 px outline; a connected one takes
    // the path below with a 1 px stroke.
    if (! (left || right || top || bottom))
    {
        g.setColour (base);
        g.fillRoundedRectangle (bounds, corner);
        g.setColour (outline);
        g.drawRoundedRectangle (bounds, corner, 2.0f);
        return;
    }

    juce::Path path;
    path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                              corner, corner,
                              ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));
    g.setColour (base);
    g.fillPath (path);
    g.setColour (outline);
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

juce::Font PluginLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The text is at most 60 percent of the button height and never taller than the regular font:
    // a 20 px button gives 12 px.
    return regularFont.withHeight (std::min ((float) buttonHeight * 0.6f, regularFont.getHeight()));
}

void PluginLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (getButtonTextColour().withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    const auto yIndent = std::min (4, juce::roundToInt ((float) button.getHeight() * 0.3f));
    const auto cornerSize = std::min (button.getWidth(), button.getHeight()) / 2;
    const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    // A connected side takes a quarter of cornerSize instead of half. For a 100 by 24 px button
    // the font is 14.4 px and fontHeight is 9, so an unconnected left side gets min (9, 2 + 6) =
    // 8.
    const auto leftIndent  = std::min (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft()  ? 4 : 2));
    const auto rightIndent = std::min (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const auto textWidth = button.getWidth() - leftIndent - rightIndent;

    // No text is drawn when the indents leave no width.
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth,
                          button.getHeight() - yIndent * 2, juce::Justification::centred, 2);
}

int PluginLookAndFeel::getTextButtonWidthToFitText (juce::TextButton& button, int buttonHeight)
{
    // The text width rounded up, plus the button height as padding split across both sides.
    return (int) std::ceil (getTextButtonFont (button, buttonHeight).getStringWidthFloat (button.getButtonText()))
           + buttonHeight;
}

void PluginLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOver, bool isButtonDown)
{
    const auto size = regularFont.getHeight();
    // The tick box is 1.1 times the font height, 4 px from the left edge, and centred vertically.
    const auto tick = size * 1.1f;

    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - tick) * 0.5f, tick, tick,
                 button.getToggleState(), button.isEnabled(), isMouseOver, isButtonDown);

    g.setColour (getButtonTextColour());
    g.setFont (regularFont);

    if (! button.isEnabled())
        g.setOpacity (0.5f);

    g.drawFittedText (button.getButtonText(),
                      button.getLocalBounds().withTrimmedLeft (juce::roundToInt (tick) + 10).withTrimmedRight (2),
                      juce::Justification::centredLeft, 10);
    // Opacity is reset because it stays on the Graphics context after this call.
    g.setOpacity (1.0f);
}

void PluginLookAndFeel::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool isMouseOver, bool isButtonDown)
{
    const auto toggled = button.getToggleState();
    juce::Colour fill;

    // Opaque buttons are always filled; the others are filled only when hovered, pressed or
    // toggled, and otherwise get transparent black, which skips the fill below.
    if (button.isOpaque())
        fill = isMouseOver ? getButtonOverColour()
                           : ((isButtonDown || toggled) ? getButtonDownColour() : getButtonColour());
    else if (isMouseOver || isButtonDown || toggled)
        fill = isMouseOver ? getButtonOverColour() : getButtonDownColour();
    else
        fill = juce::Colours::transparentBlack;

    if (fill != juce::Colours::transparentBlack)
    {
        const auto bounds = button.getLocalBounds().toFloat();
        juce::Path path;
        // The corner radii are an eighth of the width and of the height.
        path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                                  bounds.getWidth() / 8.0f, bounds.getHeight() / 8.0f, true, true, true, true);
        g.setColour (fill);
        g.fillPath (path);
    }

    if (button.getStyle() == juce::DrawableButton::ImageAboveTextLabel)
    {
        // The label is a quarter of the button height, up to 16 px, placed 1 px above the bottom
        // edge; it is skipped when that rounds to 0.
        const auto textH = std::min (16, juce::roundToInt ((float) button.getHeight() * 0.25f));

        if (textH > 0)
        {
            g.setFont (juce::Font ((float) textH));
            g.setColour (button.findColour (toggled ? juce::DrawableButton::textColourOnId
                                                    : juce::DrawableButton::textColourId)
                             .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.4f));
            g.drawFittedText (button.getButtonText(), 2, button.getHeight() - textH - 1,
                              button.getWidth() - 4, textH, juce::Justification::centred, 1);
        }
    }
}

//==============================================================================
void PluginLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                      const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    g.setColour (outlineColour);
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), 6.0f, 2.0f);

    auto bounds = alert.getLocalBounds();
    // The fill area is inset 1 px inside the border and clamped at zero size for very small
    // windows.
    bounds = juce::Rectangle<int> (bounds.getX() + 1, bounds.getY() + 1,
                                   std::max (0, bounds.getWidth() - 2), std::max (0, bounds.getHeight() - 2));
    // Clipping keeps the fill from covering the border drawn above.
    g.reduceClipRegion (bounds);
    g.setColour (backgroundColour);
    g.fillRoundedRectangle (bounds.toFloat(), 6.0f);

    // The icon is the height up to 90 px plus 20; with extra components or more than two buttons,
    // it is also capped at the text area's height plus 50.
    auto iconSize = std::min (bounds.getHeight(), 90) + 20;
    if (alert.containsAnyExtraComponents() || alert.getNumButtons() > 2)
        iconSize = std::min (iconSize, textArea.getHeight() + 50);

    const juce::Rectangle<int> iconRect (20, 20, iconSize, iconSize);
    const auto type = alert.getAlertType();
    auto drewIcon = false;

    if (type != juce::MessageBoxIconType::NoIcon)
    {
        juce::Path icon;
        juce::uint32 colour;
        char glyph;

        if (type == juce::MessageBoxIconType::WarningIcon)
        {
            colour = 0x66FF2A00;
            glyph = '!';
            // The triangle's apex is centred over the icon square, with its base corners at 20 and
            // at iconSize + 20.
            icon.addTriangle ((float) iconRect.getX() + (float) iconSize * 0.5f, (float) iconRect.getY(),
                              (float) iconSize + 20.0f, (float) iconSize + 20.0f,
                              20.0f, (float) iconSize + 20.0f);
            icon = icon.createPathWithRoundedCorners (5.0f);
        }
        else
        {
            colour = 0x6600B0B9;
            // Any icon type other than warning and info gets a question mark.
            glyph = type == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            icon.addEllipse (iconRect.toFloat());
        }

        juce::GlyphArrangement ga;
        // jlimit keeps the font height positive even when iconSize is very small.
        ga.addFittedText (juce::Font (juce::jlimit (0.1f, 10000.0f, (float) iconSize * 0.9f), juce::Font::bold),
                          juce::String::charToString ((juce::juce_wchar) (juce::uint8) glyph),
                          (float) iconRect.getX(), (float) iconRect.getY(),
                          (float) iconRect.getWidth(), (float) iconRect.getHeight(),
                          juce::Justification::centred, false);
        // The glyph outline is added to the same path as the triangle or circle.
        ga.createPath (icon);

        // With even-odd filling, the glyph cuts a hole through the shape instead of being filled
        // over it.
        icon.setUsingNonZeroWinding (false);
        g.setColour (juce::Colour (colour));
        g.fillPath (icon);
        drewIcon = true;
    }

    g.setColour (textColour);
    // The text moves 90 px right when an icon was drawn, starts 30 px down, and stops a button
    // height plus 20 px above the bottom.
    textLayout.draw (g, juce::Rectangle<int> (drewIcon ? bounds.getX() + 90 : bounds.getX(), 30,
                                              bounds.getWidth(),
                                              bounds.getHeight() - getAlertWindowButtonHeight() - 20).toFloat());
}

int PluginLookAndFeel::getAlertWindowButtonHeight()  { return getDefaultButtonHeight(); }
juce::Font PluginLookAndFeel::getAlertWindowMessageFont() { return regularFont; }
juce::Font PluginLookAndFeel::getAlertWindowFont()   { return boldFont; }

//==============================================================================
void PluginLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    g.fillAll (menuColour);
}

void PluginLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                           bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                           bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                                           const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    if (isSeparator)
    {
        auto r = area.reduced (5, 0);
        // The 1 px separator line sits at the vertical middle of the item, 5 px in from each side.
        r.removeFromTop (juce::roundToInt ((float) r.getHeight() * 0.5f - 0.5f));
        g.setColour (textColour.withAlpha ((juce::uint8) 0x4C));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    const auto colour = textColourToUse != nullptr ? *textColourToUse : textColour;
    auto r = area.reduced (1);

    // A highlighted active item always uses textColour, ignoring textColourToUse.
    if (isHighlighted && isActive)
    {
        g.setColour (menuHighlightColour.brighter (0.05f));
        g.fillRect (r);
        g.setColour (textColour);
    }
    else
    {
        g.setColour (colour.withMultipliedAlpha (isActive ? 1.0f : 0.5f));
    }

    // The horizontal margin is a twentieth of the width, at most 5 px.
    r.reduce (std::min (5, area.getWidth() / 20), 0);

    auto font = getPopupMenuFont();
    // The font is capped so the item stays at least 1.3 times the font height.
    const auto maxFontHeight = (float) r.getHeight() / 1.3f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    g.setFont (font);

    // The icon column is always reserved, so item text stays aligned whether or not an item has an
    // icon or tick.
    auto iconArea = r.removeFromLeft (juce::roundToInt (maxFontHeight)).toFloat();

    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        // The extra gap after the column is added only when an icon is drawn.
        r.removeFromLeft (juce::roundToInt (maxFontHeight * 0.5f));
    }
    else if (isTicked)
    {
        juce::Path dot;
        dot.addEllipse (0.0f, 0.0f, 1.0f, 1.0f);
        // A ticked item shows a dot, narrowed horizontally by the column width divided by 3.5.
        const auto dotArea = iconArea.reduced (iconArea.getWidth() / 3.5f, 0.0f);
        g.fillPath (dot, dot.getTransformToScaleToFit (dotArea, true));
    }

    if (hasSubMenu)
    {
        // The submenu chevron is 0.6 of the font's ascent, taken from the right edge and centred
        // vertically.
        const auto arrowH = 0.6f * getPopupMenuFont().getAscent();
        const auto x = (float) r.removeFromRight ((int) arrowH).getX();
        const auto halfH = (float) r.getCentreY();

        juce::Path path;
        path.startNewSubPath (x, halfH - arrowH * 0.5f);
        path.lineTo (x + arrowH * 0.6f, halfH);
        path.lineTo (x, halfH + arrowH * 0.5f);
        g.strokePath (path, juce::PathStrokeType (2.0f));
    }

    // This 3 px gap is taken after the arrow, so neither the text nor the shortcut touches the
    // right edge.
    r.removeFromRight (3);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        auto f2 = font;
        f2.setHeight (f2.getHeight() * 0.75f);
        f2.setHorizontalScale (0.95f);
        g.setFont (f2);
        // The shortcut is drawn right-aligned in the same area as the item text, at 75 percent
        // height and 95 percent width.
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

void PluginLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                    const juce::String& sectionName)
{
    g.setFont (getPopupMenuFont().boldened());
    g.setColour (textColour);
    // The header is inset 12 px, 4 px short of the right edge, and sits at the bottom of the
    // item's top 80 percent.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) ((float) area.getHeight() * 0.8f), juce::Justification::bottomLeft, 1);
}

void PluginLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardHeight,
                                                   int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        // A separator is a tenth of the standard height, or 10 px when the standard height is 0 or
        // less.
        idealHeight = standardHeight > 0 ? standardHeight / 10 : 10;
        return;
    }

    auto font = getPopupMenuFont();

    // With a standard height, the font is capped at two thirds of it; without one, the height is
    // 1.5 times the font height.
    if (standardHeight > 0 && font.getHeight() > (float) standardHeight / 1.5f)
        font.setHeight ((float) standardHeight / 1.5f);

    idealHeight = standardHeight > 0 ? standardHeight : juce::roundToInt (font.getHeight() * 1.5f);
    // Twice the height is added to the text width to make room for the tick column and the submenu
    // arrow.
    idealWidth = (int) std::ceil (font.getStringWidthFloat (text)) + idealHeight * 2;
}

void PluginLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent& bar)
{
    // The flag received is dropped and false is passed to LookAndFeel_V4 instead.
    juce::LookAndFeel_V4::drawMenuBarBackground (g, width, height, false, bar);
}

void PluginLookAndFeel::drawMenuBarItem (juce::Graphics& g, int width, int height, int itemIndex,
                                         const juce::String& itemText, bool isMouseOverItem, bool isMenuOpen,
                                         bool, juce::MenuBarComponent& bar)
{
    // The unnamed flag is again replaced by false before delegating.
    juce::LookAndFeel_V4::drawMenuBarItem (g, width, height, itemIndex, itemText, isMouseOverItem, isMenuOpen, false, bar);
}

void PluginLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                      int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    // The unnamed flag is replaced by false before delegating.
    juce::LookAndFeel_V4::drawComboBox (g, width, height, false, buttonX, buttonY, buttonW, buttonH, box);
}

juce::Font PluginLookAndFeel::getComboBoxFont (juce::ComboBox&) { return regularFont; }

void PluginLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    juce::LookAndFeel_V4::positionComboBoxText (box, label);
}

juce::PopupMenu::Options PluginLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    auto options = juce::LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label);

    // Parenting the popup to the enclosing plugin editor makes it open as a child of the editor
    // instead of its own desktop window; outside an editor the default options stay.
    if (auto* editor = box.findParentComponentOfClass<juce::AudioProcessorEditor>())
        options = options.withParentComponent (editor);

    return options;
}

juce::Font PluginLookAndFeel::getLabelFont (juce::Label&) { return regularFont; }

int PluginLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    // A level fader's thumb is its image scaled to the slider's thickness.
    if (auto* v = dynamic_cast<LevelFader::VolumeSlider*> (&slider); v != nullptr && v->thumbImage.isValid())
    {
        const auto& im = v->thumbImage;
        // Half the slider's thickness, scaled by the image's aspect ratio: a horizontal slider 20
        // px high with a 40 by 20 image gives 0.5 * 20 * 40 / 20 = 20.
        return slider.isHorizontal()
                   ? juce::roundToInt (0.5 * slider.getHeight() * im.getWidth() / im.getHeight())
                   : juce::roundToInt (0.5 * slider.getWidth() * im.getHeight() / im.getWidth());
    }

    // Other sliders get half their thickness, at most 12 px.
    return std::min (12, slider.isHorizontal() ? slider.getHeight() / 2 : slider.getWidth() / 2);
}

juce::Font PluginLookAndFeel::getSliderPopupFont (juce::Slider&) { return regularFont; }

juce::Slider::SliderLayout PluginLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    return juce::LookAndFeel_V4::getSliderLayout (slider);
}

//==============================================================================
juce::TextLayout PluginLookAndFeel::layoutTooltipText (const juce::String& text, juce::Colour colour) const
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, regularFont, colour);

    juce::TextLayout layout;
    // Lines wrap by word to at most 400 px, with balanced lengths.
    layout.createLayoutWithBalancedLineLengths (s, 400.0f);
    return layout;
}

juce::Rectangle<int> PluginLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                         juce::Rectangle<int> parentArea)
{
    // The colour does not affect the measured size; 14 px and 6 px of padding surround the text.
    const auto layout = layoutTooltipText (tipText, juce::Colours::black);
    const auto w = (int) (layout.getWidth() + 14.0f);
    const auto h = (int) (layout.getHeight() + 6.0f);

    // The tip goes left of or above the pointer when the pointer is past the parent's centre,
    // otherwise 24 px right and 6 px below, and it is then kept within the parent area.
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6)  : screenPos.y + 6,
                                 w, h)
               .constrainedWithin (parentArea);
}

void PluginLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (getButtonDownColour());
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 3.0f);
    g.setColour (outlineColour);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 3.0f, 1.0f);

    // The same layout function draws the text as measured it, so the text fits the bounds from
    // getTooltipBounds.
    layoutTooltipText (text, textColour).draw (g, { 0.0f, 0.0f, (float) width, (float) height });
}

//==============================================================================
void PluginLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                    int titleSpaceX, int titleSpaceW,
                                                    const juce::Image* icon, bool drawTitleTextOnLeft)
{
    // A title bar of zero area draws nothing.
    if (w * h == 0)
        return;

    const auto isActive = window.isActiveWindow();
    // An inactive window's title bar is 20 percent darker.
    g.fillAll (isActive ? frameColour : frameColour.darker (0.2f));

    const juce::Font font ((float) h * 0.65f, juce::Font::plain);
    g.setFont (font);

    auto textW = (int) std::ceil (font.getStringWidthFloat (window.getName()));
    auto iconW = 0, iconH = 0;

    if (icon != nullptr && icon->isValid())
    {
        iconH = (int) font.getHeight();
        // The icon is scaled to the font height, keeping its aspect ratio, plus 4 px; isValid
        // above rules out a zero image height here.
        iconW = icon->getWidth() * iconH / icon->getHeight() + 4;
    }

    // Icon and text together are capped at the title space; they are centred unless drawn on the
    // left, then pulled back if they would overflow the right end.
    textW = std::min (titleSpaceW, textW + iconW);
    auto textX = drawTitleTextOnLeft ? titleSpaceX : std::max (titleSpaceX, (w - textW) / 2);

    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;

    if (icon != nullptr && icon->isValid())
    {
        g.setOpacity (isActive ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, textX, (h - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        textX += iconW;
        textW -= iconW;
    }

    const auto id = juce::DocumentWindow::textColourId;
    // A text colour set explicitly on the window or on this look-and-feel wins over textColour.
    g.setColour (window.isColourSpecified (id) || isColourSpecified (id) ? window.findColour (id) : textColour);
    g.drawText (window.getName(), textX, 0, textW, h, juce::Justification::centredLeft, true);
    g.setOpacity (1.0f);
}

juce::Button* PluginLookAndFeel::createDocumentWindowButton (int buttonType)
{
    juce::Path shape;

    if (buttonType == juce::DocumentWindow::closeButton)
    {
        // Shapes are drawn in a unit square and scaled to the button when painted.
        shape.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.15f);
        shape.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, 0.15f);
        return new PluginLookAndFeel_DocWindowButton ("close", buttonType, juce::Colour (0xFF9A131D), shape, shape);
    }

    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, 0.15f);
        return new PluginLookAndFeel_DocWindowButton ("minimise", buttonType, juce::Colour (0xFFAA8811), shape, shape);
    }

    if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        // A 30-unit stroke around a 100-unit square is the normal maximise glyph; the toggled
        // glyph is the outline of two overlapping squares.
        const juce::PathStrokeType stroke (30.0f);

        juce::Path square;
        square.addRectangle (0.0f, 0.0f, 100.0f, 100.0f);
        stroke.createStrokedPath (shape, square);

        juce::Path full, fullOutline;
        full.startNewSubPath (45.0f, 100.0f);
        full.lineTo (0.0f, 100.0f);
        full.lineTo (0.0f, 0.0f);
        full.lineTo (100.0f, 0.0f);
        full.lineTo (100.0f, 45.0f);
        full.addRectangle (45.0f, 45.0f, 100.0f, 100.0f);
        stroke.createStrokedPath (fullOutline, full);

        return new PluginLookAndFeel_DocWindowButton ("maximise", buttonType, juce::Colour (0xFF0A830A), shape, fullOutline);
    }

    // Any other button type gets no button.
    return nullptr;
}

int PluginLookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    // The width is the trimmed text, both tab overlaps and 20 px, plus the extra component's size
    // along the bar.
    auto width = (int) std::ceil (regularFont.getStringWidthFloat (button.getButtonText().trim()))
               + getTabButtonOverlap (tabDepth) * 2 + 20;

    if (auto* extra = button.getExtraComponent())
        width += button.getTabbedButtonBar().isVertical() ? extra->getHeight() : extra->getWidth();

    // The result is clamped between two and eight times the tab depth: a depth of 30 allows 60 to
    // 240 px.
    return juce::jlimit (tabDepth * 2, tabDepth * 8, width);
}

} // namespace cmn
