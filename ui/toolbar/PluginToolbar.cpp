/*
 * Builds and lays out the top bar's icon buttons and preset combo box, and keeps their enabled and
 * toggled states in step with the processor. Clicks go straight to the processor's undo manager
 * and A/B state calls, or to the editor's preset manager; the actions that open dialogs or save
 * are deferred through post. The toolbar listens to the undo manager, the combo box and, once
 * connected through listenToPresetManager, a preset manager. Any change message from these re-runs
 * updateButtonStates, which reads every state afresh. The destructor unhooks those listeners and
 * the custom look-and-feel before freeing the buttons.
 */
#include "ui/toolbar/PluginToolbar.h"

#include "framework/EmbeddedResources.h"
#include "ui/editor/PluginEditor.h"
#include "ui/editor/StandaloneHost.h"
#include "ui/images/ImageHelpers.h"
#include "ui/panels/PluginSidePanel.h"
#include "ui/presets/PluginPresetCombo.h"
#include "ui/presets/PluginPresetManager.h"

namespace cmn
{

//==============================================================================
void PluginToolbar::InputMutedButtonLF::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button,
                                                            bool isMouseOver, bool isButtonDown)
{
    // Pressing darkens the red and hovering brightens it by the same amount; the corner radii are
    // an eighth of each side.
    auto colour = juce::Colours::red;

    if (isButtonDown)
        colour = colour.darker (0.4f);
    else if (isMouseOver)
        colour = colour.brighter (0.4f);

    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    juce::Path path;
    path.addRoundedRectangle (0.0f, 0.0f, w, h, w / 8.0f, h / 8.0f, true, true, true, true);
    g.setColour (colour);
    g.fillPath (path);
}

//==============================================================================
namespace
{
    std::unique_ptr<juce::DrawableButton> makeButton (juce::Component& parent, int resourceId, const juce::String& tooltip,
                                                      std::function<void()> onClick)
    {
        // Ownership of the created button is taken here. The button is parented and shown before
        // it is returned, so the caller only has to keep it.
        std::unique_ptr<juce::DrawableButton> button (createIconButton (resourceId));
        button->setTooltip (tooltip);
        button->onClick = std::move (onClick);
        parent.addAndMakeVisible (*button);
        return button;
    }
}

