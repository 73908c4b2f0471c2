// Renders the PNG artwork of resources/images with JUCE's software renderer.
//
//   halvern_resource_generator <resources-dir> [--preview <dir>]
//
// Writes every image into <resources-dir>/images. With --preview it also
// draws contact sheets (icons in their button colours, the control panel as
// the editor shows it, the status bar's faders and switch) into <dir>, so the
// artwork can be checked by eye before it is committed.

#include "PngChunks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <vector>

using namespace juce;

namespace
{
namespace palette
{
const Colour background (0xFF0E1621);
const Colour panel (0xFF17212B);
const Colour frameOver (0xFF2C3847);
const Colour button (0xFF1D2A39);
const Colour buttonOver (0xFF233446);
const Colour header (0xFF276899);
const Colour text (0xFFFCFCFC);
const Colour icon (0xFF708499);
const Colour accent (0xFF6AB2F2);
const Colour input (0xFF3E82A6);
const Colour output (0xFFFFCC02);
const Colour knobText (0xFF81B1FF);
const Colour label (0xFFB4C3D4);
} // namespace palette

constexpr float pi = MathConstants<float>::pi;

// Holds the two typefaces that main loads from resources/fonts; reg and bld build a font of height
// h from them. The members start null and main returns before any drawing if either stays null, so
// every drawing function that takes Fonts can assume both are set.
struct Fonts
{
    Typeface::Ptr regular, bold;
    Font reg (float h) const { return Font (regular).withHeight (h); }
    Font bld (float h) const { return Font (bold).withHeight (h); }
};

// Images live in memory under JUCE's software renderer and start cleared, fully transparent for
// ARGB. Callers pass RGB for the opaque level bars and the preview sheets.
Image newImage (int w, int h, Image::PixelFormat format = Image::ARGB)
{
    return Image (format, w, h, true, SoftwareImageType());
}

// Angle 0 points straight up and positive angles turn clockwise, because screen y grows downward.
// For example, angle pi/2 at radius r gives (cx + r, cy), the point to the right of the centre.
Point<float> polar (float cx, float cy, float r, float angle)
{
    return { cx + r * std::sin (angle), cy - r * std::cos (angle) };
}

// Empty data counts as a failure, the same as a failed write, so an encoder that yields nothing is
// reported. On success it prints the file name and byte count in aligned columns.
bool writeFile (const File& f, const MemoryBlock& data)
{
    if (data.isEmpty() || ! f.replaceWithData (data.getData(), data.getSize()))
    {
        std::fprintf (stderr, "cannot write %s\n", f.getFullPathName().toRawUTF8());
        return false;
    }
    std::printf ("%-28s %7d bytes\n", f.getFileName().toRawUTF8(), (int) data.getSize());
    return true;
}

// Text keywords are added to the encoded bytes only when the list is non-empty; without keywords
// the file holds the encoder's output unchanged.
bool writePng (const File& f, const Image& image, const std::vector<std::string>& keywords = {})
{
    auto png = halvern::generator::encodePng (image);
    if (! keywords.empty())
        png = halvern::generator::insertTextKeywords (png, keywords);
    return writeFile (f, png);
}

//==============================================================================
// Knob: one frame of the 127-frame strip, drawn on a 64 x 64 grid scaled by s.
void drawKnob (Graphics& g, float cx, float cy, float s, float proportion)
{
    // The knob turns through 270 degrees, from -135 (lower left) to +135 (lower right). With
    // polar's convention, proportion 0.5 gives angle 0, so the pointer stands straight up.
    const float start = -0.75f * pi, end = 0.75f * pi;
    const float angle = start + proportion * (end - start);
    // On the 64-unit grid the ring sits 4 units inside the frame edge. The widest stroke, 6.5,
    // reaches 28 + 3.25 = 31.25, so it stays inside a 32-unit half frame.
    const float ringR = 28.0f * s;

    // The same arc is stroked twice, first wide and dark, then narrower and lighter, which leaves
    // a dark rim around the groove.
    Path track;
    track.addCentredArc (cx, cy, ringR, ringR, 0.0f, start, end, true);
    g.setColour (Colour (0xFF0A1018));
    g.strokePath (track, PathStrokeType (5.0f * s, PathStrokeType::curved, PathStrokeType::rounded));
    g.setColour (Colour (0xFF263548));
    g.strokePath (track, PathStrokeType (3.0f * s, PathStrokeType::curved, PathStrokeType::rounded));

    // Frame 0 has proportion 0, so no value arc is drawn and only the empty track and the tip dot
    // show.
    if (proportion > 0.0f)
    {
        Path value;
        value.addCentredArc (cx, cy, ringR, ringR, 0.0f, start, angle, true);
        g.setColour (palette::accent.withAlpha (0.22f));
        g.strokePath (value, PathStrokeType (6.5f * s, PathStrokeType::curved, PathStrokeType::rounded));
        // The gradient runs from the arc's start point to its current tip, so the accent end of
        // the colour always sits at the tip, whatever the proportion.
        g.setGradientFill (ColourGradient (palette::input, polar (cx, cy, ringR, start),
                                           palette::accent, polar (cx, cy, ringR, angle), false));
        g.strokePath (value, PathStrokeType (3.0f * s, PathStrokeType::curved, PathStrokeType::rounded));
    }

    // Soft shadow under the body.
    for (int i = 0; i < 6; ++i)
    {
        // Six discs shrink from radius 26.7 (i = 0) to 23.2 (i = 5) and sit 1.6 units low. Each
        // has alpha 0.07, so the overlap builds toward the middle: where all six cover, the
        // darkness is about 1 - 0.93^6, roughly 0.35.
        const float r = (22.5f + (float) (6 - i) * 0.7f) * s;
        g.setColour (Colours::black.withAlpha (0.07f));
        g.fillEllipse (cx - r, cy - r + 1.6f * s, 2 * r, 2 * r);
    }

    // Body with a knurled edge.
    const float bodyR = 22.0f * s;
    g.setGradientFill (ColourGradient (Colour (0xFF3C4C60), cx, cy - bodyR, Colour (0xFF101821), cx, cy + bodyR, false));
    g.fillEllipse (cx - bodyR, cy - bodyR, 2 * bodyR, 2 * bodyR);
    // The 48 grooves, one every 7.5 degrees, start from the pointer angle, so the knurling turns
    // with the knob from frame to frame instead of staying fixed.
    for (int i = 0; i < 48; ++i)
    {
        const float a = angle + (float) i * 2.0f * pi / 48.0f;
        g.setColour (Colours::black.withAlpha (0.28f));
        g.drawLine (Line<float> (polar (cx, cy, bodyR - 2.6f * s, a), polar (cx, cy, bodyR - 0.3f * s, a)), 0.9f * s);
    }
    // The rim stroke fades out at 30% of the radius below the centre, so only the upper edge of
    // the body looks lit.
    g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.40f), cx, cy - bodyR,
                                       Colours::white.withAlpha (0.0f), cx, cy + bodyR * 0.3f, false));
    g.drawEllipse (cx - bodyR + 0.5f * s, cy - bodyR + 0.5f * s, 2 * bodyR - s, 2 * bodyR - s, 1.0f * s);

    // Cap.
    const float capR = 17.0f * s;
    g.setGradientFill (ColourGradient (Colour (0xFF2B394A), cx, cy - capR, Colour (0xFF18212D), cx, cy + capR, false));
    g.fillEllipse (cx - capR, cy - capR, 2 * capR, 2 * capR);
    ColourGradient sheen (Colours::white.withAlpha (0.10f), cx - 6 * s, cy - 8 * s,
                          Colours::white.withAlpha (0.0f), cx + 6 * s, cy + 6 * s, true);
    g.setGradientFill (sheen);
    g.fillEllipse (cx - capR, cy - capR, 2 * capR, 2 * capR);
    g.setColour (Colours::black.withAlpha (0.45f));
    g.drawEllipse (cx - capR, cy - capR, 2 * capR, 2 * capR, 0.8f * s);

    // Pointer.
    g.setColour (Colours::black.withAlpha (0.35f));
    // The dark line sits 0.8 units lower and is wider than the white pointer drawn over it, so it
    // shows as a drop shadow.
    g.drawLine (Line<float> (polar (cx, cy + 0.8f * s, 6.0f * s, angle), polar (cx, cy + 0.8f * s, 15.5f * s, angle)), 3.6f * s);
    g.setColour (palette::text);
    Path pointer;
    pointer.startNewSubPath (polar (cx, cy, 6.5f * s, angle));
    pointer.lineTo (polar (cx, cy, 15.0f * s, angle));
    g.strokePath (pointer, PathStrokeType (2.6f * s, PathStrokeType::curved, PathStrokeType::rounded));

    // Bright dot at the tip of the value arc.
    const auto tip = polar (cx, cy, ringR, angle);
    // The tip follows the pointer angle even in frame 0, where the dot marks the start of the
    // empty track.
    g.setColour (palette::accent.withAlpha (0.35f));
    g.fillEllipse (tip.x - 3.2f * s, tip.y - 3.2f * s, 6.4f * s, 6.4f * s);
    g.setColour (Colour (0xFFE6F2FF));
    g.fillEllipse (tip.x - 1.5f * s, tip.y - 1.5f * s, 3.0f * s, 3.0f * s);
}

