#include <gtest/gtest.h>

#include <X11/Xlib.h>

// Another test program's window can close between learning its id and asking
// about it. The X error that follows must not end this program.
TEST (TestProgramXlib, ProtocolErrorAboutAClosedWindowIsSurvived)
{
    Display* d = XOpenDisplay (nullptr);
    ASSERT_NE (d, nullptr) << "no X display";

    const Window w = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow (d, w);
    XSync (d, False);

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    EXPECT_EQ (XQueryTree (d, w, &root, &parent, &children, &n), 0);
    XSync (d, False);

    EXPECT_EQ (children, nullptr);
    XCloseDisplay (d);
}
