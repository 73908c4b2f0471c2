// One running copy per user, seen from outside: a second start under a real
// window manager (an X server and openbox of this test alone, stopped by PID),
// and a start where no lock can be made at all. The copies run without an
// audio server; only windows, exit codes and files are looked at.

#include "tests/common/WaitUntil.h"
#include "tests/standalone/AppHarness.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <unistd.h>

using namespace e2e;

namespace
{
constexpr int startTimeoutMs = 30000;
constexpr int exitTimeoutMs = 30000;

// Keeps the copies away from any JACK server: they run without audio.
std::map<std::string, std::string> withoutAudio()
{
    return { { "JACK_DEFAULT_SERVER", "halvern-none-" + std::to_string (getpid()) },
             { "JACK_NO_START_SERVER", "1" } };
}

// A plain window of this test program, put over the given one.
class CoverWindow
{
public:
    explicit CoverWindow (const WindowInfo& over) : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;

        window = XCreateSimpleWindow (display, DefaultRootWindow (display), over.x, over.y,
                                      (unsigned int) over.width + 40, (unsigned int) over.height + 40,
                                      0, 0, 0x203040);
        XStoreName (display, window, "cover");
        XWMHints hints {};
        hints.flags = InputHint;
        hints.input = True;
        XSetWMHints (display, window, &hints);
        XMapRaised (display, window);
        XSync (display, False);
    }

    ~CoverWindow()
    {
        if (display == nullptr)
            return;

        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    // Asks the window manager to activate it, as a pager does, with the
    // server's current time (a request without one may count as stale).
    void activate()
    {
        XEvent ev {};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = window;
        ev.xclient.message_type = XInternAtom (display, "_NET_ACTIVE_WINDOW", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2;
        ev.xclient.data.l[1] = (long) serverTime();
        XSendEvent (display, DefaultRootWindow (display), False,
                    SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XSync (display, False);
    }

    // A property change on our window reports the server's time.
    ::Time serverTime()
    {
        const auto atom = XInternAtom (display, "HALVERN_TEST_TIME", False);
        XSelectInput (display, window, PropertyChangeMask);
        XChangeProperty (display, window, atom, XA_STRING, 8, PropModeReplace, nullptr, 0);
        XEvent ev {};
        XWindowEvent (display, window, PropertyChangeMask, &ev);
        return ev.xproperty.time;
    }

    // Asks the window manager to minimise another client's window.
    void minimise (unsigned long other)
    {
        XIconifyWindow (display, (::Window) other, DefaultScreen (display));
        XSync (display, False);
    }

    bool isViewable (unsigned long other)
    {
        XWindowAttributes a {};
        return XGetWindowAttributes (display, (::Window) other, &a) != 0 && a.map_state == IsViewable;
    }

    ::Display* display;
    ::Window window = 0;
};

// Whether a is stacked above b (both must be managed windows).
bool isAbove (unsigned long a, unsigned long b)
{
    const auto order = stackingOrder();
    const auto ia = std::find (order.begin(), order.end(), a);
    const auto ib = std::find (order.begin(), order.end(), b);
    return ia != order.end() && ib != order.end() && ia > ib;
}
} // namespace

TEST (InstanceEndToEnd, ASecondStartActivatesTheRunningCopyAndExitsAtOnce)
{
    TempHome home;
    OwnDesktop desktop (home);
    ASSERT_TRUE (desktop.problem.isEmpty()) << desktop.problem;

    AppProcess first (home, "first", withoutAudio());
    WindowInfo app;
    ASSERT_TRUE (findAppWindow (app, (long) first.pid(), startTimeoutMs)) << first.log();
    ASSERT_TRUE (waitUntil ([&] { return activeWindow() == app.id; })) << "a new window is activated";

    CoverWindow cover (app);
    ASSERT_NE (cover.display, nullptr);
    // The window manager ignores requests for windows it does not manage yet.
    ASSERT_TRUE (waitUntil ([&] { return isAbove (cover.window, app.id) || isAbove (app.id, cover.window); }));
    cover.activate();
    ASSERT_TRUE (waitUntil ([&] { return activeWindow() == cover.window; })) << activeWindow();
    ASSERT_TRUE (isAbove (cover.window, app.id));

    const bool hadSettings = home.settingsFile().exists();
    AppProcess second (home, "second", withoutAudio());
    EXPECT_EQ (second.waitForExit (exitTimeoutMs), 1) << second.log();
    EXPECT_TRUE (second.log().contains ("Halvern is already running.")) << second.log();
    EXPECT_FALSE (second.log().contains ("did not answer")) << second.log();
    EXPECT_EQ (home.settingsFile().exists(), hadSettings);

    EXPECT_TRUE (waitUntil ([&] { return activeWindow() == app.id; }))
        << "active window " << activeWindow() << ", the running copy's is " << app.id;
    EXPECT_TRUE (isAbove (app.id, cover.window));
    EXPECT_TRUE (first.isRunning());

    // Minimised, it comes back.
    cover.minimise (app.id);
    ASSERT_TRUE (waitUntil ([&] { return ! cover.isViewable (app.id) && activeWindow() != app.id; }));

    AppProcess third (home, "third", withoutAudio());
    EXPECT_EQ (third.waitForExit (exitTimeoutMs), 1) << third.log();
    EXPECT_TRUE (waitUntil ([&] { return activeWindow() == app.id && cover.isViewable (app.id); }))
        << "active window " << activeWindow() << ", the running copy's is " << app.id;
    EXPECT_TRUE (isAbove (app.id, cover.window));

    first.signal (SIGTERM);
    EXPECT_EQ (first.waitForExit (exitTimeoutMs), 0) << first.log();
}

TEST (InstanceEndToEnd, WithoutAnyLockTheProgramStartsAndSaysSo)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "needs an X display (tools/dev test starts one)";
    createWindowManagerAtoms();

    TempHome home;
    // Neither a runtime folder nor a private one in the temporary folder can be used.
    const auto temp = home.home.getChildFile ("tmp");
    ASSERT_TRUE (temp.createDirectory());
    ASSERT_TRUE (temp.getChildFile ("Halvern-" + juce::String ((int) geteuid())).replaceWithText ("not a folder"));

    auto env = withoutAudio();
    env["XDG_RUNTIME_DIR"] = "";
    env["TMPDIR"] = temp.getFullPathName().toStdString();

    AppProcess first (home, "first", env);
    AppProcess second (home, "second", env);

    for (auto* copy : { &first, &second })
    {
        WindowInfo window;
        EXPECT_TRUE (findAppWindow (window, (long) copy->pid(), startTimeoutMs)) << copy->log();
        EXPECT_TRUE (copy->log().contains ("starting without the one-copy lock")) << copy->log();
        copy->signal (SIGTERM);
        EXPECT_EQ (copy->waitForExit (exitTimeoutMs), 0) << copy->log();
    }
}