PluginToolbar::PluginToolbar (PluginEditor& ownerEditor)
    : editor (ownerEditor)
{
    setOpaque (true);

    // The menu button has no tooltip and does nothing when the editor has no side panel.
    menuButton = makeButton (*this, ResourceId::menuIcon, {}, [this]
    {
        if (editor.sidePanel != nullptr)
            editor.sidePanel->showOrHide (true);
    });

    // Edits still waiting to be recorded belong before the step taken back or redone.
    undoButton = makeButton (*this, ResourceId::undoIcon, "Undo", [this]
    {
        editor.pluginProcessor.flushParameterState();
        editor.pluginProcessor.undoManager.undo();
    });

    redoButton = makeButton (*this, ResourceId::redoIcon, "Redo", [this]
    {
        editor.pluginProcessor.flushParameterState();
        editor.pluginProcessor.undoManager.redo();
    });

    saveButton = makeButton (*this, ResourceId::saveIcon, "Save preset", [this]
    {
        // Saving runs from the message queue after this click has been handled, and only if both
        // the toolbar and the editor's preset manager still exist then.
        post ([] (PluginToolbar& t)
        {
            if (auto* manager = t.editor.presetManager.get())
                manager->saveCurrentPreset();
        });
    });

    saveAsButton = makeButton (*this, ResourceId::saveAsIcon, "Save preset as", [this]
    {
        post ([] (PluginToolbar& t)
        {
            if (auto* manager = t.editor.presetManager.get())
                manager->showSavePresetAsDialog (nullptr);
        });
    });

    syncButton = makeButton (*this, ResourceId::syncIcon, "Sync settings between two plug-in states", [this] { syncStates(); });
    stateAButton = makeButton (*this, ResourceId::stateAIcon, "Switch between two plug-in states", [this] { switchToState (false); });
    stateBButton = makeButton (*this, ResourceId::stateBIcon, "Switch between two plug-in states", [this] { switchToState (true); });
    previousButton = makeButton (*this, ResourceId::previousIcon, "Previous preset", [this] { previousPreset(); });
    nextButton = makeButton (*this, ResourceId::nextIcon, "Next preset", [this] { nextPreset(); });

    deleteButton = makeButton (*this, ResourceId::deleteIcon, "Delete preset", [this]
    {
        post ([] (PluginToolbar& t)
        {
            if (auto* manager = t.editor.presetManager.get())
                manager->showDeleteDialog();
        });
    });

    const auto white = juce::Colours::white;
    inputMutedButton.reset (createSvgButton (ResourceId::inputMutedIcon, white, white, white, white, white));
    inputMutedButton->setTooltip ("Audio input is muted to avoid feedback loop...");
    inputMutedButton->onClick = [this]
    {
        post ([] (PluginToolbar& t)
        {
            // The nearest ancestor of class InputMutedNotificationTarget receives the click; with
            // no such ancestor, the click is dropped.
            if (auto* target = t.findParentComponentOfClass<InputMutedNotificationTarget>())
                target->inputMutedNotificationClicked();
        });
    };
    // The button is added hidden. resized gives it bounds only while it is visible, so showing it
    // needs a new layout pass to place it.
    addChildComponent (*inputMutedButton);

    inputMutedLookAndFeel = std::make_unique<InputMutedButtonLF>();
    // The look-and-feel is owned here, and the destructor clears it from the button before
    // deleting either one.
    inputMutedButton->setLookAndFeel (inputMutedLookAndFeel.get());

    presetCombo = std::make_unique<PluginPresetCombo> (editor);
    presetCombo->setOpaque (true);
    presetCombo->addChangeListener (this);
    addAndMakeVisible (*presetCombo);

    editor.pluginProcessor.undoManager.addChangeListener (this);

    // The first button states arrive with this message.
    presetCombo->sendChangeMessage();
}

PluginToolbar::~PluginToolbar()
{
    // The listeners are removed first, so no queued change message reaches a toolbar that is being
    // destroyed.
    editor.pluginProcessor.undoManager.removeChangeListener (this);
    listenToPresetManager (nullptr);
    inputMutedButton->setLookAndFeel (nullptr);
    presetCombo->removeChangeListener (this);

    // The muted button is freed before the look-and-feel it still points to.
    inputMutedButton.reset();
    inputMutedLookAndFeel.reset();
    saveAsButton.reset();
    saveButton.reset();
    deleteButton.reset();
    nextButton.reset();
    previousButton.reset();
    stateBButton.reset();
    stateAButton.reset();
    syncButton.reset();
    redoButton.reset();
    undoButton.reset();
    menuButton.reset();
    presetCombo.reset();
}

void PluginToolbar::listenToPresetManager (PluginPresetManager* manager)
{
    // A manager that has already been destroyed reads back as null through the weak reference and
    // is skipped.
    if (auto* old = listenedPresetManager.get())
        old->removeChangeListener (this);

    listenedPresetManager = manager;

    if (manager != nullptr)
        manager->addChangeListener (this);
}

void PluginToolbar::post (std::function<void (PluginToolbar&)> fn)
{
    // The safe pointer becomes null if the toolbar is deleted before the message runs; fn is then
    // dropped without being called.
    juce::Component::SafePointer<PluginToolbar> self (this);
    juce::MessageManager::callAsync ([self, fn = std::move (fn)]
    {
        if (auto* t = self.getComponent())
            fn (*t);
    });
}

//==============================================================================
void PluginToolbar::paint (juce::Graphics& g)
{
    g.fillAll (PluginLookAndFeel::getInstance()->barColour);
}