// The frames are stacked vertically into one 64 x 8128 image. Frame i gets proportion i / 126, so
// frame 0 is the minimum, frame 63 points straight up and frame 126 is the maximum.
Image makeKnobStrip()
{
    const int frames = 127;
    auto img = newImage (64, 64 * frames);
    Graphics g (img);
    for (int i = 0; i < frames; ++i)
    {
        // Clipping can only shrink, so the saved state restores the full image before each frame;
        // the clip itself keeps each frame's shadow and glow from spilling into its neighbours.
        Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (0, i * 64, 64, 64);
        drawKnob (g, 32.0f, (float) i * 64.0f + 32.0f, 1.0f, (float) i / (float) (frames - 1));
    }
    return img;
}

//==============================================================================
void drawLed (Graphics& g, float cx, float cy, float s, bool on)
{
    // Bezel.
    const float bezelR = 19.0f * s;
    // Only the lit state gets the halo. Its radius of 27 matches half the 54-pixel frame, so the
    // glow fills the frame and fades to nothing at its edge.
    if (on)
    {
        g.setGradientFill (ColourGradient (palette::accent.withAlpha (0.55f), cx, cy,
                                           palette::accent.withAlpha (0.0f), cx + 27.0f * s, cy, true));
        g.fillEllipse (cx - 27.0f * s, cy - 27.0f * s, 54.0f * s, 54.0f * s);
    }
    g.setColour (Colours::black.withAlpha (0.35f));
    // The shadow disc is 2 units wider than the bezel and shifted down slightly, so a dark sliver
    // shows below the bezel.
    g.fillEllipse (cx - bezelR - 1.0f * s, cy - bezelR + 0.5f * s, 2 * bezelR + 2.0f * s, 2 * bezelR + 2.0f * s);
    g.setGradientFill (ColourGradient (Colour (0xFF556579), cx, cy - bezelR, Colour (0xFF121A24), cx, cy + bezelR, false));
    g.fillEllipse (cx - bezelR, cy - bezelR, 2 * bezelR, 2 * bezelR);
    const float seatR = 15.5f * s;
    g.setGradientFill (ColourGradient (Colour (0xFF0B1118), cx, cy - seatR, Colour (0xFF2E3B4B), cx, cy + seatR, false));
    g.fillEllipse (cx - seatR, cy - seatR, 2 * seatR, 2 * seatR);

    // Lens.
    const float lensR = 13.0f * s;
    // The lit lens is a radial gradient centred up and left of the middle, with two added stops at
    // 0.35 and 0.7; the unlit lens uses a plain two-colour gradient.
    if (on)
    {
        ColourGradient lens (Colour (0xFFF2F9FF), cx - 2.0f * s, cy - 2.0f * s, Colour (0xFF2F7FC8), cx + lensR, cy + lensR, true);
        lens.addColour (0.35, Colour (0xFF9ED0FA));
        lens.addColour (0.7, palette::accent);
        g.setGradientFill (lens);
    }
    else
    {
        ColourGradient lens (Colour (0xFF2C3A4B), cx - 3.0f * s, cy - 3.0f * s, Colour (0xFF121A24), cx + lensR, cy + lensR, true);
        g.setGradientFill (lens);
    }
    g.fillEllipse (cx - lensR, cy - lensR, 2 * lensR, 2 * lensR);

    // Reflection.
    g.setGradientFill (ColourGradient (Colours::white.withAlpha (on ? 0.75f : 0.30f), cx, cy - lensR,
                                       Colours::white.withAlpha (0.0f), cx, cy - 1.0f * s, false));
    // The highlight is a 16 x 9 oval under the top of the lens. It is brighter when lit (alpha
    // 0.75 against 0.30) and fades out just above the centre.
    g.fillEllipse (cx - 8.0f * s, cy - lensR + 1.5f * s, 16.0f * s, 9.0f * s);
}

// Two 54 x 54 frames: the unlit state on top (i = 0) and the lit one below (i = 1). The per-frame
// clip keeps the lit halo inside its own frame.
Image makePowerLed()
{
    auto img = newImage (54, 108);
    Graphics g (img);
    for (int i = 0; i < 2; ++i)
    {
        Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (0, i * 54, 54, 54);
        drawLed (g, 27.0f, (float) i * 54.0f + 27.0f, 1.0f, i == 1);
    }
    return img;
}

