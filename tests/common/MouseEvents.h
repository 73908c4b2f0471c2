#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Real mouse and key events for components on the desktop: they enter through
// the window's peer and JUCE's mouse-input source, exactly as X events do
// (hit testing, modal checks, drag tracking, global mouse listeners).
// Message thread only; the component must be showing on the desktop.
namespace uitest
{
class Mouse
{
public:
    // Moves the pointer to p (in c's coordinates) with the buttons in mods.
    static void move (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = {})
    {
        send (c, p, mods);
    }

    static void press (juce::Component& c, juce::Point<int> p,
                       juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        send (c, p, {});
        send (c, p, mods);
    }

    static void drag (juce::Component& c, juce::Point<int> p,
                      juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        send (c, p, mods);
    }

    // Releases every button at p, keeping the keyboard modifiers of mods.
    static void release (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = {})
    {
        send (c, p, mods.withoutMouseButtons());
    }

    static void click (juce::Component& c, juce::Point<int> p,
                       juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        press (c, p, mods);
        release (c, p, mods);
    }

    // Press at from, drag in steps to to, release there.
    static void dragFromTo (juce::Component& c, juce::Point<int> from, juce::Point<int> to, int steps = 8,
                            juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        press (c, from, mods);
        for (int i = 1; i <= steps; ++i)
            drag (c, from + (to - from) * i / steps, mods);
        release (c, to, mods);
    }

    // A key press sent to the window that holds c.
    static bool key (juce::Component& c, const juce::KeyPress& k)
    {
        auto* peer = c.getPeer();
        return peer != nullptr && peer->handleKeyPress (k);
    }

private:
    static void send (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods)
    {
        auto* peer = c.getPeer();
        jassert (peer != nullptr);

        if (peer == nullptr)
            return;

        const auto inPeer = peer->getComponent().getLocalPoint (&c, p).toFloat();
        // The X peer keeps this up to date from its own events, and reads it
        // when the pointer crosses windows: a held button stays held.
        juce::ModifierKeys::currentModifiers = mods;
        // Distinct, rising times: two presses never merge into a double click
        // unless a test makes them that close on purpose.
        time += 1000;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                time);
    }

    static inline juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace uitest
