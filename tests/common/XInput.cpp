/*
 * Drives the X server's XTest extension through one display connection, opened in the constructor
 * and closed in the destructor, held as void* and cast back by dpy. Every pointer, button and key
 * action ends in flush, which syncs with the server and then runs settle, or sleeps 30 ms when
 * settle is empty, so each event is seen on its own. The display is used without a null check, so
 * callers check ok() first.
 */
#include "tests/common/XInput.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace
{
Display* dpy (void* d)
{
    return static_cast<Display*> (d);
}
} // namespace

XInput::XInput (std::function<void()> settleFn)
    : display (XOpenDisplay (nullptr)), settle (std::move (settleFn))
{
}

XInput::~XInput()
{
    if (display != nullptr)
        XCloseDisplay (dpy (display));
}

bool XInput::ok() const
{
    int a, b, c, d;
    // XTestQueryExtension fills the event base, error base and version numbers; only its result is
    // used.
    return display != nullptr && XTestQueryExtension (dpy (display), &a, &b, &c, &d);
}

void XInput::moveTo (int x, int y)
{
    // Screen -1 means the screen the pointer is on; delay 0 sends the event at once.
    XTestFakeMotionEvent (dpy (display), -1, x, y, 0);
    flush();
}

void XInput::button (bool down)
{
    // Button 1 is the primary button.
    XTestFakeButtonEvent (dpy (display), 1, down ? True : False, 0);
    flush();
}

void XInput::drag (int x0, int y0, int x1, int y1, int steps)
{
    moveTo (x0, y0);
    button (true);
    for (int i = 1; i <= steps; ++i)
        moveTo (x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
    button (false);
}

void XInput::click (int x, int y, int count)
{
    moveTo (x, y);
    for (int i = 0; i < count; ++i)
    {
        button (true);
        button (false);
    }
}

void XInput::key (unsigned long keysym, bool control)
{
    auto* d = dpy (display);
    const auto code = XKeysymToKeycode (d, (KeySym) keysym);
    const auto ctrl = XKeysymToKeycode (d, XK_Control_L);

    // Control goes down before the key and up after it, so the key arrives with the modifier held.
    if (control)
        XTestFakeKeyEvent (d, ctrl, True, 0);

    XTestFakeKeyEvent (d, code, True, 0);
    XTestFakeKeyEvent (d, code, False, 0);

    if (control)
        XTestFakeKeyEvent (d, ctrl, False, 0);

    flush();
}

void XInput::type (const char* text)
{
    // Latin-1 keysyms are the characters' own codes.
    for (const char* c = text; *c != 0; ++c)
        key (*c == ' ' ? (unsigned long) XK_space : (unsigned long) (unsigned char) *c);
}

void XInput::flush()
{
    // False keeps the queued events; XSync waits until the server has handled every request sent
    // so far.
    XSync (dpy (display), False);
    if (settle)
        settle();
    else
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
}
