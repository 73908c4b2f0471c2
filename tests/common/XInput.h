#pragma once

// Real pointer and key events through the X server's XTest extension (Xvfb has it), for
// tests that drive user interfaces the way a user does. Add XInput.cpp to the
// test's sources and link X11 and Xtst. Screen coordinates. `settle` runs after
// each event so that the receiving program sees every event on its own (pump a
// JUCE message loop in-process; by default it waits 30 ms, for another process).

#include <functional>

class XInput
{
public:
    explicit XInput (std::function<void()> settle = {});
    ~XInput();

    XInput (const XInput&) = delete;
    XInput& operator= (const XInput&) = delete;

    // A display with the XTest extension is open.
    bool ok() const;

    void moveTo (int x, int y);
    void button (bool down);
    // Press at (x0, y0), move in steps to (x1, y1), release.
    void drag (int x0, int y0, int x1, int y1, int steps = 8);
    void click (int x, int y, int count = 1);

    // A key by its X keysym (XK_Return, 'a', ...), with Control held when asked.
    void key (unsigned long keysym, bool control = false);
    // Lower-case letters, digits and spaces, one key each.
    void type (const char* text);

private:
    void flush();

    void* display;
    std::function<void()> settle;
};
