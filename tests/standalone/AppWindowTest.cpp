// The application object and its windows in-process, with a small product of
// our own. Each case runs in its own process (a quit stops the message loop
// for good), on the test X display, away from any JACK server.

#include "framework/PluginProcessor.h"
#include "standalone/StndlPluginApp.h"
#include "standalone/StndlPluginClientWnd.h"
#include "standalone/StndlPluginFrameWnd.h"
#include "tests/common/ForeignApplication.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace
{
class SizedEditor : public juce::AudioProcessorEditor
{
public:
    explicit SizedEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p)
    {
        setResizable (true, false);
        setResizeLimits (300, 200, 1000, 800);
        setSize (500, 300);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkslategrey); }
};

class WindowTestProduct : public cmn::PluginProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override { return new SizedEditor (*this); }
    void prepareProcessing (double, int) override {}
    void releaseProcessing() override {}
    void processAudio (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    int getLogoResourceId() override { return 6; }
    juce::String getPresetFileExtension() override { return ".test_preset"; }
    void installFactoryPresets (const juce::File&) override {}
};

struct IsolatedEnvironment
{
    IsolatedEnvironment()
    {
        char pattern[] = "/tmp/halvern-app-XXXXXX";
        dir = juce::File (juce::String (mkdtemp (pattern)));
        setenv ("XDG_CONFIG_HOME", dir.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_RUNTIME_DIR", dir.getFullPathName().toRawUTF8(), 1);   // the one-copy lock
        setenv ("JACK_DEFAULT_SERVER", ("halvern-none-" + juce::String (getpid())).toRawUTF8(), 1);
        setenv ("JACK_NO_START_SERVER", "1", 1);
    }

    ~IsolatedEnvironment() { dir.deleteRecursively(); }

    juce::File settingsFile() const { return dir.getChildFile ("Brisvane/Halvern_app.cfg"); }

    juce::File dir;
};

void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

bool stopSent() { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }

// The order in which desktop dialogs leave the modal state. The modal
// callbacks cannot tell it (JUCE runs them newest first, whatever the order),
// but each dismissal brings the dialogs still modal to the front, so a dialog
// that has left is noted there; note() once more after the last one.
struct DismissalOrder : juce::ComponentListener
{
    explicit DismissalOrder (std::vector<std::pair<juce::Component*, juce::String>> d) : dialogs (std::move (d))
    {
        for (auto& [c, name] : dialogs)
            c->addComponentListener (this);
    }

    ~DismissalOrder() override
    {
        for (auto& [c, name] : dialogs)
            c->removeComponentListener (this);
    }

    void note()
    {
        for (auto& [c, name] : dialogs)
            if (! c->isCurrentlyModal (false))
                left.addIfNotAlreadyThere (name);
    }

    void componentBroughtToFront (juce::Component&) override { note(); }

    std::vector<std::pair<juce::Component*, juce::String>> dialogs;
    juce::StringArray left;
};

juce::StringPairArray readFile (const juce::File& f)
{
    juce::PropertiesFile::Options o;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile props (f, o);
    return props.getAllProperties();
}

const char* const allKeys[] = { "audioSetup", "shouldMuteInput", "filterState", "posX", "posY" };

// Outside an application JUCE leaves Xlib's fatal error handler in place, and
// it names window-manager atoms it only looks up: on a bare Xvfb that is an
// X error. Create them first, on a connection that stays open (Xvfb forgets
// its atoms when its last client leaves).
void createWindowManagerAtoms()
{
    static ::Display* keeper = XOpenDisplay (nullptr);
    if (keeper == nullptr)
        return;

    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                              "_NET_WM_ICON", "_NET_WM_NAME", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW" })
        XInternAtom (keeper, name, False);

    XSync (keeper, False);
}

class AppWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "needs an X display (tools/dev test starts one)";
        createWindowManagerAtoms();
    }

    IsolatedEnvironment env;
};
} // namespace

std::unique_ptr<juce::AudioProcessor> cmn::createStandaloneProcessor()
{
    return std::make_unique<WindowTestProduct>();
}

