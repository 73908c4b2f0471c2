#pragma once

#include "standalone/QuitSignals.h"
#include "standalone/SingleInstance.h"
#include "standalone/StndlPluginFrameWnd.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{

/*  The application object: one running copy, the settings file, the main window,
    the quit sequence. Message thread only.
*/
class StndlPluginApp : public juce::JUCEApplication
{
public:
    StndlPluginApp();
    ~StndlPluginApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    virtual StndlPluginFrameWnd* createWindow();

    juce::ApplicationProperties& getAppProperties() noexcept { return appProperties; }
    StndlPluginFrameWnd* getMainWindow() const noexcept { return mainWindow.get(); }

private:
    // First, so it goes last: the lock is held until the settings are written.
    std::unique_ptr<SingleInstance> singleInstance;
    juce::ApplicationProperties appProperties;
    std::unique_ptr<StndlPluginFrameWnd> mainWindow;
    std::unique_ptr<QuitSignalRouter> quitSignals;
    bool initialiseRan = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StndlPluginApp)
};

} // namespace cmn
