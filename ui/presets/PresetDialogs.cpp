/*
 * Implements the preset manager's dialog-driven steps (switching away from a changed preset, save
 * as, delete) and the three dialog components behind them. Each dialog button closes its dialog
 * with FullClientDialog::closeDialogOf and then posts the real work with MessageManager::callAsync
 * through a weak reference to the manager, so the work is skipped once the manager is gone.
 * Save-as chains through the name dialog and an AfterSaveCallback, which selects the requested
 * preset only after saveAs reports a written file. With a combo box present, loading happens in
 * the combo's asynchronous onChange after selectInCombo.
 */
#include "ui/presets/PresetDialogs.h"

#include "ui/PluginLookAndFeel.h"
#include "ui/dialogs/FullClientDialog.h"

namespace cmn
{

namespace
{
    PluginLookAndFeel& presetLookAndFeel()
    {
        return *PluginLookAndFeel::getInstance();
    }

    // The question-mark icon and the question text of the two question dialogs.
    void paintQuestion (juce::Graphics& g, int w, int h, const juce::String& text, int maxLines, float minScale)
    {
        // Geometry example for a 600x180 dialog: w1=580, h1=180-40-20=120, s=120, u=20, so the
        // glyph box is 80x80 at (30,30) and the text gets x=130, y=30, 460 wide and 80 high. The
        // bottom 40 pixels (less on tiny dialogs) are left for the button row.
        auto& lf = presetLookAndFeel();
        g.fillAll (lf.backgroundColour);

        const int w1 = juce::jmax (w - 20, 0);
        const int h1 = juce::jmax (h - juce::jmin (h, 40) - 20, 0);
        const int s = juce::jmin (w1, h1);
        const int u = h1 / 6;
        const juce::Rectangle<float> glyph ((float) (10 + u), (float) (10 + u),
                                            (float) juce::jmax (s - 2 * u, 0), (float) juce::jmax (h1 - 2 * u, 0));

        juce::GlyphArrangement arrangement;
        // The font height is clamped to at least 0.1, so a dialog too small for a glyph still
        // yields a valid font.
        arrangement.addFittedText (lf.boldFont.withHeight (juce::jlimit (0.1f, 10000.0f, 0.9f * glyph.getHeight())), "?",
                                   glyph.getX(), glyph.getY(), glyph.getWidth(), glyph.getHeight(),
                                   juce::Justification::centred, 1);
        juce::Path path;
        arrangement.createPath (path);
        g.setColour (juce::Colour (0x6600B0B9));
        g.fillPath (path);

        g.setColour (lf.textColour);
        g.setFont (lf.regularFont);
        // The text starts right of the square of side s, so the icon and the text never overlap.
        g.drawFittedText (text, s + 10, 30, juce::jmax (w1 - s, 0), juce::jmax (h1 - 40, 0),
                          juce::Justification::centredLeft, maxLines, minScale);
    }