//==============================================================================
// Logo: two waves, the lower one shifted up in pitch, on a dark rounded tile.
void drawLogo (Graphics& g, float size)
{
    // Every measure is on a 512-unit design grid scaled by u. For the 100-pixel logo, u is about
    // 0.195, so the 480-unit tile comes out about 94 pixels wide.
    const float u = size / 512.0f;
    const Rectangle<float> tile (16 * u, 16 * u, 480 * u, 480 * u);
    const float corner = 104 * u;

    g.setColour (Colours::black.withAlpha (0.35f));
    // The shadow is the tile moved 6 units down and grown 4 units on each side, with a matching
    // larger corner.
    g.fillRoundedRectangle (tile.translated (0, 6 * u).expanded (4 * u), corner + 4 * u);
    g.setGradientFill (ColourGradient (Colour (0xFF22344A), tile.getX(), tile.getY(),
                                       Colour (0xFF0B121B), tile.getRight(), tile.getBottom(), false));
    g.fillRoundedRectangle (tile, corner);
    g.setGradientFill (ColourGradient (palette::accent.withAlpha (0.9f), tile.getX(), tile.getY(),
                                       palette::header.withAlpha (0.6f), tile.getRight(), tile.getBottom(), false));
    g.drawRoundedRectangle (tile.reduced (5 * u), corner - 5 * u, 10 * u);

    // Each wave is a 201-point polyline from x0 to x1. The sin(pi t) envelope is zero at t = 0 and
    // t = 1, so both ends sit exactly on cy. At t = 0.5 the envelope is 1 and the full amplitude
    // applies.
    auto wave = [&] (float cycles, float amp, float cy, float phase)
    {
        Path p;
        const float x0 = 84 * u, x1 = 428 * u;
        for (int i = 0; i <= 200; ++i)
        {
            const float t = (float) i / 200.0f;
            // Fade the amplitude in and out so the ends taper.
            const float env = std::sin (pi * t);
            const float y = cy - amp * env * std::sin (2 * pi * cycles * t + phase);
            const float x = x0 + t * (x1 - x0);
            if (i == 0)
                p.startNewSubPath (x, y);
            else
                p.lineTo (x, y);
        }
        return p;
    };

    // The second wave has twice the cycles, a smaller amplitude and a phase of pi, which inverts
    // its start. Each wave is drawn as a wide translucent glow and then a narrower solid stroke.
    // The second wave is drawn last, so it lies on top where they cross.
    const auto low = wave (1.5f, 118 * u, 256 * u, 0.0f);
    const auto high = wave (3.0f, 84 * u, 256 * u, pi);
    g.setColour (palette::accent.withAlpha (0.25f));
    g.strokePath (low, PathStrokeType (56 * u, PathStrokeType::curved, PathStrokeType::rounded));
    g.setColour (palette::accent);
    g.strokePath (low, PathStrokeType (30 * u, PathStrokeType::curved, PathStrokeType::rounded));
    g.setColour (palette::output.withAlpha (0.25f));
    g.strokePath (high, PathStrokeType (46 * u, PathStrokeType::curved, PathStrokeType::rounded));
    g.setColour (palette::output);
    g.strokePath (high, PathStrokeType (22 * u, PathStrokeType::curved, PathStrokeType::rounded));
}

Image makeLogo (int size)
{
    auto img = newImage (size, size);
    Graphics g (img);
    drawLogo (g, (float) size);
    return img;
}

//==============================================================================
// A two-frame toggle (off above, on below), 134 x 64 per frame.
void drawToggle (Graphics& g, Rectangle<float> frame, bool on, Colour onColour)
{
    // For a 134 x 64 frame the track is 122 x 46 with end radius 23. The thumb, radius 19, is
    // centred at x 29 when off and at x 105 when on. The shadow reaches at most y 58, so drawing
    // stays inside the frame without a clip.
    const auto track = frame.reduced (6.0f, 9.0f);
    const float r = track.getHeight() / 2.0f;

    g.setColour (Colours::black.withAlpha (0.4f));
    g.fillRoundedRectangle (track.translated (0, 1.5f).expanded (1.5f), r + 1.5f);
    if (on)
        g.setGradientFill (ColourGradient (onColour.brighter (0.25f), track.getX(), track.getY(),
                                           onColour.darker (0.35f), track.getX(), track.getBottom(), false));
    else
        g.setGradientFill (ColourGradient (Colour (0xFF111923), track.getX(), track.getY(),
                                           Colour (0xFF243243), track.getX(), track.getBottom(), false));
    g.fillRoundedRectangle (track, r);
    g.setColour (on ? onColour.darker (0.5f) : Colour (0xFF3A495B));
    g.drawRoundedRectangle (track.reduced (0.75f), r - 0.75f, 1.5f);

    // Markers: a bar for "on" at the left when on, a ring for "off" at the right when off.
    if (on)
    {
        // The bar is drawn at the left end, the side the thumb leaves when switched on. The ring
        // is drawn at the right end, which the thumb leaves when off.
        g.setColour (Colours::white.withAlpha (0.85f));
        g.fillRoundedRectangle (track.getX() + r - 2.5f, track.getCentreY() - 10.0f, 5.0f, 20.0f, 2.5f);
    }
    else
    {
        g.setColour (palette::icon);
        g.drawEllipse (track.getRight() - r - 9.0f, track.getCentreY() - 9.0f, 18.0f, 18.0f, 3.0f);
    }

    // Thumb.
    const float tr = r - 4.0f;
    // Thumb placement: at the left end of the track when off and at the right end when on,
    // shadowed 1.5 units lower.
    const float tx = on ? track.getRight() - r : track.getX() + r;
    const float ty = track.getCentreY();
    g.setColour (Colours::black.withAlpha (0.35f));
    g.fillEllipse (tx - tr - 1.0f, ty - tr + 1.5f, 2 * tr + 2.0f, 2 * tr + 2.0f);
    g.setGradientFill (ColourGradient (Colour (0xFFF4F7FA), tx, ty - tr, Colour (0xFFA9B6C4), tx, ty + tr, false));
    g.fillEllipse (tx - tr, ty - tr, 2 * tr, 2 * tr);
    g.setColour (Colour (0xFF5B6B7D));
    g.drawEllipse (tx - tr, ty - tr, 2 * tr, 2 * tr, 1.0f);
}

// Both states are drawn into one 134 x 128 image: off in rows 0 to 63 and on in rows 64 to 127.
// Callers pick a state by its 64-pixel offset.
Image makeSwitch (Colour onColour)
{
    auto img = newImage (134, 128);
    Graphics g (img);
    drawToggle (g, { 0.0f, 0.0f, 134.0f, 64.0f }, false, onColour);
    drawToggle (g, { 0.0f, 64.0f, 134.0f, 64.0f }, true, onColour);
    return img;
}

// A rocker-style variant, kept to few colours so it suits a palette image.
Image makePaletteSwitch()
{
    // Only solid colours are used, with no gradients, so the image has few distinct colours. Each
    // 64-pixel frame gets a 114 x 48 body. The lit half is the right half when on and the left
    // half when off. A dot marks the other half, and a bar is centred in the lit half.
    auto img = newImage (134, 128);
    Graphics g (img);
    for (int i = 0; i < 2; ++i)
    {
        const bool on = i == 1;
        const Rectangle<float> frame (0.0f, (float) i * 64.0f, 134.0f, 64.0f);
        const auto body = frame.reduced (10.0f, 8.0f);
        g.setColour (Colour (0xFF0A1018));
        g.fillRoundedRectangle (body.expanded (2.0f), 10.0f);
        g.setColour (Colour (0xFF233446));
        g.fillRoundedRectangle (body, 8.0f);
        const auto half = on ? body.withTrimmedLeft (body.getWidth() / 2).reduced (4.0f)
                             : body.withTrimmedRight (body.getWidth() / 2).reduced (4.0f);
        g.setColour (on ? palette::output : Colour (0xFF3A495B));
        g.fillRoundedRectangle (half, 6.0f);
        g.setColour (on ? Colour (0xFF0E1621) : palette::label);
        g.setFont (Font (18.0f, Font::bold));
        const auto other = on ? body.withTrimmedRight (body.getWidth() / 2) : body.withTrimmedLeft (body.getWidth() / 2);
        g.setColour (palette::icon);
        g.fillEllipse (other.getCentreX() - 5.0f, other.getCentreY() - 5.0f, 10.0f, 10.0f);
        g.setColour (on ? Colour (0xFF0E1621) : palette::label);
        g.fillRoundedRectangle (half.getCentreX() - 2.0f, half.getCentreY() - 11.0f, 4.0f, 22.0f, 2.0f);
    }
    return img;
}