TEST_F (AppWindow, ClientTakesTheEditorSizeAndTheWindowItsLimits)
{
    juce::PropertySet settings;
    settings.setValue ("posX", 50);
    settings.setValue ("posY", 60);

    auto wnd = std::make_unique<cmn::StndlPluginFrameWnd> ("Halvern", juce::Colours::black, &settings);
    auto* client = dynamic_cast<cmn::StndlPluginClientWnd*> (wnd->getContentComponent());
    ASSERT_NE (client, nullptr);
    auto* editor = client->getEditor();
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (client->getWidth(), 500);
    EXPECT_EQ (client->getHeight(), 300);
    EXPECT_TRUE (wnd->isResizable());
    EXPECT_EQ (wnd->getX(), 50);
    EXPECT_EQ (wnd->getY(), 60);
    EXPECT_FALSE (wnd->isOnDesktop()) << "goes on the desktop from the message loop";

    const auto border = wnd->getContentComponentBorder();
    auto* limits = wnd->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 300 + border.getLeftAndRight());
    EXPECT_EQ (limits->getMinimumHeight(), 200 + border.getTopAndBottom());
    EXPECT_EQ (limits->getMaximumWidth(), 1000 + border.getLeftAndRight());
    EXPECT_EQ (limits->getMaximumHeight(), 800 + border.getTopAndBottom());

    wnd->setVisible (true);
    pump (200);
    EXPECT_TRUE (wnd->isOnDesktop());

    // The editor resizing itself drags the client and the window along...
    editor->setSize (640, 420);
    EXPECT_EQ (client->getWidth(), 640);
    EXPECT_EQ (client->getHeight(), 420);
    EXPECT_EQ (wnd->getWidth(), 640 + border.getLeftAndRight());

    // ...and resizing the client goes through the editor's limits.
    client->setSize (2000, 100);
    EXPECT_EQ (editor->getWidth(), 1000);
    EXPECT_EQ (editor->getHeight(), 200);

    // Resizing the main window goes through the client to the editor's limits,
    // and the window follows the editor back.
    wnd->setSize (50 + border.getLeftAndRight(), 5000 + border.getTopAndBottom());
    EXPECT_EQ (editor->getWidth(), 300);
    EXPECT_EQ (editor->getHeight(), 800);
    EXPECT_EQ (client->getWidth(), 300);
    EXPECT_EQ (wnd->getWidth(), 300 + border.getLeftAndRight());
    EXPECT_EQ (wnd->getHeight(), 800 + border.getTopAndBottom());

    wnd = nullptr;
    for (const auto* key : { "posX", "posY", "audioSetup", "shouldMuteInput" })
        EXPECT_TRUE (settings.containsKey (key)) << key;
    EXPECT_EQ (settings.getIntValue ("posX"), 50);
    EXPECT_EQ (settings.getIntValue ("posY"), 60);
}

TEST_F (AppWindow, UnsetPositionCentresTheWindowOnTheMainDisplay)
{
    juce::PropertySet settings;
    auto wnd = std::make_unique<cmn::StndlPluginFrameWnd> ("Halvern", juce::Colours::black, &settings);
    const auto user = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_EQ (wnd->getX(), user.getX() + user.getWidth() / 2 - wnd->getWidth() / 2);
    EXPECT_EQ (wnd->getY(), user.getY() + user.getHeight() / 2 - wnd->getHeight() / 2);
}

TEST_F (AppWindow, QuitWithOpenDialogsDismissesThemAndRetriesAfter100ms)
{
    cmn::StndlPluginApp app;
    app.initialise ({});
    pump (100);

    juce::StringArray dismissed;
    bool stoppedBeforeADialogWent = false;
    const auto onDismiss = [&] (const char* name)
    {
        return juce::ModalCallbackFunction::create ([&, name] (int)
        {
            dismissed.add (name);
            stoppedBeforeADialogWent = stoppedBeforeADialogWent || stopSent();
        });
    };
    juce::Component first, second;
    for (auto* dialog : { &first, &second })
    {
        dialog->setSize (200, 100);
        dialog->addToDesktop (0);
        dialog->setVisible (true);
    }
    first.enterModalState (false, onDismiss ("first"));
    second.enterModalState (false, onDismiss ("second"));
    DismissalOrder order ({ { &first, "first" }, { &second, "second" } });

    auto* settings = app.getAppProperties().getUserSettings();
    const auto quitAt = juce::Time::getMillisecondCounterHiRes();
    app.systemRequestedQuit();
    order.note();
    EXPECT_EQ (order.left.joinIntoString (","), "first,second") << "oldest first";

    EXPECT_TRUE (settings->containsKey ("filterState"));
    EXPECT_FALSE (first.isCurrentlyModal (false));
    EXPECT_FALSE (second.isCurrentlyModal (false));
    EXPECT_FALSE (stopSent()) << "the quit waits for the dialogs to go";

    // JUCE's timer thread may fire a timer up to one of its cycles early, and a loaded
    // machine may run it late: the retry is checked to wait, not to be punctual.
    settings->removeValue ("filterState");
    for (int i = 0; i < 10000 && ! stopSent(); ++i)
        pump (1);
    const auto retriedAfterMs = juce::Time::getMillisecondCounterHiRes() - quitAt;
    ASSERT_TRUE (stopSent()) << "the quit is retried";
    EXPECT_GE (retriedAfterMs, 50.0) << "retried about 100 ms later, not at once";
    EXPECT_TRUE (settings->containsKey ("filterState")) << "stored again on the retry";

    EXPECT_EQ (dismissed.size(), 2);
    EXPECT_FALSE (stoppedBeforeADialogWent);

    app.shutdown();
    const auto stored = readFile (env.settingsFile());
    for (const auto* key : allKeys)
        EXPECT_TRUE (stored.containsKey (key)) << key;
}