    // Lays buttons out from the left of `row`: skip 2u, then 3u per button
    // with u between them, each limited to what is left.
    void layoutButtons (juce::Rectangle<int> row, int u, std::initializer_list<juce::Button*> buttons)
    {
        row.removeFromLeft (2 * u);
        bool first = true;

        for (auto* b : buttons)
        {
            if (! first)
                row.removeFromLeft (u);
            first = false;
            b->setBounds (row.removeFromLeft (3 * u));
        }
    }
}

//==============================================================================
void PluginPresetManager::selectInCombo (int itemId)
{
    handleUpdateNowIfNeeded();

    if (auto* combo = presetCombo.getComponent())
        combo->setSelectedId (itemId, juce::sendNotificationAsync);
}

juce::Component* PluginPresetManager::findEditor() const
{
    if (auto* combo = presetCombo.getComponent())
        return combo->findParentComponentOfClass<juce::AudioProcessorEditor>();
    return nullptr;
}

void PluginPresetManager::selectPreset (int itemId)
{
    // Item ids run from 1 to lastItemId; anything else, including the -1 used for "no selection",
    // is ignored.
    if (itemId < 1 || itemId > lastItemId)
        return;

    auto* combo = presetCombo.getComponent();

    // Without a combo box there is no selection to keep in step and no editor to host a question,
    // so the preset loads at once.
    if (combo == nullptr)
    {
        loadPreset (itemId);
        return;
    }

    PresetInfo current;

    // A current preset that is unknown or unchanged loses nothing, so the switch goes ahead
    // without asking.
    if (! findPresetByUid (processor.currentPresetUid, current) || ! current.hasChanges)
    {
        selectInCombo (itemId);
        return;
    }

    auto* editor = findEditor();

    // With no editor to host the question, the request is dropped and the edited values stay.
    if (editor == nullptr)
        return;

    // A preset that is not a user preset is never overwritten: its changes can only be saved as a
    // new preset.
    const bool saveAsNew = ! findPresetByUid (processor.currentPresetUid, current) || ! current.isUser;
    auto* question = new AskUserAboutSaveChanges (editor, *this, itemId, saveAsNew);
    question->setSize (600, 180);
    FullClientDialog::show (editor, "Preset has changes", question, true, true);
}

void PluginPresetManager::showSavePresetAsDialog (juce::ModalComponentManager::Callback* afterSaveCallback)
{
    // Ownership is taken at once, so the callback is deleted on the early return; otherwise it is
    // released into the name dialog.
    std::unique_ptr<juce::ModalComponentManager::Callback> afterSave (afterSaveCallback);
    auto* editor = findEditor();

    if (editor == nullptr)
        return;

    PresetInfo current;
    // The proposal is the current preset's name, or "My preset" when none is found, then made
    // unique so that Ok does not clash with an existing name.
    auto proposed = findPresetByUid (processor.currentPresetUid, current) ? current.name : juce::String ("My preset");
    proposed = makeUniquePresetName (proposed);

    FullClientDialog::show (editor, "Save Preset As", new AskUserAboutPresetName (*this, proposed, afterSave.release()),
                            true, true);
}

void PluginPresetManager::showDeleteDialog()
{
    auto* editor = findEditor();

    if (editor == nullptr)
        return;

    PresetInfo current;

    if (! findPresetByUid (processor.currentPresetUid, current))
        return;

    FullClientDialog::show (editor, "Delete Preset", new AskUserAboutDelete (editor, *this, processor.currentPresetUid),
                            true, true);
}

//==============================================================================
PluginPresetManager::AskUserAboutSaveChanges::AskUserAboutSaveChanges (juce::Component* parentComponent,
                                                                       PluginPresetManager& m, int target, bool asNew)
    : parent (parentComponent), manager (&m), combo (m.getPresetCombo()), targetItemId (target), saveAsNew (asNew)
{
    addAndMakeVisible (yesButton);
    addAndMakeVisible (noButton);
    addAndMakeVisible (cancelButton);

    yesButton.onClick = [this]
    {
        // The button lambda captures `this`, but the posted work captures only copies and the weak
        // manager, so it does not touch the dialog after closing.
        FullClientDialog::closeDialogOf (this);

        juce::MessageManager::callAsync ([weak = manager, target = targetItemId, asNew = saveAsNew]
        {
            auto* mgr = weak.get();

            // Nothing happens once the manager or its combo box is gone, since both saving and
            // selecting need them.
            if (mgr == nullptr || mgr->getPresetCombo() == nullptr)
                return;

            if (asNew)
            {
                PresetInfo info;
                // The target travels as its uid; AfterSaveCallback turns it back into an item id
                // only after the save.
                const auto uid = mgr->findPresetByItemId (target, info) ? info.uid : juce::String();
                mgr->showSavePresetAsDialog (new AfterSaveCallback (*mgr, uid));
            }
            else if (mgr->saveCurrentPreset())
            {
                // Only after a successful save: a failed one keeps the values.
                mgr->selectInCombo (target);
            }
        });
    };

    noButton.onClick = [this]
    {
        // "No" discards the edits by selecting the target, whose asynchronous onChange then loads
        // it.
        if (auto* c = combo.getComponent(); c != nullptr && targetItemId >= 1)
        {
            // A pending combo refresh runs first, so it cannot put back the old selection after
            // this change.
            if (auto* mgr = manager.get())
                mgr->handleUpdateNowIfNeeded();

            // Reselecting the shown id sends nothing: step off it so that the
            // current preset itself reloads too.
            if (c->getSelectedId() == targetItemId)
                c->setSelectedId (-1, juce::dontSendNotification);

            c->setSelectedId (targetItemId, juce::sendNotificationAsync);
        }

        FullClientDialog::closeDialogOf (this);
    };

    cancelButton.onClick = [this] { FullClientDialog::closeDialogOf (this); };
}

juce::String PluginPresetManager::AskUserAboutSaveChanges::getText() const
{
    return saveAsNew ? "Do you want to save changes as a new preset?" : "Do you want to save changes?";
}

void PluginPresetManager::AskUserAboutSaveChanges::paint (juce::Graphics& g)
{
    paintQuestion (g, getWidth(), getHeight(), getText(), 1, 0.0f);
}

void PluginPresetManager::AskUserAboutSaveChanges::resized()
{
    const int w1 = juce::jmax (getWidth() - 20, 0);
    const int h2 = juce::jmax (getHeight() - 20, 0);
    juce::Rectangle<int> area (10, 10, w1, h2);
    // Example at 600 wide: w1=580, u=38, so the buttons are 114 wide at x offsets 76, 228 and 380
    // within the row.
    layoutButtons (area.removeFromBottom (juce::jmin (h2, 24)), w1 / 15, { &yesButton, &noButton, &cancelButton });
}

//==============================================================================
PluginPresetManager::AfterSaveCallback::AfterSaveCallback (PluginPresetManager& m, const juce::String& uid)
    : manager (&m), targetUid (uid)
{
}

void PluginPresetManager::AfterSaveCallback::modalStateFinished (int result)
{
    auto* mgr = manager.get();

    // A result of 0 means the file was not written; the requested switch is then abandoned and the
    // edited values stay.
    if (result <= 0 || mgr == nullptr)
        return;

    PresetInfo info;

    // The uid is looked up again here, so the item id used is the one valid after the save.
    if (mgr->findPresetByUid (targetUid, info))
        mgr->selectInCombo (info.itemId);
}

//==============================================================================
PluginPresetManager::AskUserAboutPresetName::AskUserAboutPresetName (PluginPresetManager& m, const juce::String& proposed,
                                                                     juce::ModalComponentManager::Callback* callback)
    : afterSave (callback), manager (&m), proposedName (proposed)
{
    auto& lf = presetLookAndFeel();

    label.setText ("Enter name of the preset:", juce::dontSendNotification);
    label.setFont (lf.regularFont);
    label.setColour (juce::Label::textColourId, lf.textColour);
    label.setJustificationType (juce::Justification::bottomLeft);

    nameField.setMultiLine (false);
    nameField.setBorder (juce::BorderSize<int> (0));
    nameField.setFont (lf.regularFont);
    nameField.applyFontToAllText (lf.regularFont);
    nameField.setColour (juce::TextEditor::backgroundColourId, lf.panelColour);
    nameField.setColour (juce::TextEditor::textColourId, lf.textColour);
    nameField.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    nameField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    nameField.setJustification (juce::Justification::centredLeft);
    nameField.setText (proposedName, false);
    // Return and Ok share okClicked, so both close the dialog and save.
    nameField.onReturnKey = [this] { okClicked(); };

    okButton.onClick = [this] { okClicked(); };
    cancelButton.onClick = [this] { FullClientDialog::closeDialogOf (this); };

    addAndMakeVisible (label);
    addAndMakeVisible (nameField);
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);

