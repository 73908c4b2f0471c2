#pragma once

// Helpers of the control tests: a window with the editor's kind of OpenGL
// context, pictures of components painted on that context, mouse events
// delivered through JUCE's mouse-input source, and the knob strip's frames.

#include "tests/gpu/GlTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <cstdint>
#include <vector>

namespace uitest
{
// Paints c with the OpenGL renderer into an OpenGL image on the context's own
// thread, while the message thread waits, and returns a copy of the pixels.
juce::Image paintOnGl (juce::OpenGLContext& context, juce::Component& c);

// Mean channel difference (0..255) between two equally sized pictures.
double meanDifference (const juce::Image& a, const juce::Image& b);

// Mouse events for a component on the desktop, sent through its peer as the
// windowing system's would be, so they reach the component through JUCE's
// main mouse-input source. Each event is 30 ms after the last; click() waits
// a second first, so consecutive clicks never count as a double click.
class Mouse
{
public:
    explicit Mouse (juce::Component& target);
    ~Mouse();

    void move (juce::Point<int> local);
    void down (juce::Point<int> local, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier);
    void drag (juce::Point<int> local);
    void up (juce::Point<int> local);
    void click (juce::Point<int> local, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier);
    void doubleClick (juce::Point<int> local);
    // Drags from a to b in steps pixels-long moves.
    void dragFromTo (juce::Point<int> a, juce::Point<int> b, int steps = 10);

private:
    void send (juce::Point<int> local, juce::ModifierKeys mods);

    juce::Component::SafePointer<juce::Component> target; // events to a deleted target go nowhere
    juce::ModifierKeys held;
    std::int64_t time;
};

// The knob strip's frame i (64 x 64) composited over an opaque background.
juce::Image knobFrameOver (int frame, juce::Colour background);

// Bytes of a PNG of the image with tEXt chunks (keyword only, as the
// strips carry them) inserted after its header.
std::vector<unsigned char> pngWithTextChunks (const juce::Image& image, const juce::StringArray& keywords);
} // namespace uitest
