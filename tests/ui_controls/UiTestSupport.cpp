/*
 * Helpers for the UI tests: an OpenGL-painted screenshot of a component, a score of how alike two
 * images are, and a Mouse that feeds synthetic events straight to a component's peer. It also
 * provides a reference knob frame composited over a colour, and a PNG encoder that adds empty tEXt
 * chunks. The Mouse keeps its own event clock and held buttons across calls, so a press, drags and
 * a release from one object form one coherent gesture.
 */
#include "tests/ui_controls/UiTestSupport.h"

#include "framework/EmbeddedResources.h"

#include <cstdlib>

namespace uitest
{
juce::Image paintOnGl (juce::OpenGLContext& context, juce::Component& c)
{
    juce::Image result (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());

    // The final true makes the call wait for the lambda, which is what allows c and result to be
    // captured by reference.
    context.executeOnGLThread ([&c, &result] (juce::OpenGLContext&)
    {
        // Painting into an OpenGL-backed image uses the GL renderer; the pixels are then copied
        // into the software image so callers can read them off the GL thread.
        juce::Image onGl (juce::OpenGLImageType().create (juce::Image::ARGB, c.getWidth(), c.getHeight(), true));

        {
            juce::Graphics g (onGl);
            c.paintEntireComponent (g, true);
        }

        const juce::Image::BitmapData src (onGl, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData dst (result, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < result.getHeight(); ++y)
            for (int x = 0; x < result.getWidth(); ++x)
                dst.setPixelColour (x, y, src.getPixelColour (x, y));
    }, true);

    return result;
}

double meanDifference (const juce::Image& a, const juce::Image& b)
{
    // 255, the largest possible per-channel difference, marks images of different sizes and empty
    // images as completely unlike.
    if (a.getBounds() != b.getBounds() || a.getWidth() * a.getHeight() == 0)
        return 255.0;

    double sum = 0.0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            sum += std::abs ((int) p.getRed() - (int) q.getRed())
                 + std::abs ((int) p.getGreen() - (int) q.getGreen())
                 + std::abs ((int) p.getBlue() - (int) q.getBlue());
        }

    // Mean absolute difference per colour channel, with alpha ignored: one pixel (10, 20, 30)
    // against (13, 20, 24) gives (3 + 0 + 6) / 3 = 3.
    return sum / (3.0 * a.getWidth() * a.getHeight());
}

//==============================================================================
namespace
{
    // Recurses through every descendant present at the time of the call.
    void keepKeyboardFocusOnClicks (juce::Component& c)
    {
        c.setMouseClickGrabsKeyboardFocus (false);

        for (auto* child : c.getChildren())
            keepKeyboardFocusOnClicks (*child);
    }
} // namespace

Mouse::Mouse (juce::Component& t)
    : target (&t), time (juce::Time::currentTimeMillis())
{
    // A click would move the display's keyboard focus to this window, away from
    // the test programs running beside this one on the same display.
    keepKeyboardFocusOnClicks (t);
}

Mouse::~Mouse()
{
    // Leave the source idle for whatever comes next.
    if (held.isAnyMouseButtonDown())
        up ({ 0, 0 });
}

void Mouse::send (juce::Point<int> local, juce::ModifierKeys mods)
{
    if (target == nullptr)
        return;

    auto* peer = target->getPeer();
    jassert (peer != nullptr);

    if (peer == nullptr)
        return;

    // Each event comes 30 ms after the previous one on the Mouse's own clock, so event spacing
    // does not depend on real time.
    time += 30;
    // The windowing layer keeps the keyboard modifiers up to date before it hands on the event.
    juce::ModifierKeys::currentModifiers = mods;
    // Converts from the target's coordinates to those of the peer's top-level component, where the
    // peer expects positions.
    const auto inPeer = peer->getComponent().getLocalPoint (target.getComponent(), local).toFloat();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
}

void Mouse::move (juce::Point<int> local)
{
    send (local, held);
}

void Mouse::down (juce::Point<int> local, juce::ModifierKeys buttons)
{
    send (local, held); // arrive there first, as a real pointer does
    // held changes only after the first send, so the arrival is a plain move with no buttons.
    held = buttons;
    send (local, held);
}

void Mouse::drag (juce::Point<int> local)
{
    send (local, held);
}

void Mouse::up (juce::Point<int> local)
{
    // Clears the buttons but keeps keyboard modifiers such as Alt.
    held = held.withoutMouseButtons();
    send (local, held);
}

void Mouse::click (juce::Point<int> local, juce::ModifierKeys buttons)
{
    // A one-second gap keeps separate clicks from being joined into a double-click.
    time += 1000;
    down (local, buttons);
    up (local);
}

void Mouse::doubleClick (juce::Point<int> local)
{
    // The gap comes only before the first press; the second press follows 90 ms later, three 30 ms
    // events on, so the pair reads as a double-click.
    time += 1000;
    down (local);
    up (local);
    down (local);
    up (local);
}

void Mouse::dragFromTo (juce::Point<int> a, juce::Point<int> b, int steps)
{
    time += 1000;
    down (a);

    // Whole-pixel steps along the line, the last one exactly at b: from (32, 40) to (32, −40) in
    // 16 steps moves 5 px each time.
    for (int i = 1; i <= steps; ++i)
        drag (a + (b - a) * i / steps);

    up (b);
}

//==============================================================================
juce::Image knobFrameOver (int frame, juce::Colour background)
{
    // Decoded once and kept for the whole test program.
    static const auto strip = []
    {
        juce::MemoryBlock png;
        cmn::loadEmbeddedResource (cmn::ResourceId::knobStrip, png);
        return juce::ImageFileFormat::loadFrom (png.getData(), png.getSize());
    }();

    juce::Image result (juce::Image::ARGB, 64, 64, true, juce::SoftwareImageType());
    juce::Graphics g (result);
    g.fillAll (background);
    // Frames are stacked vertically, 64 px each, so frame i starts at y = 64 × i.
    g.drawImageAt (strip.getClippedImage ({ 0, frame * 64, 64, 64 }), 0, 0);
    return result;
}

//==============================================================================
namespace
{
    // Bitwise CRC-32 as PNG chunks carry it: the register starts as all ones and is inverted at
    // the end.
    juce::uint32 crc32 (const unsigned char* data, size_t size)
    {
        juce::uint32 crc = 0xFFFFFFFFu;

        for (size_t i = 0; i < size; ++i)
        {
            crc ^= data[i];
            // 0u − (crc & 1u) is all ones when a 1 bit is shifted out and zero otherwise, so the
            // polynomial is XORed in only then.
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }

        return ~crc;
    }