//==============================================================================
// Fader thumb: a cap with grip grooves and a centre line; horizontal slider
// thumbs stand upright, vertical ones lie flat.
Image makeFaderThumb (bool forHorizontalSlider)
{
    // Both orientations differ only in size and in which axis the grooves cross. The cap is inset
    // so the four-layer shadow around it stays inside the image.
    const int w = forHorizontalSlider ? 63 : 94;
    const int h = forHorizontalSlider ? 74 : 38;
    auto img = newImage (w, h);
    Graphics g (img);

    const auto cap = forHorizontalSlider ? Rectangle<float> (12.0f, 4.0f, 39.0f, 66.0f)
                                         : Rectangle<float> (4.0f, 6.0f, 86.0f, 26.0f);
    for (int i = 0; i < 4; ++i)
    {
        g.setColour (Colours::black.withAlpha (0.12f));
        // Four layers, grown by 4 down to 1 and each at alpha 0.12, stack into a shadow that
        // darkens toward the cap edge and is shifted 1.5 down.
        g.fillRoundedRectangle (cap.expanded ((float) (4 - i)).translated (0.0f, 1.5f), 7.0f + (float) (4 - i));
    }
    g.setGradientFill (ColourGradient (Colour (0xFFE3E9F0), cap.getX(), cap.getY(),
                                       Colour (0xFF7E8DA0), cap.getX(), cap.getBottom(), false));
    g.fillRoundedRectangle (cap, 6.0f);
    g.setColour (Colour (0xFF3A495B));
    g.drawRoundedRectangle (cap.reduced (0.5f), 6.0f, 1.0f);
    // An inner rim highlight, fading out within 12 pixels of the cap's top edge.
    g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.7f), cap.getX(), cap.getY(),
                                       Colours::white.withAlpha (0.0f), cap.getX(), cap.getY() + 12.0f, false));
    g.drawRoundedRectangle (cap.reduced (1.5f), 5.0f, 1.0f);

    // Grooves either side of the centre, and the centre line.
    const float c = forHorizontalSlider ? cap.getCentreX() : cap.getCentreY();
    // c is the middle of the cap along the slider's travel: 31.5 in x for the horizontal thumb
    // (cap 12 to 51) and 19 in y for the vertical one. Grooves sit 8 and 13 units either side.
    // Each groove is a dark 1.5-wide line followed by a light 1-wide line just past it, and stops
    // 9 units short of the cap ends.
    for (float off : { -13.0f, -8.0f, 8.0f, 13.0f })
    {
        const float p = c + off;
        if (forHorizontalSlider)
        {
            g.setColour (Colour (0xFF56657A));
            g.fillRect (p - 1.0f, cap.getY() + 9.0f, 1.5f, cap.getHeight() - 18.0f);
            g.setColour (Colours::white.withAlpha (0.55f));
            g.fillRect (p + 0.5f, cap.getY() + 9.0f, 1.0f, cap.getHeight() - 18.0f);
        }
        else
        {
            g.setColour (Colour (0xFF56657A));
            g.fillRect (cap.getX() + 9.0f, p - 1.0f, cap.getWidth() - 18.0f, 1.5f);
            g.setColour (Colours::white.withAlpha (0.55f));
            g.fillRect (cap.getX() + 9.0f, p + 0.5f, cap.getWidth() - 18.0f, 1.0f);
        }
    }
    // The centre line is darker and longer than the grooves, stopping 5 units short of the cap
    // ends.
    g.setColour (Colour (0xFF0E1621));
    if (forHorizontalSlider)
        g.fillRect (c - 1.5f, cap.getY() + 5.0f, 3.0f, cap.getHeight() - 10.0f);
    else
        g.fillRect (cap.getX() + 5.0f, c - 1.5f, cap.getWidth() - 10.0f, 3.0f);
    return img;
}

//==============================================================================
// Level-bar ramp: position 0..1 along the bar (the fader's gain scale, 0 dB
// at e^-0.3), quiet teal through green and yellow to red, with shading across
// the bar and thin segment gaps along it.
Colour rampColour (float p)
{
    // Colour is interpolated linearly between the surrounding pair of stops. For example, p = 0.71
    // lies between 0.68 and 0.74, so t = 0.5 mixes those two colours equally. The 0.74 stop sits
    // close to e^-0.3 (about 0.7408), the 0 dB position. Any p above 1 falls through to the last
    // stop.
    struct Stop { float pos; uint32 argb; };
    static const Stop stops[] = { { 0.00f, 0xFF14506A }, { 0.30f, 0xFF1F8A8A }, { 0.55f, 0xFF2FBF71 },
                                  { 0.68f, 0xFF9BD94A }, { 0.74f, 0xFFFFCC02 }, { 0.88f, 0xFFFF8A1E },
                                  { 1.00f, 0xFFFF3030 } };
    for (size_t i = 1; i < std::size (stops); ++i)
        if (p <= stops[i].pos)
        {
            const float t = (p - stops[i - 1].pos) / (stops[i].pos - stops[i - 1].pos);
            return Colour (stops[i - 1].argb).interpolatedWith (Colour (stops[i].argb), t);
        }
    return Colour (stops[std::size (stops) - 1].argb);
}

// The bar is 540 pixels along and 14 across, stored without alpha. p = along / 539, so the first
// and last pixels take exactly the first and last ramp colours.
Image makeLevelBar (bool horizontal)
{
    const int length = 540, thickness = 14;
    auto img = newImage (horizontal ? length : thickness, horizontal ? thickness : length, Image::RGB);
    for (int along = 0; along < length; ++along)
    {
        const float p = (float) along / (float) (length - 1);
        const Colour base = rampColour (p);
        // Every sixth pixel (along % 6 == 5) is darkened, which cuts the bar into 90 segments of
        // five lit pixels and one dark one.
        const bool gap = along % 6 == 5;
        for (int across = 0; across < thickness; ++across)
        {
            const float t = ((float) across + 0.5f) / (float) thickness;
            // Rounded profile: brighter along the middle, darker at the edges.
            float shade = 0.72f + 0.42f * std::sin (pi * t);
            // Sampled at pixel centres, the shade runs from about 0.77 at the outer rows to about
            // 1.14 in the middle, so the centre is brighter than the ramp colour. Gap pixels are
            // further multiplied by 0.62.
            if (gap)
                shade *= 0.62f;
            auto c = base.withMultipliedBrightness (shade);
            // The first 30% across gets up to a 10% mix of white, about 8.8% on row 0. That is the
            // top rows of the horizontal bar and the left columns of the vertical one.
            if (t < 0.3f)
                c = c.interpolatedWith (Colours::white, 0.10f * (0.3f - t) / 0.3f);
            const int x = horizontal ? along : across;
            // The vertical bar flips along, so p = 0 lands on the bottom row.
            const int y = horizontal ? across : length - 1 - along;
            img.setPixelAt (x, y, c);
        }
    }
    return img;
}

//==============================================================================
// Control-panel background, 1628 x 623. The knobs, the LED and their value
// texts are laid out by the panel at fixed fractions; this picture carries
// their labels, scales and the section frames around them.
struct KnobSpot
{
    // rx..rh are fractions of the panel's width and height. yOffset is in strip-frame units and is
    // scaled with the frame in frameRect. These fractions must match the ones the panel lays its
    // controls out with, or the wells, scales and labels drawn here miss the knobs.
    const char* label;
    double rx, ry, rw, rh; // relative bounds of the control
    int yOffset;           // frame offset of the strip
};