    setSize (400, 180);
}

void PluginPresetManager::AskUserAboutPresetName::okClicked()
{
    const auto text = nameField.getText();
    // The callback moves out of the dialog into a shared_ptr because the posted lambda has to be
    // copyable, which a unique_ptr capture would not allow.
    std::shared_ptr<juce::ModalComponentManager::Callback> callback (afterSave.release());

    FullClientDialog::closeDialogOf (this);

    // If the manager is gone, saveAs never runs and the shared_ptr deletes the callback without
    // calling it.
    juce::MessageManager::callAsync ([weak = manager, text, callback]
    {
        if (auto* mgr = weak.get())
            mgr->saveAs (text, callback);
    });
}

void PluginPresetManager::AskUserAboutPresetName::paint (juce::Graphics& g)
{
    g.fillAll (presetLookAndFeel().backgroundColour);
}

void PluginPresetManager::AskUserAboutPresetName::resized()
{
    const int w1 = juce::jmax (getWidth() - 20, 0);
    const int h2 = juce::jmax (getHeight() - 20, 0);
    juce::Rectangle<int> area (10, 10, w1, h2);

    // Example at 400 wide: w1=380, u=38, so Ok and Cancel are 114 wide at offsets 76 and 228.
    layoutButtons (area.removeFromBottom (juce::jmin (h2, 24)), w1 / 10, { &okButton, &cancelButton });

    const int h3 = area.getHeight();
    // th is one text row, 1.7 times the font height; the label, a half-row gap and the field are
    // centred in what remains above the buttons, with m as a quarter of the spare height on each
    // side.
    const int th = juce::roundToInt (presetLookAndFeel().regularFont.getHeight() * 1.7f);
    const int m = (h3 - 2 * th) / 4;

    auto band = juce::Rectangle<int> (10, 10 + m, w1, juce::jmax (h3 - 2 * m, 0));
    label.setBounds (band.removeFromTop (juce::jmin (band.getHeight(), th)));
    band.removeFromTop (juce::jmin (band.getHeight(), th / 2));
    nameField.setBounds (band.removeFromTop (juce::jmin (band.getHeight(), th)));
}

