#include "gpu/GlDriverKeeper.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

namespace
{
// Xlib's default error handler ends the process. A JUCE application replaces
// it with one that ignores protocol errors, and readies Xlib for threads; JUCE
// does neither outside an application. Test programs share one X server, so a
// query about another program's window (the focused one, say) can fail at any
// moment when that window closes.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

// The JUCE runtime is alive for the whole test run, as in the application:
// message manager on this thread, so tests can post and pump messages.
int main (int argc, char** argv)
{
    XInitThreads();
    XSetErrorHandler (ignoreXError);

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    const int result = RUN_ALL_TESTS();
    cmn::keepGlDriverLoadedForLeakCheck(); // before the runtime closes the display
    return result;
}