// Worked example, SEMITONES on the 1628 x 623 panel: the bounds scale to (215.07, 175.14, 100.03,
// 175.14), then round outward to (215, 175, 101, 176). frameRect gives s = 101/64, about 1.58, and
// a 101-pixel frame at y = 175 + 37.5 - 23 x 1.58, about 176.2.
const KnobSpot knobSpots[] = {
    { "SEMITONES", 0.132104, 0.281124, 0.0614439, 0.281124, -23 },
    { "CENTS", 0.138249, 0.650602, 0.0491551, 0.236948, -27 },
    { "BASS", 0.324117, 0.578313, 0.0675883, 0.305221, -22 },
    { "MID", 0.465438, 0.578313, 0.0675883, 0.305221, -22 },
    { "TREBLE", 0.608295, 0.578313, 0.0675883, 0.305221, -22 },
    { "PAN", 0.81106, 0.650602, 0.0491551, 0.236948, -27 },
    { "MIX", 0.804916, 0.281124, 0.0614439, 0.281124, -23 },
};

// On the full panel this scales to a 96 x 96 box at (1107, 50), so the 54-pixel LED frame is drawn
// at a scale of about 1.78.
const Rectangle<double> ledRelative (0.680492, 0.0803213, 0.0583717, 0.15261);

// Where a strip frame lands inside a control of the given bounds, as the
// image-strip control draws it.
Rectangle<float> frameRect (Rectangle<float> bounds, float frameSize, float yOffset)
{
    // A square frame is fitted by the smaller side, centred, then moved down by yOffset frame
    // units times the scale; negative offsets move it up.
    const float s = jmin (bounds.getWidth() / frameSize, bounds.getHeight() / frameSize);
    const float x = bounds.getX() + (bounds.getWidth() - frameSize * s) / 2.0f;
    const float y = bounds.getY() + (bounds.getHeight() - frameSize * s) / 2.0f + yOffset * s;
    return { x, y, frameSize * s, frameSize * s };
}

// Scales a fractional rectangle to pixels and rounds outward to whole pixels: left and top are
// floored, right and bottom are ceiled.
Rectangle<float> scaled (Rectangle<double> r, double w, double h)
{
    return Rectangle<double> (r.getX() * w, r.getY() * h, r.getWidth() * w, r.getHeight() * h)
        .getSmallestIntegerContainer()
        .toFloat();
}

// The kerned font is left set on g after the call. Text is not shortened with an ellipsis when it
// overflows the area.
void drawSpacedText (Graphics& g, const String& text, Rectangle<float> area, Justification j, float spacing)
{
    g.setFont (g.getCurrentFont().withExtraKerningFactor (spacing));
    g.drawText (text, area, j, false);
}

Image makeControlPanel (const Fonts& fonts)
{
    const int W = 1628, H = 623;
    auto img = newImage (W, H);
    Graphics g (img);
    const Rectangle<float> all (0.0f, 0.0f, (float) W, (float) H);
    // This corner radius is used for the plate fill, its clip path and both outlines, reduced by
    // each outline's inset.
    const float corner = 34.0f;

    // Plate.
    g.setGradientFill (ColourGradient (Colour (0xFF223144), 0.0f, 0.0f, Colour (0xFF121B26), 0.0f, (float) H, false));
    // The plate fill uses a vertical gradient from the top edge to the bottom edge.
    g.fillRoundedRectangle (all, corner);

    // Fine brushed texture, clipped to the plate.
    {
        // The clip to the rounded plate is saved and restored, so the texture and top light stop
        // at the corners and the outlines drawn afterwards are not clipped.
        Graphics::ScopedSaveState state (g);
        Path plate;
        plate.addRoundedRectangle (all, corner);
        g.reduceClipRegion (plate);
        // The fixed seed gives the same texture on every run, so regenerating the image gives the
        // same picture. Every second row gets a one-pixel line, randomly white or black, with
        // alpha between 0.012 and 0.030.
        Random rng (1628623);
        for (int y = 0; y < H; y += 2)
        {
            g.setColour ((rng.nextBool() ? Colours::white : Colours::black).withAlpha (0.012f + 0.018f * rng.nextFloat()));
            g.fillRect (0, y, W, 1);
        }
        // Top light and bottom shade.
        g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.06f), 0.0f, 0.0f,
                                           Colours::white.withAlpha (0.0f), 0.0f, 120.0f, false));
        // The top light covers the first 120 rows, fading from alpha 0.06 to nothing.
        g.fillRect (all.withHeight (120.0f));
    }
    g.setColour (Colour (0xFF0A1018));
    g.drawRoundedRectangle (all.reduced (1.5f), corner - 1.5f, 3.0f);
    g.setColour (Colour (0xFF3A4B60));
    g.drawRoundedRectangle (all.reduced (5.0f), corner - 5.0f, 2.0f);

    // Screws in three corners (the top-right one holds the seasonal drawing).
    for (auto p : { Point<float> (34.0f, 34.0f), Point<float> (34.0f, (float) H - 34.0f),
                    Point<float> ((float) W - 34.0f, (float) H - 34.0f) })
    {
        // Each screw is a 20-pixel disc placed 34 pixels in from its corner, with a diagonal slot.
        g.setGradientFill (ColourGradient (Colour (0xFF5A6B80), p.x, p.y - 10.0f, Colour (0xFF1A2430), p.x, p.y + 10.0f, false));
        g.fillEllipse (p.x - 10.0f, p.y - 10.0f, 20.0f, 20.0f);
        g.setColour (Colour (0xFF0A1018));
        g.drawLine (p.x - 6.0f, p.y + 4.0f, p.x + 6.0f, p.y - 4.0f, 3.0f);
    }

    // Sections: pitch (left), tone (middle), output (right).
    auto section = [&] (Rectangle<float> r, const String& title)
    {
        // Each section is a translucent dark rounded box with an outline, plus a faint light line
        // just below its bottom edge.
        g.setColour (Colours::black.withAlpha (0.28f));
        g.fillRoundedRectangle (r, 22.0f);
        g.setColour (Colour (0xFF0A1018).withAlpha (0.8f));
        g.drawRoundedRectangle (r.reduced (1.0f), 21.0f, 2.0f);
        g.setColour (Colours::white.withAlpha (0.06f));
        g.drawLine (r.getX() + 22.0f, r.getBottom() + 1.0f, r.getRight() - 22.0f, r.getBottom() + 1.0f, 2.0f);

        // Title in a notch of the top edge.
        g.setFont (fonts.bld (30.0f));
        // The tab width is measured with the same 0.18 kerning that drawSpacedText applies, plus
        // 36 pixels of padding. The tab is 38 pixels high and starts 19 above the section's top,
        // so it is centred on that edge.
        const float tw = g.getCurrentFont().withExtraKerningFactor (0.18f).getStringWidthFloat (title) + 36.0f;
        const Rectangle<float> tab (r.getCentreX() - tw / 2.0f, r.getY() - 19.0f, tw, 38.0f);
        g.setColour (Colour (0xFF1C2A3A));
        g.fillRoundedRectangle (tab, 19.0f);
        g.setColour (palette::accent.withAlpha (0.55f));
        g.drawRoundedRectangle (tab.reduced (1.0f), 18.0f, 2.0f);
        g.setColour (palette::accent);
        drawSpacedText (g, title, tab.translated (4.0f, 1.0f), Justification::centred, 0.18f);
    };
    // Boxes in panel pixels. The pitch and output boxes span the columns of the left knobs (x 215
    // to 316 for SEMITONES) and the right knobs, and the tone box sits under the name.
    section ({ 120.0f, 92.0f, 290.0f, 490.0f }, "PITCH");
    section ({ 480.0f, 300.0f, 690.0f, 282.0f }, "TONE");
    section ({ 1218.0f, 92.0f, 290.0f, 490.0f }, "OUTPUT");

    // Name and subtitle over the tone section.
    g.setColour (palette::text);
    // The name and the subtitle start at the tone section's left edge. The two short bars under
    // them, in accent and output colours, are laid out 8 pixels apart.
    g.setFont (fonts.bld (92.0f));
    drawSpacedText (g, "HALVERN", { 480.0f, 70.0f, 600.0f, 110.0f }, Justification::centredLeft, 0.12f);
    g.setColour (palette::icon);
    g.setFont (fonts.reg (32.0f));
    drawSpacedText (g, "REAL-TIME PITCH SHIFTER", { 484.0f, 172.0f, 600.0f, 44.0f }, Justification::centredLeft, 0.20f);
    g.setColour (palette::accent.withAlpha (0.7f));
    g.fillRoundedRectangle (484.0f, 230.0f, 120.0f, 5.0f, 2.5f);
    g.setColour (palette::output.withAlpha (0.8f));
    g.fillRoundedRectangle (612.0f, 230.0f, 44.0f, 5.0f, 2.5f);

    // Power LED seat and label.
    const auto led = frameRect (scaled (ledRelative, W, H), 54.0f, 0.0f);
    // The seat shadow is the LED frame shrunk by 8% of its width on each side and lowered 3
    // pixels. The label is centred under the frame.
    g.setColour (Colours::black.withAlpha (0.3f));
    g.fillEllipse (led.reduced (led.getWidth() * 0.08f).translated (0.0f, 3.0f));
    g.setColour (palette::icon);
    g.setFont (fonts.bld (26.0f));
    drawSpacedText (g, "POWER", { led.getCentreX() - 80.0f, led.getBottom() + 4.0f, 160.0f, 34.0f }, Justification::centred, 0.2f);

    // Knob wells, scales and labels.
    for (const auto& k : knobSpots)
    {
        // Each knob's frame is found the same way as in the SEMITONES example. The ring radius
        // matches drawKnob's 28 units at the frame's scale s, about 44 pixels for SEMITONES.
        const auto bounds = scaled ({ k.rx, k.ry, k.rw, k.rh }, W, H);
        const auto f = frameRect (bounds, 64.0f, (float) k.yOffset);
        const float s = f.getWidth() / 64.0f;
        const float cx = f.getCentreX(), cy = f.getCentreY();
        const float ringR = 28.0f * s;

        // Well.
        g.setGradientFill (ColourGradient (Colours::black.withAlpha (0.45f), cx, cy,
                                           Colours::black.withAlpha (0.0f), cx + ringR + 14.0f * s, cy, true));
        // The well is a radial shade reaching 14 frame units beyond the ring.
        g.fillEllipse (cx - ringR - 14.0f * s, cy - ringR - 14.0f * s, 2 * (ringR + 14.0f * s), 2 * (ringR + 14.0f * s));

        // Scale: 11 ticks, the ends and the centre longer.
        for (int i = 0; i <= 10; ++i)
        {
            // The ticks use drawKnob's sweep, 27 degrees apart. Tick 5 is at angle 0, the position
            // of strip proportion 0.5. Line widths are fixed pixels and do not scale with s.
            const float a = -0.75f * pi + 1.5f * pi * (float) i / 10.0f;
            const bool major = i == 0 || i == 5 || i == 10;
            g.setColour (major ? palette::label.withAlpha (0.8f) : palette::icon.withAlpha (0.7f));
            g.drawLine (Line<float> (polar (cx, cy, ringR + 5.0f * s, a), polar (cx, cy, ringR + (major ? 10.5f : 8.0f) * s, a)),
                        major ? 3.0f : 2.0f);
        }

        // Label above the knob.
        g.setColour (palette::label);
        // The label height is 13 s + 10, capped at 30. CENTS has bounds 81 x 148, so s is about
        // 1.27 and the height is about 26.5; SEMITONES would reach 30.5 and is capped.
        g.setFont (fonts.bld (jmin (30.0f, 13.0f * s + 10.0f)));
        drawSpacedText (g, k.label, { cx - 130.0f, f.getY() - 42.0f, 260.0f, 36.0f }, Justification::centred, 0.14f);
    }
    return img;
}

