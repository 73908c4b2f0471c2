#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

/*  The one look-and-feel of the interface: the product's fonts, its colour table
    and the flat dark drawing of JUCE's stock widgets.

    Threads: getInstance may be called from any thread. Drawing, colours and
    fonts are used on the message thread and on the OpenGL render thread while
    it paints with the message manager locked; colours and fonts are written
    only by the constructor, and regularFont once more by makeDefault on the
    message thread.
*/
class PluginLookAndFeel : public juce::LookAndFeel_V4,
                          public juce::DeletedAtShutdown
{
public:
    PluginLookAndFeel();
    ~PluginLookAndFeel() override;

    // The process-wide instance, created on first use; null while it is being
    // constructed.
    static PluginLookAndFeel* getInstance();

    //==============================================================================
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOver, bool isButtonDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isMouseOver, bool isButtonDown) override;
    int getTextButtonWidthToFitText (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOver, bool isButtonDown) override;
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool isMouseOver, bool isButtonDown) override;

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& sectionName) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar, juce::MenuBarComponent&) override;
    void drawMenuBarItem (juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar, juce::MenuBarComponent&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    juce::Font getLabelFont (juce::Label&) override;

    int getSliderThumbRadius (juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h,
                                     int titleSpaceX, int titleSpaceW,
                                     const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;

    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;

    //==============================================================================
    virtual int getDefaultButtonHeight();
    virtual const juce::Colour& getButtonColour();
    virtual const juce::Colour& getButtonOverColour();
    virtual const juce::Colour& getButtonDownColour();
    virtual const juce::Colour& getButtonTextColour();

    juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour) const;

    // Makes this JUCE's default look-and-feel (message thread). Typefaces that
    // were resolved while another look-and-feel was the default name the
    // system face; they are dropped, and regularFont is made anew, so that
    // every text from now on measures and draws in the embedded typeface.
    void makeDefault();

    // True when resource 64000 gave the regular typeface.
    bool hasEmbeddedFonts() const noexcept { return embeddedFonts; }

    //==============================================================================
    const juce::Colour frameColour         { 0xFF17212B };
    const juce::Colour frameOverColour     { 0xFF2C3847 };
    const juce::Colour closeOverColour     { 0xFFE92539 };
    const juce::Colour backgroundColour    { 0xFF0E1621 };
    const juce::Colour panelColour         { 0xFF17212B };
    const juce::Colour headerColour        { 0xFF276899 };
    const juce::Colour outlineColour       { 0xFF484848 };
    const juce::Colour textColour          { 0xFFFCFCFC };
    const juce::Colour iconColour          { 0xFF708499 };
    const juce::Colour accentColour        { 0xFF6AB2F2 };
    const juce::Colour buttonColour        { 0xFF1D2A39 };
    const juce::Colour buttonOverColour    { 0xFF233446 };
    const juce::Colour buttonDownColour    { 0xFF192532 };
    const juce::Colour buttonTextColour    { textColour.withAlpha ((juce::uint8) 0xBF) };
    const juce::Colour menuColour          { 0xFF17212B };
    const juce::Colour menuHighlightColour { 0xFF202B36 };
    const juce::Colour barColour           { 0xFF17212B };

    juce::Font regularFont;
    juce::Font boldFont;

private:
    bool embeddedFonts = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLookAndFeel)
};

} // namespace cmn