namespace
{
    // Items placed one after another from one end of a stretch of the bar;
    // every gap and width is limited to what remains of the stretch.
    class Run
    {
    public:
        // A negative length counts as zero, so nothing gets any width on an empty stretch.
        Run (int startX, int length, bool fillLeftward, int itemY, int itemHeight)
            : pos (startX), remaining (juce::jmax (length, 0)), leftward (fillLeftward), y (itemY), h (itemHeight)
        {
        }

        void gap (int n) { advance (juce::jmin (remaining, n)); }

        void place (juce::Component& c, int width)
        {
            const int w = juce::jmin (remaining, width);
            // A leftward run puts each item's right edge at the current position, then moves left
            // past it.
            const int x = leftward ? pos - w : pos;
            advance (w);
            c.setBounds (x, y, w, h);
        }

        int position() const noexcept { return pos; }
        int remainingWidth() const noexcept { return remaining; }

    private:
        void advance (int n)
        {
            pos += leftward ? -n : n;
            remaining -= n;
        }

        int pos, remaining;
        bool leftward;
        int y, h;
    };
}

void PluginToolbar::resized()
{
    const int W = getWidth(), H = getHeight();
    const int y = 2;
    const int bh = juce::jmax (H - 4, 0);
    const int areaX = 6;
    const int aw = juce::jmax (W - 12, 0);

    const int comboWidth = 260;
    // The combo box is centred. For example, with W 800 and H 30: bh is 26, aw is 788, and comboX
    // is 6 + (788 - 260) / 2 = 270.
    const int comboX = areaX + (aw - comboWidth) / 2;
    presetCombo->setBounds (comboX, y, comboWidth, bh);

    if (menuButton->getEdgeIndent() != 7)
        menuButton->setEdgeIndent (7);

    const int menuWidth = juce::jmin (30, aw);
    menuButton->setBounds (areaX, y, menuWidth, bh);
    const int L = areaX + menuWidth;

    // Left of the combo box, filled from its right end.
    Run left (comboX, comboX - L, true, y, bh);
    // Continuing the example: the left run starts at 270 with 234 px; after previous, sync, B and
    // A, it ends at 132 with 96 px left.
    left.gap (4);
    left.place (*previousButton, 30);
    left.gap (bh / 2);
    left.place (*syncButton, bh);
    left.gap (bh / 2);
    left.place (*stateBButton, bh);
    left.place (*stateAButton, bh);

    // A group of fixed width centred on what is left there; it may reach left of L.
    const int R = left.remainingWidth();
    // The group is six and a half buttons wide, 169 px in the example. Centred on 96 px from L =
    // 36, it starts at 36 + (96 - 169) / 2 = 0, since integer division truncates toward zero.
    const int G = juce::roundToInt (6.5 * bh);
    Run group (L + (R - G) / 2, G, false, y, bh);
    group.place (*saveButton, bh);
    group.gap (bh * 2 / 3);
    group.place (*saveAsButton, bh);
    group.gap (bh);

    // Undo and redo as a pair centred in the rest of the group.
    const int P = juce::roundToInt (2.5 * bh);
    // The pair spans two and a half buttons, with undo at its left edge and redo at its right. In
    // the example the group has 74 px left at 95, so pairX is 99, undo sits at 99 and redo at 99 +
    // 65 - 26 = 138.
    const int pairX = group.position() + (group.remainingWidth() - P) / 2;
    // The buttons shrink only when the group has run short of room; negative room counts as zero.
    const int buttonWidth = juce::jmin (bh, juce::jmax (group.remainingWidth(), 0));
    undoButton->setBounds (pairX, y, buttonWidth, bh);
    redoButton->setBounds (pairX + P - buttonWidth, y, buttonWidth, bh);

    // Right of the combo box, filled from its left end.
    Run right (comboX + comboWidth, areaX + aw - (comboX + comboWidth), false, y, bh);
    right.gap (4);
    right.place (*nextButton, 30);
    right.gap (bh);
    right.place (*deleteButton, bh);
    right.gap (bh);

    // The muted button is centred in the space left after delete; in the example that is 642 +
    // (152 - 26) / 2 = 705.
    if (inputMutedButton->isVisible())
        inputMutedButton->setBounds (right.position() + (right.remainingWidth() - bh) / 2, y, bh, bh);
}