//==============================================================================
// Previews.
std::unique_ptr<Drawable> loadSvg (const File& f)
{
    // Returns null both when the XML does not parse and when its root is not an svg element;
    // callers treat null as unusable.
    auto xml = parseXML (f);
    if (xml == nullptr || ! xml->hasTagName ("svg"))
        return {};
    return Drawable::createFromSVG (*xml);
}

// Icons are sorted by name into a six-column grid of 150-pixel cells, with the row count rounded
// up (13 icons make 3 rows). Each cell gets a name caption, or a red error text when the SVG
// cannot be used.
void previewIcons (const File& iconsDir, const Fonts& fonts, const File& out)
{
    auto files = iconsDir.findChildFiles (File::findFiles, false, "*.svg");
    files.sort();
    const int cell = 150, cols = 6;
    const int rows = (files.size() + cols - 1) / cols;
    auto img = newImage (cols * cell, rows * cell, Image::RGB);
    Graphics g (img);
    g.fillAll (palette::background);

    for (int i = 0; i < files.size(); ++i)
    {
        const int x0 = (i % cols) * cell, y0 = (i / cols) * cell;
        auto d = loadSvg (files[i]);
        g.setColour (palette::panel);
        g.fillRect (x0 + 2, y0 + 2, cell - 4, cell - 4);
        g.setColour (palette::label);
        g.setFont (fonts.reg (13.0f));
        g.drawText (files[i].getFileNameWithoutExtension(), x0 + 4, y0 + cell - 22, cell - 8, 18, Justification::centred);
        if (d == nullptr)
        {
            g.setColour (Colours::red);
            g.drawText ("PARSE ERROR", x0, y0, cell, cell - 20, Justification::centred);
            continue;
        }
        // Files whose names start with season or new_version are drawn in their own colours at 100
        // and 40 pixels. All other icons are drawn as single-colour shapes whose black is swapped
        // per state.
        const bool coloured = files[i].getFileName().startsWith ("season") || files[i].getFileName().startsWith ("new_version");
        if (coloured)
        {
            d->drawWithin (g, Rectangle<float> ((float) x0 + 10, (float) y0 + 8, 100, 100), RectanglePlacement::centred, 1.0f);
            d->drawWithin (g, Rectangle<float> ((float) x0 + 110, (float) y0 + 10, 40, 40), RectanglePlacement::centred, 1.0f);
            continue;
        }
        // Large in the icon colour; then the toolbar states at 26 px with a 3 px edge indent.
        auto big = d->createCopy();
        big->replaceColour (Colours::black, palette::icon);
        big->drawWithin (g, Rectangle<float> ((float) x0 + 35, (float) y0 + 8, 80, 80), RectanglePlacement::centred, 1.0f);
        // The four samples show the icon colour plain, the text colour over the hover fill, the
        // accent colour, and white over red. The rounded fills use a corner of one eighth of the
        // 26-pixel size.
        const Colour states[] = { palette::icon, palette::text, palette::accent, Colours::white };
        for (int s = 0; s < 4; ++s)
        {
            const Rectangle<float> b ((float) x0 + 8 + (float) s * 34, (float) y0 + 96, 26, 26);
            if (s == 1)
            {
                g.setColour (palette::buttonOver);
                g.fillRoundedRectangle (b, 26.0f / 8.0f);
            }
            if (s == 3)
            {
                g.setColour (Colours::red);
                g.fillRoundedRectangle (b, 26.0f / 8.0f);
            }
            auto c = d->createCopy();
            c->replaceColour (Colours::black, states[s]);
            c->drawWithin (g, b.reduced (3.0f), RectanglePlacement::centred, 1.0f);
        }
    }
    writePng (out, img);
}

