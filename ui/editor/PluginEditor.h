#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "framework/PluginProcessor.h"
#include "gpu/Render3DManager.h"
#include "ui/presets/PluginPresetCombo.h"
#include "ui/presets/PluginPresetManager.h"
#include "ui/update/PluginLatestVersionChecker.h"

#include <functional>
#include <memory>
#include <vector>

namespace cmn
{
class PluginPanel;
class PluginControlPanel;
class PluginSidePanel;
class PluginStatusBar;
class PluginToolbar;

/*  The editor base the product's editor derives from: a 30-pixel toolbar on
    top, a 30-pixel status bar at the bottom, a central panel between them with
    a movable control panel, and a slide-in side panel with the main menu. It
    owns the window's OpenGL renderer manager, keeps the window size and the
    control panel's centre in the processor (so both survive in the saved state)
    and accepts dropped preset files.

    The derived editor's constructor completes it: first size, size from the
    processor (or getDefaultSize), centralPanel = createCentralPanel() and
    controlPanel = createControlPanel() (each createControls'd and added), size
    limits, versionChecker, and last `initialised = true`.

    Threads: message thread only. The OpenGL thread paints its components
    through the attached context with the message manager locked, and never
    calls into this class.
*/
class PluginEditor : public juce::AudioProcessorEditor,
                     public juce::ListBoxModel,
                     public PluginLatestVersionChecker::Listener,
                     public juce::FileDragAndDropTarget
{
public:
    struct MainMenuItem
    {
        juce::String text;
        std::function<void()> action;
    };

    class MainMenuHeader;
    class MainMenuContent;

    explicit PluginEditor (PluginProcessor& processor);
    ~PluginEditor() override;

    //==========================================================================
    void parentHierarchyChanged() override {}
    void paint (juce::Graphics&) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::MouseCursor getMouseCursorForRow (int row) override;

    void latestVersionChecked (PluginLatestVersionChecker* checker) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    virtual int getLogoResourceId();
    virtual juce::Point<int> getDefaultSize();
    virtual void getSizeLimits (int& minWidth, int& minHeight, int& maxWidth, int& maxHeight);
    virtual PluginPanel* createCentralPanel();
    virtual PluginControlPanel* createControlPanel() = 0;
    virtual std::vector<MainMenuItem>& getMainMenuItems();
    virtual void layoutCentralPanel (const juce::Rectangle<int>& area);
    virtual void updateControlPanelPosition();
    virtual void moveControlPanel (juce::Point<int> screenPosition);

    // The list of the main menu.
    juce::ListBox* getMainMenuList() const noexcept;

    // The actions of the main menu.
    void showAudioSettings();
    void resetToDefaults();
    void openPresetFolder();
    void checkForUpdates();
    void showAbout();
    void quit();

    //==========================================================================
    std::unique_ptr<juce::Render3DManager> renderManager;
    PluginProcessor& pluginProcessor;
    std::unique_ptr<PluginPresetManager> presetManager;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<PluginSidePanel> sidePanel;
    std::unique_ptr<PluginToolbar> toolbar;
    juce::Font menuFont;
    std::vector<MainMenuItem> mainMenuItems;
    bool initialised = false;
    std::unique_ptr<PluginPanel> centralPanel;
    std::unique_ptr<PluginControlPanel> controlPanel;
    std::unique_ptr<PluginStatusBar> statusBar;
    std::unique_ptr<PluginLatestVersionChecker> versionChecker;

private:
    void buildMainMenuItems();
    void buildSidePanel();

    MainMenuContent* mainMenuContent = nullptr; // owned by the side panel

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
} // namespace cmn