//==============================================================================
void PluginToolbar::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* manager = listenedPresetManager.get();

    // Messages from any other broadcaster are ignored; the preset manager counts only while it
    // still exists.
    if (source != &editor.pluginProcessor.undoManager
        && source != static_cast<juce::ChangeBroadcaster*> (presetCombo.get())
        && (manager == nullptr || source != static_cast<juce::ChangeBroadcaster*> (manager)))
        return;

    updateButtonStates();
}

void PluginToolbar::updateButtonStates()
{
    auto& processor = editor.pluginProcessor;
    auto& undoManager = processor.undoManager;

    const bool canUndo = undoManager.canUndo();
    const bool canRedo = undoManager.canRedo();
    undoButton->setEnabled (canUndo);
    redoButton->setEnabled (canRedo);

    PluginPresetManager::PresetInfo info;
    bool found = false;
    int lastItemId = 0;

    if (auto* manager = editor.presetManager.get())
    {
        found = manager->findPresetByUid (processor.currentPresetUid, info);
        lastItemId = manager->getLastItemId();
    }

    const bool userPreset = found && info.isUser;
    deleteButton->setEnabled (userPreset);
    // Saving over a preset is offered only for a user preset while the undo manager has something
    // to undo or redo.
    saveButton->setEnabled (userPreset && (canUndo || canRedo));
    // Previous needs an item id of at least 2, and next needs one below the manager's last id.
    // With no manager, or no preset matching the processor's current uid, both are disabled along
    // with delete and save.
    previousButton->setEnabled (found && info.itemId >= 2);
    nextButton->setEnabled (found && info.itemId < lastItemId);

    // Set without notification, so updating the toggles does not act as a click and call
    // switchToState.
    stateAButton->setToggleState (! processor.isStateB, juce::dontSendNotification);
    stateBButton->setToggleState (processor.isStateB, juce::dontSendNotification);
    // Sync is offered only while the two stored states differ; attribute order is ignored in the
    // comparison.
    syncButton->setEnabled (! processor.stateA.isEquivalentTo (&processor.stateB, true));
}

//==============================================================================
void PluginToolbar::switchToState (bool toB)
{
    // The toggles mirror the processor's isStateB as of the last updateButtonStates.
    auto& button = toB ? *stateBButton : *stateAButton;

    // Clicking the state that is already active adds nothing to the history.
    if (button.getToggleState())
        return;

    editor.pluginProcessor.switchABStates (toB);
}

void PluginToolbar::syncStates()
{
    editor.pluginProcessor.copyABStates();
}

void PluginToolbar::previousPreset()
{
    auto* manager = editor.presetManager.get();
    PluginPresetManager::PresetInfo info;

    // Steps one item id down. Nothing happens without a manager, when the current preset is not
    // found, or on an item id below 2.
    if (manager != nullptr && manager->findPresetByUid (editor.pluginProcessor.currentPresetUid, info)
        && info.itemId >= 2)
        manager->selectPreset (info.itemId - 1);
}

void PluginToolbar::nextPreset()
{
    auto* manager = editor.presetManager.get();
    PluginPresetManager::PresetInfo info;

    // Steps one item id up. Nothing happens without a manager, when the current preset is not
    // found, or on the manager's last item id.
    if (manager != nullptr && manager->findPresetByUid (editor.pluginProcessor.currentPresetUid, info)
        && info.itemId < manager->getLastItemId())
        manager->selectPreset (info.itemId + 1);
}

} // namespace cmn