void previewPanel (const Image& background, const Image& knobs, const Image& led, const Fonts& fonts,
                   const File& december, const File& out)
{
    // 651 x 249 is the 1628 x 623 background at about 0.4. The zoom doubles it, and 20 pixels of
    // margin surround it.
    const int W = 651, H = 249, zoom = 2;
    auto img = newImage (W * zoom + 40, H * zoom + 40, Image::RGB);
    Graphics g (img);
    g.fillAll (palette::panel);
    // The scale is applied first and the translation after it, so a point p maps to 2p + 20 and
    // the margin is 20 output pixels.
    g.addTransform (AffineTransform::scale ((float) zoom).translated (20.0f, 20.0f));
    // The background is resampled once to 651 x 249 with high quality, then drawn one to one under
    // the zoom.
    g.drawImage (background.rescaled (W, H, Graphics::highResamplingQuality), 0, 0, W, H, 0, 0, W, H);

    // One sample value text per knob spot, in the same order as knobSpots.
    const char* values[] = { "+3", "-15", "-20", "0", "+35", "0", "100" };
    int n = 0;
    for (const auto& k : knobSpots)
    {
        const auto b = scaled ({ k.rx, k.ry, k.rw, k.rh }, W, H);
        const auto f = frameRect (b, 64.0f, (float) k.yOffset);
        // Frames 40, 52, and so on up to 112 show each knob at a different position; all lie
        // inside the 127-frame strip.
        const int frame = 40 + n * 12;
        g.drawImage (knobs.getClippedImage ({ 0, frame * 64, 64, 64 }), f);
        // The value box sits at the bottom of the control's bounds: at most 20 high, and 0.75 of
        // the width capped at 80.
        const int th = jmin (20, (int) b.getHeight() - 15);
        const int tw = roundToInt (0.75 * jmin (80.0f, b.getWidth()));
        g.setColour (palette::knobText);
        g.setFont (fonts.reg (14.0f));
        g.drawText (values[n], Rectangle<float> (b.getX() + (b.getWidth() - (float) tw) / 2.0f, b.getBottom() - (float) th, (float) tw, (float) th),
                    Justification::centred, false);
        ++n;
    }
    // The lit LED frame is the one at y 54, placed in the same frame as on the panel.
    g.drawImage (led.getClippedImage ({ 0, 54, 54, 54 }), frameRect (scaled (ledRelative, W, H), 54.0f, 0.0f));
    // The December drawing goes in the top-right corner, which has no screw. If the file cannot be
    // used, the corner stays empty.
    if (auto d = loadSvg (december))
        d->drawWithin (g, { (float) W - 42.0f, 2.0f, 40.0f, 40.0f }, RectanglePlacement::stretchToFit, 1.0f);
    writePng (out, img);
}

void previewStatusBar (const Image& thumbH, const Image& barH, const Image& sw, const Fonts& fonts, const File& out)
{
    // Two 30-pixel status-bar rows, 10 pixels apart, at three times size. Row 0 shows moderate
    // levels with the switch off; row 1 shows near-full levels, the output gain at maximum and the
    // switch on.
    const int W = 560, H = 30, zoom = 3;
    auto img = newImage (W * zoom, (H * 2 + 10) * zoom, Image::RGB);
    Graphics g (img);
    g.fillAll (palette::background);
    g.addTransform (AffineTransform::scale ((float) zoom));

    const Colour barColour (0xFF17212B);
    const Colour meterBg = barColour.brighter (0.1f);
    for (int row = 0; row < 2; ++row)
    {
        Graphics::ScopedSaveState state (g);
        g.addTransform (AffineTransform::translation (0.0f, (float) row * (H + 10)));
        g.setColour (barColour);
        g.fillRect (0, 0, W, H);
        // A fader is drawn as a label, two level bars and a thumb, starting at x and 180 pixels
        // wide in total.
        auto fader = [&] (int x, const String& label, Colour colour, float gain, float level0, float level1)
        {
            g.setFont (fonts.bld (16.0f));
            // The label box is 1.25 times the rounded-up text width, and the text is right-aligned
            // 4 pixels short of its end.
            const int lw = roundToInt (std::ceil (g.getCurrentFont().getStringWidthFloat (label)) * 1.25f);
            g.setColour (colour);
            g.drawText (label, x, 0, lw - 4, H, Justification::centredRight, true);
            // t is the thumb width when drawn at the bar height with its aspect kept: 30 x 63 /
            // 74, about 25.5 pixels.
            const float t = (float) H * (float) thumbH.getWidth() / (float) thumbH.getHeight();
            // The bars are inset by half a thumb on each side, so the thumb's centre travels
            // exactly over them, and they lose 3 pixels at the top and bottom.
            const Rectangle<float> area ((float) (x + lw), 0.0f, (float) (180 - lw), (float) H);
            const auto region = Rectangle<float> (area.getX() + t / 2, 3.0f, area.getWidth() - t, (float) H - 6.0f);
            // Two bars and three gaps fill the region exactly: 2 thick + 3 x 0.25 thick = 2.75
            // thick, the region's height of 24.
            const float thick = region.getHeight() / 2.75f, gap = thick * 0.25f;
            const float levels[] = { level0, level1 };
            for (int b = 0; b < 2; ++b)
            {
                auto bar = Rectangle<float> (region.getX(), region.getY() + gap + (float) b * (thick + gap), region.getWidth(), thick)
                               .getSmallestIntegerContainer()
                               .toFloat();
                g.setColour (meterBg);
                g.fillRect (bar);
                // The whole ramp is rescaled to the full bar and the clip reveals only the lit
                // part. The colour at each point therefore depends on its position, not on the
                // level. One pixel is held back, floored at zero.
                const float filled = jmax (0.0f, levels[b] * bar.getWidth() - 1.0f);
                Graphics::ScopedSaveState s2 (g);
                g.reduceClipRegion (bar.withWidth (filled).getSmallestIntegerContainer());
                g.drawImage (barH.rescaled ((int) bar.getWidth(), (int) bar.getHeight(), Graphics::highResamplingQuality), bar);
            }
            // Gain 0 puts the thumb centre at the left end of the bars and gain 1 at the right
            // end.
            const float pos = area.getX() + t / 2 + gain * (area.getWidth() - t);
            g.drawImage (thumbH, Rectangle<float> (pos - t / 2, 0.0f, t, (float) H));
        };
        // 0.7408 is about e^-0.3, which on the ramp's scale is 0 dB.
        fader (0, "INP", palette::input, 0.7408f, row == 0 ? 0.55f : 0.99f, row == 0 ? 0.62f : 0.9f);
        fader (370, "OUT", palette::output, row == 0 ? 0.6f : 1.0f, 0.35f, 0.4f);

        // Bypass switch.
        g.setFont (fonts.reg (16.0f));
        // The switch is placed right of the label, offset by 1.25 times the rounded-up label
        // width. Its width is limited to 3 times that width minus the offset, and at most 60
        // pixels.
        const float tw = g.getCurrentFont().getStringWidthFloat ("Bypass:");
        g.setColour (palette::text.withAlpha ((uint8) 0xBF));
        g.drawText ("Bypass:", 212, 0, 80, H, Justification::centredLeft, true);
        const int dx = roundToInt (std::ceil (tw) * 1.25f);
        const int dw = jmin (3 * (int) std::ceil (tw) - dx, 2 * H);
        // row x 64 picks the off frame for row 0 and the on frame for row 1. The jmax keeps the
        // drawn width from going negative.
        g.drawImage (sw.getClippedImage ({ 0, row * 64, 134, 64 }),
                     Rectangle<float> ((float) (210 + dx + 2), 4.0f, (float) jmax (dw - 4, 0), (float) (H - 6)));
    }
    writePng (out, img);
}

