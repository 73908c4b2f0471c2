/*
 * Implements the base editor's layout, main menu, control-panel placement and preset drops. The
 * constructor creates the renderer manager, tooltip window, menu items, side panel, toolbar,
 * status bar and preset manager; the derived editor adds the central and control panels
 * afterwards. resized stacks the toolbar, central area and status bar, then places the control
 * panel from the fractional centre kept in the processor. The editor is the main menu list's
 * model: choosing a row hides the panel and runs the item's action on a later message-loop pass.
 * The destructor stores state and tears members down in an order that lets dependents go before
 * what they use.
 */
#include "ui/editor/PluginEditor.h"

#include "ui/PluginLookAndFeel.h"
#include "ui/common/ExternalLauncher.h"
#include "ui/dialogs/PluginAboutBox.h"
#include "ui/editor/StandaloneHost.h"
#include "ui/menu/MainMenu.h"
#include "ui/panels/PluginPanel.h"
#include "ui/panels/PluginSidePanel.h"
#include "ui/presets/PluginPresetManager.h"
#include "ui/statusbar/PluginStatusBar.h"
#include "ui/toolbar/PluginToolbar.h"
#include "ui/update/UpdateCheck.h"
#include "ui/update/VersionCheckDialogs.h"

namespace cmn
{
PluginEditor::PluginEditor (PluginProcessor& processor)
    : juce::AudioProcessorEditor (processor), pluginProcessor (processor)
{
    // Created first because the status bar is given this manager's pointer below.
    renderManager = std::make_unique<juce::Render3DManager> (*this);

    pluginProcessor.prepareAnalysers (false);

    PluginLookAndFeel::getInstance()->makeDefault();

    // No parent component; tooltips appear after a 700 ms hover.
    tooltipWindow = std::make_unique<juce::TooltipWindow> (nullptr, 700);
    tooltipWindow->setLookAndFeel (&getLookAndFeel());

    buildMainMenuItems();
    buildSidePanel();

    toolbar = std::make_unique<PluginToolbar> (*this);
    addAndMakeVisible (*toolbar);

    statusBar = std::make_unique<PluginStatusBar> (pluginProcessor, renderManager.get(), this);
    addAndMakeVisible (*statusBar);

    // The manager scans the preset folder and fills the toolbar's combo box;
    // the toolbar follows its preset changes.
    presetManager = std::make_unique<PluginPresetManager> (pluginProcessor, toolbar->presetCombo.get());
    // The toolbar is created before the preset manager because the manager needs its combo box.
    toolbar->listenToPresetManager (presetManager.get());
}

PluginEditor::~PluginEditor()
{
    // Dialogs shown over the editor are closed before any member they use is destroyed.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();

    // The current parameters are written into whichever of the A/B states is active, so that slot
    // survives the editor's close.
    pluginProcessor.storeParamsToXml (pluginProcessor.isStateB ? pluginProcessor.stateB : pluginProcessor.stateA);

    // The tooltip window is detached from the look-and-feel before it is deleted, and the editor
    // detaches itself afterwards.
    tooltipWindow->setLookAndFeel (nullptr);
    tooltipWindow.reset();
    setLookAndFeel (nullptr);

    pluginProcessor.releaseAnalysers();

    versionChecker.reset();

    // The status bar goes before renderManager because it holds its pointer, and the toolbar goes
    // before presetManager because it listens to it. mainMenuContent is cleared before the side
    // panel that owns it is deleted, so getMainMenuList returns null from then on.
    statusBar.reset();
    controlPanel.reset();
    centralPanel.reset();
    mainMenuItems.clear();
    toolbar.reset();
    mainMenuContent = nullptr;
    sidePanel.reset();
    presetManager.reset();
    renderManager.reset();
}

//==============================================================================
void PluginEditor::buildMainMenuItems()
{
    // The list is rebuilt from empty, so calling this again does not duplicate items.
    mainMenuItems.clear();

    // Each action runs from a posted call after the click, so the side panel
    // has begun to close; the editor may be gone by then.
    auto posted = [this] (void (PluginEditor::*member)())
    {
        juce::Component::SafePointer<PluginEditor> self (this);
        return [self, member]
        {
            // This adds one more message-loop hop on top of the one selectedRowsChanged already
            // posts. The SafePointer skips the member call if the editor has been deleted by then.
            juce::MessageManager::callAsync ([self, member]
            {
                if (self != nullptr)
                    (self.getComponent()->*member)();
            });
        };
    };

    const bool standalone = juce::JUCEApplicationBase::isStandaloneApp();

    // Audio settings and Quit appear only in a standalone app, as the first and last rows
    // respectively.
    if (standalone)
        mainMenuItems.push_back ({ "Audio/MIDI Settings...", posted (&PluginEditor::showAudioSettings) });

    mainMenuItems.push_back ({ "Reset to defaults", [this] { resetToDefaults(); } });
    mainMenuItems.push_back ({ "Open preset folder...", [this] { openPresetFolder(); } });
    mainMenuItems.push_back ({ "Check for latest update...", [this] { checkForUpdates(); } });
    mainMenuItems.push_back ({ "About...", [this] { showAbout(); } });

    if (standalone)
        mainMenuItems.push_back ({ "Quit", [this] { quit(); } });
}

void PluginEditor::buildSidePanel()
{
    auto* lf = PluginLookAndFeel::getInstance();

    // The side panel is 250 pixels wide, with its shadow turned off; it closes on an outside click
    // and slides in and out.
    sidePanel = std::make_unique<PluginSidePanel> ("Panel", 250, true, nullptr, true);
    sidePanel->shadowWidth = 0;
    sidePanel->setDismissOnClickOutside (true);
    sidePanel->animate = true;

    auto* header = new MainMenuHeader (*this);
    // The panel's title bar height is taken from the header's own height, set before the header is
    // handed over and owned.
    sidePanel->titleBarHeight = header->getHeight();
    sidePanel->setTitleBarComponent (header, true, true);

    menuFont = lf->regularFont;
    menuFont.setHeight (menuFont.getHeight() * 1.1f);

    auto* content = new MainMenuContent (*this);
    content->list = std::make_unique<MainMenuContent::MainMenuList> (*content);
    auto& list = *content->list;
    list.setWantsKeyboardFocus (false);
    list.setModel (this);
    // Rows are 2.5 times the menu font's height, which is itself 1.1 times the regular font's
    // height.
    list.setRowHeight (juce::roundToInt (menuFont.getHeight() * 2.5f));
    content->addAndMakeVisible (list);
    content->footer = std::make_unique<MainMenuContent::MainMenuFooter> (*this);
    content->addAndMakeVisible (*content->footer);
    content->setSize (250, 60);
    sidePanel->setContent (content, true);
    // This keeps a raw pointer; the side panel owns the content.
    mainMenuContent = content;

    addAndMakeVisible (*sidePanel);

    sidePanel->onPanelMove = [this] { resized(); };
    // On show, the layout is redone at once and accessibility focus moves to the panel. On hide,
    // the layout is redone 250 ms later, through a SafePointer, so a deleted editor is skipped.
    sidePanel->onPanelShowHide = [this] (bool shown)
    {
        if (shown)
        {
            resized();

            if (auto* handler = sidePanel->getAccessibilityHandler())
                handler->grabFocus();

            return;
        }

        juce::Component::SafePointer<PluginEditor> self (this);
        juce::Timer::callAfterDelay (250, [self]
        {
            if (self != nullptr)
                self->resized();
        });
    };
}

juce::ListBox* PluginEditor::getMainMenuList() const noexcept
{
    // Returns null before buildSidePanel has run and after the destructor has cleared the pointer.
    return mainMenuContent != nullptr ? mainMenuContent->list.get() : nullptr;
}

void PluginEditor::showAudioSettings()
{
    // Does nothing unless an ancestor implements StandaloneHost.
    if (auto* host = findParentComponentOfClass<StandaloneHost>())
        host->showAudioSettingsDialog (*this);
}

void PluginEditor::resetToDefaults()
{
    // The built-in default preset is item 1; unsaved changes are asked about first.
    if (presetManager != nullptr)
        presetManager->selectPreset (1);
}

void PluginEditor::openPresetFolder()
{
    if (presetManager == nullptr)
        return;

    // The folder is created if needed, and it is opened only if it then exists as a directory.
    presetManager->ensurePresetFolderExists();
    const auto& folder = presetManager->getPresetFolder();

    if (folder.isDirectory())
        openFolderExternally (folder);
}

void PluginEditor::checkForUpdates()
{
    checkForLatestUpdate (*this);
}

void PluginEditor::showAbout()
{
    PluginAboutBox::show (*this);
}

void PluginEditor::quit()
{
    // The standalone window knows the product's application class; ui/ does not.
    if (auto* host = findParentComponentOfClass<StandaloneHost>())
        host->requestApplicationQuit();
}

void PluginEditor::latestVersionChecked (PluginLatestVersionChecker* checker)
{
    showVersionCheckResult (this, checker);
}

//==============================================================================
void PluginEditor::paint (juce::Graphics& g)
{
    auto* lf = PluginLookAndFeel::getInstance();
    g.fillAll (lf->backgroundColour);
    g.setColour (lf->barColour);
    g.fillRect (0, 0, getWidth(), juce::jmin (getHeight(), 30));
}

void PluginEditor::resized()
{
    const int W = getWidth(), H = getHeight();

    // The size is stored only after the derived constructor sets initialised, so the sizing done
    // during construction does not overwrite the saved size.
    if (initialised)
    {
        pluginProcessor.editorWidth = W;
        pluginProcessor.editorHeight = H;
    }

    // The toolbar and status bar are each 30 pixels, or less in a short window: at H 40 the
    // toolbar takes 30 pixels and the status bar 10, leaving the central area 0 pixels high.
    const int t = juce::jmin (H, 30);

    if (toolbar != nullptr)
        toolbar->setBounds (0, 0, W, t);

    auto area = juce::Rectangle<int> (0, t, W, H - t);
    const int s = juce::jmin (area.getHeight(), 30);

    if (statusBar != nullptr)
        statusBar->setBounds (0, t + area.getHeight() - s, W, s);

    area.removeFromBottom (s);

    layoutCentralPanel (area);
    // Called after the central panel is placed, because the control panel's position is worked out
    // from its bounds.
    updateControlPanelPosition();
}

//==============================================================================
int PluginEditor::getLogoResourceId()
{
    return pluginProcessor.getLogoResourceId();
}

juce::Point<int> PluginEditor::getDefaultSize()
{
    return { 640, 480 };
}

void PluginEditor::getSizeLimits (int& minWidth, int& minHeight, int& maxWidth, int& maxHeight)
{
    maxWidth = 10000;
    maxHeight = 10000;

    // The minimum width leaves 120 pixels beside the control panel; without a control panel, the
    // minimum is 1024 by 600. The maximum is 10000 in both directions in either case.
    if (controlPanel != nullptr)
    {
        minWidth = controlPanel->getWidth() + 120;
        minHeight = 600;
    }
    else
    {
        minWidth = 1024;
        minHeight = 600;
    }
}

PluginPanel* PluginEditor::createCentralPanel()
{
    auto* panel = new PluginPanel (*this);
    panel->setOpaque (true);
    panel->setSize (250, 250);
    return panel;
}

std::vector<PluginEditor::MainMenuItem>& PluginEditor::getMainMenuItems()
{
    return mainMenuItems;
}

void PluginEditor::layoutCentralPanel (const juce::Rectangle<int>& area)
{
    if (centralPanel != nullptr)
        centralPanel->setBounds (area);
}

void PluginEditor::updateControlPanelPosition()
{
    if (controlPanel == nullptr)
        return;

    // The stored centre is a fraction of the area. In an area at x 0 and y 30, 800 by 540, a
    // centre of 0.5 by 0.5 and a 200 by 100 panel give x = 400 - 100 = 300 and y = 30 + 270 - 50 =
    // 250.
    const auto area = centralPanel != nullptr ? centralPanel->getBounds() : juce::Rectangle<int> (0, 0, getWidth(), getHeight());
    const int cx = juce::roundToInt (pluginProcessor.controlPanelX * (float) area.getWidth());
    const int cy = juce::roundToInt (pluginProcessor.controlPanelY * (float) area.getHeight());
    const int w = controlPanel->getWidth(), h = controlPanel->getHeight();

    // Left/top clamp first: a panel larger than the area ends flush with its
    // right/bottom edge and sticks out on the left/top.
    int x = area.getX() + cx - w / 2;
    // A 900-pixel-wide panel in the 800-pixel area starts at -50, is raised to 0, then lowered to
    // 800 - 900 = -100.
    x = juce::jmax (x, area.getX());
    x = juce::jmin (x, area.getRight() - w);

    int y = area.getY() + cy - h / 2;
    y = juce::jmax (y, area.getY());
    y = juce::jmin (y, area.getBottom() - h);

    controlPanel->setBounds (x, y, w, h);
}

void PluginEditor::moveControlPanel (juce::Point<int> screenPosition)
{
    juce::Component* reference = centralPanel != nullptr ? static_cast<juce::Component*> (centralPanel.get()) : this;

    // An empty area has no relative point: nothing is stored.
    if (reference->getWidth() <= 0 || reference->getHeight() <= 0)
        return;

    // The screen point becomes a fraction of the reference's size, clamped to 0..1. At local x 200
    // in an 800-pixel-wide panel, the fraction is 0.25, and a drop outside the panel clamps to an
    // edge.
    const auto local = reference->getLocalPoint (nullptr, screenPosition.toFloat());
    pluginProcessor.controlPanelX = juce::jlimit (0.0f, 1.0f, local.x / (float) reference->getWidth());
    pluginProcessor.controlPanelY = juce::jlimit (0.0f, 1.0f, local.y / (float) reference->getHeight());
    updateControlPanelPosition();
}

//==============================================================================
int PluginEditor::getNumRows()
{
    return (int) getMainMenuItems().size();
}

void PluginEditor::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    auto* lf = PluginLookAndFeel::getInstance();