//==============================================================================
PluginPresetManager::AskUserAboutDelete::AskUserAboutDelete (juce::Component* parentComponent, PluginPresetManager& m,
                                                             const juce::String& presetUid)
    : parent (parentComponent), manager (&m), uid (presetUid)
{
    PresetInfo info;

    // An unknown uid leaves the name empty, so the question shows empty quotes.
    if (m.findPresetByUid (uid, info))
        name = info.name;

    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);

    okButton.onClick = [this]
    {
        FullClientDialog::closeDialogOf (this);

        // The uid is copied because the dialog may be gone when the deletion runs; deletePreset
        // itself refuses anything that is not a user preset.
        juce::MessageManager::callAsync ([weak = manager, target = uid]
        {
            if (auto* mgr = weak.get())
                mgr->deletePreset (target);
        });
    };

    cancelButton.onClick = [this] { FullClientDialog::closeDialogOf (this); };

    setSize (500, 180);
}

juce::String PluginPresetManager::AskUserAboutDelete::getText() const
{
    return juce::String ("Do you want to delete preset 'PRS'?").replace ("PRS", name);
}

void PluginPresetManager::AskUserAboutDelete::paint (juce::Graphics& g)
{
    // Up to two lines with no horizontal squeezing, as preset names can be long.
    paintQuestion (g, getWidth(), getHeight(), getText(), 2, 1.0f);
}

void PluginPresetManager::AskUserAboutDelete::resized()
{
    auto area = getLocalBounds().reduced (10);
    // Example at 500 wide: the reduced area is 480 wide, u=43, so Ok and Cancel are 129 wide at
    // offsets 86 and 258.
    layoutButtons (area.removeFromBottom (juce::jmin (area.getHeight(), 24)), area.getWidth() / 11,
                   { &okButton, &cancelButton });
}

} // namespace cmn