// Every image as the program shows it (decoded back from the written files).
void previewImages (const File& images, const File& out)
{
    // Every image is reloaded from the images directory, so the sheet shows the encoded files
    // rather than the in-memory images.
    auto load = [&] (const char* name) { return ImageFileFormat::loadFrom (images.getChildFile (name)); };
    auto img = newImage (900, 640, Image::RGB);
    Graphics g (img);
    g.fillAll (palette::background);

    // The logo is shown at half size, small on the header colour, at 120 pixels, and next to the
    // separately rendered 100-pixel file.
    const auto logo = load ("logo.png");
    g.drawImage (logo, 10, 10, 256, 256, 0, 0, 512, 512);
    g.setColour (palette::header);
    g.fillRect (280, 10, 250, 60);
    g.drawImage (logo.rescaled (30, 30, Graphics::highResamplingQuality), 295, 25, 30, 30, 0, 0, 30, 30);
    g.drawImage (logo.rescaled (120, 120, Graphics::highResamplingQuality), 280, 80, 120, 120, 0, 0, 120, 120);
    g.drawImage (load ("logo_100.png"), 410, 80, 100, 100, 0, 0, 100, 100);

    // The whole LED image is shown at 1x and 2x.
    const auto led = load ("power_led.png");
    g.drawImage (led, 540, 10, 54, 108, 0, 0, 54, 108);
    g.drawImage (led, 600, 10, 108, 216, 0, 0, 54, 108);

    const auto knobs = load ("knob_strip.png");
    int x = 10;
    // The sample frames cover the ends (0, 1, 125, 126), a quarter, the centre (63, pointing up)
    // and three quarters, each at 112 and 64 pixels.
    for (int f : { 0, 1, 32, 63, 95, 125, 126 })
    {
        g.drawImage (knobs, x, 280, 112, 112, 0, f * 64, 64, 64);
        g.drawImage (knobs, x + 24, 400, 64, 64, 0, f * 64, 64, 64);
        x += 120;
    }

    const auto sw = load ("bypass_switch.png");
    const auto pal = load ("switch_palette.png");
    g.drawImage (sw, 720, 10, 134, 128, 0, 0, 134, 128);
    // Each switch frame is also shown on its own at 56 x 24.
    g.drawImage (sw, 720, 150, 56, 24, 0, 0, 134, 64);
    g.drawImage (sw, 790, 150, 56, 24, 0, 64, 134, 64);
    g.drawImage (pal, 720, 190, 134, 128, 0, 0, 134, 128);

    g.drawImage (load ("fader_thumb_horizontal.png"), 10, 480, 63, 74, 0, 0, 63, 74);
    g.drawImage (load ("fader_thumb_vertical.png"), 90, 480, 94, 38, 0, 0, 94, 38);
    g.drawImage (load ("level_bar_horizontal.png"), 200, 480, 540, 14, 0, 0, 540, 14);
    // The same bar is stretched to three times its thickness to show the shading across it.
    g.drawImage (load ("level_bar_horizontal.png"), 200, 500, 540, 42, 0, 0, 540, 14);
    g.drawImage (load ("level_bar_vertical.png"), 860, 90, 14, 540, 0, 0, 14, 540);
    writePng (out, img);
}
} // namespace

int main (int argc, char** argv)
{
    // Only two forms are accepted: a resources directory alone, or a resources directory followed
    // by --preview and a directory. Anything else prints the usage line and exits with 2.
    if (argc != 2 && ! (argc == 4 && String (argv[2]) == "--preview"))
    {
        std::fprintf (stderr, "usage: %s <resources-dir> [--preview <dir>]\n", argv[0]);
        return 2;
    }
    // JUCE's GUI subsystem is set up for the whole run before any typeface, image or Graphics is
    // used.
    ScopedJuceInitialiser_GUI juce;

    // Relative paths are resolved against the current working directory.
    const File resources = File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const File images = resources.getChildFile ("images");
    images.createDirectory();

    Fonts fonts;
    MemoryBlock regular, bold;
    // If either font file is missing, the program exits with 1 before any image is written.
    if (! resources.getChildFile ("fonts/Roboto-Regular.ttf").loadFileAsData (regular)
        || ! resources.getChildFile ("fonts/Roboto-Bold.ttf").loadFileAsData (bold))
    {
        std::fprintf (stderr, "fonts not found under %s\n", resources.getFullPathName().toRawUTF8());
        return 1;
    }
    // Typefaces are built from the loaded bytes; a null result also ends the run with 1.
    fonts.regular = Typeface::createSystemTypefaceFor (regular.getData(), regular.getSize());
    fonts.bold = Typeface::createSystemTypefaceFor (bold.getData(), bold.getSize());
    if (fonts.regular == nullptr || fonts.bold == nullptr)
        return 1;

    // Images that both the written files and the previews use are built once here; the rest are
    // built inline where they are written.
    const auto led = makePowerLed();
    const auto knobs = makeKnobStrip();
    const auto panel = makeControlPanel (fonts);
    const auto sw = makeSwitch (palette::accent);
    const auto thumbH = makeFaderThumb (true);
    const auto barH = makeLevelBar (true);

    // ok is combined with &=, so every file is still attempted after a failure and the exit code
    // is 1 if any write failed.
    bool ok = true;
    // Only the LED and the knob strip, the two images made of stacked frames, get keywords giving
    // their frame size.
    ok &= writePng (images.getChildFile ("power_led.png"), led, { "frame_w=54", "frame_h=54" });
    ok &= writePng (images.getChildFile ("logo_100.png"), makeLogo (100));
    ok &= writePng (images.getChildFile ("knob_strip.png"), knobs, { "frame_w=64", "frame_h=64" });
    ok &= writePng (images.getChildFile ("control_panel.png"), panel);
    ok &= writePng (images.getChildFile ("logo.png"), makeLogo (512));
    ok &= writePng (images.getChildFile ("bypass_switch.png"), sw);
    // The rocker switch goes through the palette encoder and writeFile directly, without keywords.
    ok &= writeFile (images.getChildFile ("switch_palette.png"), halvern::generator::encodePalettePng (makePaletteSwitch()));
    ok &= writePng (images.getChildFile ("fader_thumb_horizontal.png"), thumbH);
    ok &= writePng (images.getChildFile ("fader_thumb_vertical.png"), makeFaderThumb (false));
    ok &= writePng (images.getChildFile ("level_bar_horizontal.png"), barH);
    ok &= writePng (images.getChildFile ("level_bar_vertical.png"), makeLevelBar (false));

    // The previews run only in the four-argument form. Their write results are not checked, so
    // they do not change the exit code.
    if (argc == 4)
    {
        const File preview = File::getCurrentWorkingDirectory().getChildFile (argv[3]);
        preview.createDirectory();
        previewIcons (resources.getChildFile ("icons"), fonts, preview.getChildFile ("icons.png"));
        previewPanel (panel, knobs, led, fonts, resources.getChildFile ("icons/season_december.svg"),
                      preview.getChildFile ("panel.png"));
        previewStatusBar (thumbH, barH, sw, fonts, preview.getChildFile ("statusbar.png"));
        previewImages (images, preview.getChildFile ("images.png"));
    }
    return ok ? 0 : 1;
}