    // The highlight is filled before the row check, so a selected row outside the items still
    // shows it.
    if (selected)
    {
        g.setColour (lf->menuHighlightColour);
        g.fillRect (0, 0, width, height);
    }

    const auto& items = getMainMenuItems();

    if (row < 0 || row >= (int) items.size())
        return;

    g.setFont (menuFont);
    g.setColour (lf->textColour);
    // Text is inset 12 pixels on each side, and the inner width is never negative.
    g.drawText (items[(size_t) row].text, juce::Rectangle<int> (12, 0, juce::jmax (width - 24, 0), height),
                juce::Justification::centredLeft, true);
}

void PluginEditor::selectedRowsChanged (int lastRowSelected)
{
    // The panel is hidden and the row is deselected, so the same row can be chosen again.
    // Deselecting reports -1 back here, and that call returns at the range check.
    if (sidePanel != nullptr)
        sidePanel->showOrHide (false);

    if (auto* list = getMainMenuList())
        list->deselectAllRows();

    if (lastRowSelected < 0 || lastRowSelected >= (int) getMainMenuItems().size())
        return;

    juce::Component::SafePointer<PluginEditor> self (this);
    juce::MessageManager::callAsync ([self, lastRowSelected]
    {
        if (self == nullptr)
            return;

        auto& items = self->getMainMenuItems();

        // The row is checked again when the action runs, because the items may have changed since
        // the click, and an empty action is skipped.
        if (lastRowSelected < (int) items.size() && items[(size_t) lastRowSelected].action)
            items[(size_t) lastRowSelected].action();
    });
}

juce::MouseCursor PluginEditor::getMouseCursorForRow (int)
{
    return juce::MouseCursor::PointingHandCursor;
}

//==============================================================================
bool PluginEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Drags are accepted only while a preset manager exists and the files include preset files.
    return presetManager != nullptr && PluginPresetManager::containsPresetFiles (pluginProcessor, files);
}

void PluginEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    // The drop position is passed on in editor coordinates.
    if (presetManager != nullptr)
        presetManager->importPresetFiles (files, x, y);
}
} // namespace cmn
