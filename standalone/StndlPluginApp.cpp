/*
 * Runs the application's life. The constructor installs the signal handlers and the settings
 * storage; initialise settles the one-copy role and either turns this start away or opens the main
 * window and the quit-signal router. shutdown tears them down and writes the settings while the
 * lock is still held. A later start reaches anotherInstanceStarted through the channel and raises
 * the window, and a quit request, from the system or a signal, saves the plug-in state and closes
 * modal dialogs before quitting.
 */
#include "standalone/StndlPluginApp.h"

#include "framework/PluginProcessor.h"
#include "gpu/GlDriverKeeper.h"
#include "ui/PluginLookAndFeel.h"

#include <iostream>

namespace cmn
{

StndlPluginApp::StndlPluginApp()
{
    // Before anything else runs, so a SIGTERM during start-up is not fatal.
    QuitSignalRouter::installHandlers();
    appProperties.setStorageParameters (PluginProcessor::makeSettingsFileOptions ("_app", ".cfg"));
}

StndlPluginApp::~StndlPluginApp()
{
    // Released in the same order as in shutdown, router first, before the remaining members are
    // destroyed.
    quitSignals = nullptr;
    mainWindow = nullptr;
}

const juce::String StndlPluginApp::getApplicationName()    { return "Halvern"; }
const juce::String StndlPluginApp::getApplicationVersion() { return "1.0.1"; }
// JUCE's own one-copy lock is machine-wide on Linux and never reaches the
// running copy; initialise takes the per-user one instead.
bool StndlPluginApp::moreThanOneInstanceAllowed()          { return true; }

StndlPluginFrameWnd* StndlPluginApp::createWindow()
{
    // The settings file is first read here, which initialise reaches only after taking the lock.
    auto* settings = appProperties.getUserSettings();

    // An unreadable file is only reported on stderr; the window still gets these settings.
    if (! settings->isValidFile())
        std::cerr << "Halvern: ignored the settings file " << settings->getFile().getFullPathName()
                  << ", which cannot be read as settings; starting with the default settings and the input muted"
                     " (the file is replaced when Halvern quits)." << std::endl;

    const PluginLookAndFeel lookAndFeel;
    return new StndlPluginFrameWnd (getApplicationName(), lookAndFeel.backgroundColour, settings);
}

void StndlPluginApp::initialise (const juce::String& commandLine)
{
    // Before anything touches the settings file.
    singleInstance = std::make_unique<SingleInstance> (getApplicationName(), [] (const juce::String& otherCommandLine)
    {
        // The handler looks the application up when it runs instead of capturing this.
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->anotherInstanceStarted (otherCommandLine);
    });

    switch (singleInstance->getRole())
    {
        case SingleInstance::Role::anotherCopy:
            std::cerr << getApplicationName() << " is already running." << std::endl;

            // Blocks for at most notifyTimeoutMs, 2000 ms, waiting for the running copy's answer.
            if (! singleInstance->notifyRunningCopy (commandLine))
                std::cerr << getApplicationName() << ": the running copy did not answer." << std::endl;

            // Exits with 1 whether or not the running copy answered; initialiseRan stays false, so
            // shutdown writes nothing.
            setApplicationReturnValue (1);
            quit();
            return;

        case SingleInstance::Role::unguarded:
            std::cerr << getApplicationName() << ": starting without the one-copy lock ("
                      << singleInstance->getProblem() << ")." << std::endl;
            break;

        case SingleInstance::Role::onlyCopy:
            if (singleInstance->getProblem().isNotEmpty())
                std::cerr << getApplicationName() << ": later starts cannot reach this copy ("
                          << singleInstance->getProblem() << ")." << std::endl;
            break;
    }

    // Marks that this copy owns the settings, so shutdown goes on to save them.
    initialiseRan = true;
    mainWindow.reset (createWindow());
    mainWindow->setVisible (true);

    quitSignals = std::make_unique<QuitSignalRouter> ([]
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });
}

void StndlPluginApp::shutdown()
{
    // A second copy is turned away in initialise: it must not open, let
    // alone rewrite, the running copy's settings file.
    if (! initialiseRan)
        return;

    // The channel stops first, so no later-start handler can reach a window being destroyed.
    singleInstance->stopListening();
    quitSignals = nullptr;
    mainWindow = nullptr;
    // Written while the lock is still held, since singleInstance is destroyed last.
    appProperties.saveIfNeeded();
    cmn::keepGlDriverLoadedForLeakCheck(); // JUCE closes the display after this
}

void StndlPluginApp::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow == nullptr)
        return;

    auto* content = mainWindow->getContentComponent();

    // Walks up from the content to the first component on the desktop and raises the native window
    // that belongs to it; only that first desktop ancestor is tried.
    for (auto* c = content; c != nullptr; c = c->getParentComponent())
    {
        if (! c->isOnDesktop())
            continue;

        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        {
            auto* peer = juce::ComponentPeer::getPeer (i);

            if (&peer->getComponent() == c)
            {
                // The true argument also asks for keyboard focus.
                peer->toFront (true);
                return;
            }
        }

        return;
    }
}

void StndlPluginApp::systemRequestedQuit()
{
    // Saves the plug-in state on every call, including each retry below.
    if (mainWindow != nullptr)
        if (auto* holder = mainWindow->getPluginHolder())
            holder->savePluginState();

    auto& modal = *juce::ModalComponentManager::getInstance();
    const auto numModal = modal.getNumModalComponents();

    if (numModal > 0)
    {
        // Index 0 is the most recent; dismiss the oldest first.
        juce::Array<juce::Component::SafePointer<juce::Component>> toDismiss;

        // Counting down from the last index gathers the oldest first; a SafePointer turns null if
        // closing another dialog has already deleted its component.
        for (int i = numModal; --i >= 0;)
            toDismiss.add (modal.getModalComponent (i));

        for (auto& c : toDismiss)
            if (auto* comp = c.getComponent())
                comp->exitModalState (0);

        // Quitting waits until no modal component is left: this retries every 100 ms, saving the
        // state again each time.
        juce::Timer::callAfterDelay (100, []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
        return;
    }

    juce::JUCEApplicationBase::quit();
}

} // namespace cmn