    void appendBigEndian (std::vector<unsigned char>& out, juce::uint32 v)
    {
        // Most significant byte first, the order PNG uses for lengths and CRCs.
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back ((unsigned char) (v >> shift));
    }
} // namespace

std::vector<unsigned char> pngWithTextChunks (const juce::Image& image, const juce::StringArray& keywords)
{
    juce::MemoryOutputStream encoded;
    juce::PNGImageFormat().writeImageToStream (image, encoded);
    const auto* bytes = static_cast<const unsigned char*> (encoded.getData());

    // Signature (8) and the IHDR chunk (4 + 4 + 13 + 4) come first.
    constexpr size_t afterHeader = 33;
    // The new chunks go straight after IHDR, ahead of the image data.
    std::vector<unsigned char> out (bytes, bytes + afterHeader);

    for (const auto& keyword : keywords)
    {
        std::vector<unsigned char> chunk { 't', 'E', 'X', 't' };
        const auto utf8 = keyword.toStdString();
        chunk.insert (chunk.end(), utf8.begin(), utf8.end());
        chunk.push_back (0); // keyword terminator, empty text

        // The length counts only the data, not the four type bytes, while the CRC below covers
        // type and data. The keyword "ab" gives 7 chunk bytes, a length of 3 and 15 bytes written.
        appendBigEndian (out, (juce::uint32) (chunk.size() - 4));
        out.insert (out.end(), chunk.begin(), chunk.end());
        appendBigEndian (out, crc32 (chunk.data(), chunk.size()));
    }

    // The rest of the encoder's output follows unchanged, so an empty keyword list returns the
    // encoded PNG as it was.
    out.insert (out.end(), bytes + afterHeader, bytes + encoded.getDataSize());
    return out;
}
} // namespace uitest
