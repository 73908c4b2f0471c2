/*
 * Draws a preset combo box in the plug-in's own style and shows its choices in a popup menu
 * attached to the owning editor. It paints its text itself after collapsing the ComboBox's
 * internal label to zero size. A popup shows a copy of presetMenu with ticks where the selected
 * item lives, or the ComboBox's own items when presetMenu has nothing but separators. The chosen
 * id goes to the attached preset manager, or straight into the combo when none is attached.
 */
#include "ui/presets/PluginPresetCombo.h"

#include "ui/PluginLookAndFeel.h"
#include "ui/presets/PluginPresetManager.h"

namespace cmn
{

namespace
{
    // Returns the first Label child, the ComboBox's built-in text label, or nullptr when none
    // exists.
    juce::Label* innerLabel (const juce::ComboBox& combo)
    {
        for (auto* c : combo.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c))
                return label;
        return nullptr;
    }

    // Ticks every item of `menu` at any depth by whether it is `selectedId`;
    // returns whether the menu holds it.
    bool tickDeep (juce::PopupMenu& menu, int selectedId)
    {
        bool found = false;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto& item = it.getItem();

            if (item.subMenu != nullptr)
            {
                // A sub-menu is ticked when any item under it is, so the path to the selection
                // shows at every level.
                item.isTicked = tickDeep (*item.subMenu, selectedId);
                found = found || item.isTicked;
            }
            else if (! item.isSeparator)
            {
                item.isTicked = item.itemID == selectedId;
                found = found || item.isTicked;
            }
        }

        return found;
    }
}

PluginPresetCombo::PluginPresetCombo (juce::Component& owner)
    : juce::ComboBox (juce::String()), ownerEditor (owner)
{
}

PluginPresetCombo::~PluginPresetCombo() = default;

void PluginPresetCombo::setPresetManager (PluginPresetManager* manager)
{
    presetManager = manager;
}

PluginPresetManager* PluginPresetCombo::getPresetManager() const
{
    return presetManager.get();
}

void PluginPresetCombo::paint (juce::Graphics& g)
{
    auto& lf = *PluginLookAndFeel::getInstance();
    const int w = getWidth();
    const int h = getHeight();
    // Square corners inside a property panel row, rounded elsewhere.
    const float radius = findParentComponentOfClass<juce::ChoicePropertyComponent>() != nullptr ? 0.0f : 3.0f;

    g.setColour (lf.backgroundColour);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, radius);
    g.setColour (lf.outlineColour);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0), radius, 1.0f);

    // The first 20 pixels hold the "*" shown while the live values differ from the preset; the
    // text starts after them.
    if (hasChanges)
    {
        g.setColour (lf.accentColour);
        g.setFont (lf.boldFont);
        g.drawText ("*", 0, 0, 20, h, juce::Justification::centred, true);
    }

    auto* label = innerLabel (*this);

    // While the built-in label is being edited, its own text takes over and nothing is drawn here.
    if (label == nullptr || ! label->isBeingEdited())
    {
        auto text = getText();

        if (text.isEmpty())
            text = getTextWhenNothingSelected();

        if (text.isNotEmpty())
        {
            g.setColour (lf.textColour);
            g.setFont (lf.regularFont);
            g.drawFittedText (text, 20, 0, w, h, juce::Justification::centredLeft, 1, 0.0f);
        }
    }

    // A downward chevron about 20 pixels from the right edge, faded when the combo is disabled.
    const float cy = (float) (h / 2);
    juce::Path arrow;
    arrow.startNewSubPath ((float) w - 27.0f, cy - 2.0f);
    arrow.lineTo ((float) w - 20.0f, cy + 3.0f);
    arrow.lineTo ((float) w - 13.0f, cy - 2.0f);

    g.setColour (lf.textColour.withAlpha ((juce::uint8) (isEnabled() ? 0xE6 : 0x33)));
    g.strokePath (arrow, juce::PathStrokeType (2.0f));
}

void PluginPresetCombo::resized()
{
    // Collapsing the built-in label leaves all text drawing to paint.
    if (auto* label = innerLabel (*this))
        label->setBounds (0, 0, 0, 0);
}

bool PluginPresetCombo::hasRealItem (const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            return true;
    return false;
}

void PluginPresetCombo::tickPresetMenu (juce::PopupMenu& menu, int selectedId)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();

        if (item.subMenu != nullptr)
            item.isTicked = tickDeep (*item.subMenu, selectedId);
        else if (! item.isSeparator)
            item.isTicked = item.itemID == selectedId;
    }
}

void PluginPresetCombo::showPopup()
{
    const int selectedId = getSelectedId();
    juce::PopupMenu menu;

    // presetMenu is copied so ticks never build up on the stored menu.
    if (hasRealItem (presetMenu))
    {
        menu = presetMenu;
        tickPresetMenu (menu, selectedId);
    }
    else if (auto* root = getRootMenu())
    {
        menu = *root;

        // Without a preset menu the ComboBox's items are searched recursively and ticked by id;
        // headings and separators carry id 0 and are left alone.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (auto& item = it.getItem(); item.itemID != 0)
                item.isTicked = item.itemID == selectedId;
    }

    if (menu.getNumItems() == 0)
        menu.addItem (1, getTextWhenNoChoicesAvailable(), false, false);

    menu.setLookAndFeel (&getLookAndFeel());

    auto* label = innerLabel (*this);
    auto options = label != nullptr ? getLookAndFeel().getOptionsForComboBoxPopupMenu (*this, *label)
                                    : juce::PopupMenu::Options().withTargetComponent (this);

    // forComponent passes nullptr to menuFinished if the combo is deleted while the menu is open.
    menu.showMenuAsync (options.withParentComponent (&ownerEditor),
                        juce::ModalCallbackFunction::forComponent (menuFinished, this));
}

void PluginPresetCombo::menuFinished (int result, PluginPresetCombo* combo)
{
    if (combo == nullptr)
        return;

    // Clears JUCE's menu-active state, dismisses the menus and repaints.
    combo->hidePopup();

    // 0 means the menu was dismissed without a choice.
    if (result == 0)
        return;

    if (auto* manager = combo->getPresetManager())
        manager->selectPreset (result);
    else
        combo->setSelectedId (result, juce::sendNotificationAsync);
}

} // namespace cmn