TEST_F (AppWindow, QuitWithoutDialogsStopsAtOnceAndShutdownWritesTheFile)
{
    cmn::StndlPluginApp app;
    app.initialise ({});
    pump (100);

    app.systemRequestedQuit();
    EXPECT_TRUE (stopSent());
    EXPECT_FALSE (env.settingsFile().exists()) << "nothing is written while running";
    EXPECT_TRUE (env.dir.getChildFile ("Halvern.socket").exists());

    app.shutdown();
    EXPECT_FALSE (env.dir.getChildFile ("Halvern.socket").exists()) << "later starts are refused at once";
    EXPECT_EQ (app.getMainWindow(), nullptr);
    const auto stored = readFile (env.settingsFile());
    for (const auto* key : allKeys)
        EXPECT_TRUE (stored.containsKey (key)) << key;
    EXPECT_EQ (stored["shouldMuteInput"], "1");
}

// The editor's "Quit" goes through the main window: the product's application
// quits as on any quit request; another application is not asked at all.
TEST_F (AppWindow, MenuQuitReachesOnlyTheProductsApplication)
{
    cmn::StndlPluginApp app;
    app.initialise ({});
    pump (100);

    cmn::StandaloneHost& host = *app.getMainWindow();
    host.requestApplicationQuit();
    EXPECT_TRUE (stopSent());
    EXPECT_TRUE (app.getAppProperties().getUserSettings()->containsKey ("filterState"));
    app.shutdown();
}

TEST_F (AppWindow, MenuQuitLeavesAnotherApplicationAlone)
{
    testapp::ForeignApplication app;
    juce::PropertySet settings;
    auto wnd = std::make_unique<cmn::StndlPluginFrameWnd> ("Halvern", juce::Colours::black, &settings);
    ASSERT_EQ (juce::JUCEApplicationBase::getInstance(), &app);

    static_cast<cmn::StandaloneHost&> (*wnd).requestApplicationQuit();
    pump (150);
    EXPECT_EQ (app.quitRequests, 0);
    EXPECT_FALSE (stopSent());
    EXPECT_FALSE (settings.containsKey ("filterState")) << "nothing of the quit sequence ran";
}

TEST_F (AppWindow, ShutdownOfACopyThatNeverInitialisedTouchesNoFile)
{
    cmn::StndlPluginApp app;
    app.shutdown();
    EXPECT_FALSE (env.settingsFile().exists());
    EXPECT_FALSE (env.settingsFile().getParentDirectory().exists());
}

TEST_F (AppWindow, AnEditorWithoutTheSettingsPageIsUnmutedByTheNotification)
{
    juce::PropertySet settings;
    settings.setValue ("shouldMuteInput", "1");

    auto wnd = std::make_unique<cmn::StndlPluginFrameWnd> ("Halvern", juce::Colours::black, &settings);
    auto* client = dynamic_cast<cmn::StndlPluginClientWnd*> (wnd->getContentComponent());
    ASSERT_NE (client, nullptr);
    auto* holder = wnd->getPluginHolder();
    ASSERT_TRUE ((bool) holder->shouldMuteInput.getValue());

    // The plain editor cannot host the page: the click itself unmutes.
    client->inputMutedNotificationClicked();
    EXPECT_FALSE ((bool) holder->shouldMuteInput.getValue());
    EXPECT_EQ (client->getEditor()->getNumChildComponents(), 0) << "no dialog over the editor";
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    pump (50);
    EXPECT_FALSE (holder->isInputMuted());
}
