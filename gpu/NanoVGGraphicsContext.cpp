/*
 * A JUCE graphics context that turns drawing calls into NanoVG GL3 commands. Instances are created
 * and destroyed through the hooks that installContextHooks registers, and creation can fail, so
 * every drawing method first checks for a renderer. setFill only stores the paint; each fill, line
 * or glyph applies it when it draws. Images are uploaded once as textures, cached by pixel address
 * with use counts. Every font name registers the same embedded font, and glyph numbers are mapped
 * back to printable ASCII characters, which NanoVG then draws as text.
 */
#include "gpu/NanoVGGraphicsContext.h"

#include "gpu/vg/nanovg.h"
#include "gpu/vg/nanovg_gl.h"
#include "resources/Assets.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include <cmath>
#include <vector>

namespace juce
{
namespace
{
// Characters 32 (space) to 126 ('~'): the ones JUCE glyph numbers are mapped back to.
const String printableAsciiCharacters = []
{
    String s;

    // 95 characters, each of which becomes one entry in the glyph table.
    for (juce_wchar c = 32; c <= 126; ++c)
        s += String::charToString (c);

    return s;
}();

NVGcolor nvgColour (Colour c) noexcept
{
    return nvgRGBAf (c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha());
}

// Glyph number -> character for the embedded font, read from the font's own
// character map. Done without JUCE's typeface machinery, which must not be
// driven from the render thread.
const std::map<int, juce_wchar>& embeddedGlyphMap()
{
    // Built once, on the first call; if the font cannot be read, the map stays empty and every
    // glyph draws as '?'.
    static const std::map<int, juce_wchar> map = []
    {
        std::map<int, juce_wchar> m;
        const auto font = halvern::assets::robotoRegularTtf();
        stbtt_fontinfo info {};
        const int offset = stbtt_GetFontOffsetForIndex (font.data, 0);

        if (offset < 0 || ! stbtt_InitFont (&info, font.data, offset))
            return m;

        for (auto c : printableAsciiCharacters)
            m[stbtt_FindGlyphIndex (&info, (int) c)] = c;

        return m;
    }();

    return map;
}
} // namespace

//==============================================================================
NanoVGGraphicsContext::NanoVGGraphicsContext (OpenGLContext& owner)
    : ownerContext (owner)
{
    int flags = NVG_STENCIL_STROKES;

    // NanoVG adds its own edge smoothing only when the framebuffer does not multisample.
    if (! ownerContext.isMultisamplingEnabled())
        flags |= NVG_ANTIALIAS;

    // When creation fails, nvg stays null, no stroke handler or font is set, and every later call
    // does nothing.
    nvg = nvgCreateGL3 (flags);

    if (nvg == nullptr)
        return;

    // Maps JUCE end and joint styles to NanoVG, builds the path and strokes it. The fill colour is
    // used only for a plain-colour fill; otherwise the previous stroke colour stays.
    strokePathHandler = [this] (const Path& path, const PathStrokeType& type, const AffineTransform& t)
    {
        if (nvg == nullptr)
            return;

        switch (type.getEndStyle())
        {
            case PathStrokeType::butt:    nvgLineCap (nvg, NVG_BUTT); break;
            case PathStrokeType::square:  nvgLineCap (nvg, NVG_SQUARE); break;
            case PathStrokeType::rounded: nvgLineCap (nvg, NVG_ROUND); break;
        }

        switch (type.getJointStyle())
        {
            case PathStrokeType::mitered: nvgLineJoin (nvg, NVG_MITER); break;
            case PathStrokeType::curved:  nvgLineJoin (nvg, NVG_ROUND); break;
            case PathStrokeType::beveled: nvgLineJoin (nvg, NVG_BEVEL); break;
        }

        nvgStrokeWidth (nvg, type.getStrokeThickness());
        buildNvgPath (path, t);

        if (fill.isColour())
            nvgStrokeColor (nvg, nvgColour (fill.colour));

        nvgStroke (nvg);
    };

    loadFont (defaultFontName);
}

NanoVGGraphicsContext::~NanoVGGraphicsContext()
{
    // Frees the renderer's GL objects, cached textures and fonts: the GL context
    // must be current here.
    if (nvg != nullptr)
        nvgDeleteGL3 (nvg);

    // The cached texture ids and registered fonts belong to the renderer just deleted, so they are
    // dropped with it.
    nvg = nullptr;
    currentFont = nullptr;
    imageCache.clear();
    fonts.clear();
    strokePathHandler = nullptr;
}

void NanoVGGraphicsContext::installContextHooks()
{
    // Only the first call registers; later calls leave the installed hooks in place.
    if (! NanoVGContextHooks::isInstalled())
        NanoVGContextHooks::install (&NanoVGGraphicsContext::createForContext, &NanoVGGraphicsContext::destroy);
}

NanoVGGraphicsContext* NanoVGGraphicsContext::createForContext (OpenGLContext& owner)
{
    return new NanoVGGraphicsContext (owner);
}

void NanoVGGraphicsContext::destroy (NanoVGGraphicsContext* c) noexcept
{
    delete c;
}

//==============================================================================
void NanoVGGraphicsContext::setOrigin (Point<int> o)
{
    if (nvg != nullptr)
        nvgTranslate (nvg, (float) o.x, (float) o.y);
}

void NanoVGGraphicsContext::addTransform (const AffineTransform& t)
{
    // NanoVG takes the matrix column by column (a b c d e f, x' = a*x + c*y + e), hence mat00,
    // mat10, mat01, mat11, then the translation mat02, mat12.
    if (nvg != nullptr)
        nvgTransform (nvg, t.mat00, t.mat10, t.mat01, t.mat11, t.mat02, t.mat12);
}

bool NanoVGGraphicsContext::clipToRectangle (const Rectangle<int>& r)
{
    if (nvg != nullptr)
        nvgIntersectScissor (nvg, (float) r.getX(), (float) r.getY(), (float) r.getWidth(), (float) r.getHeight());

    // Reports whether any drawable area is left after the intersection.
    const auto b = getClipBounds();
    return b.getWidth() > 0 && b.getHeight() > 0;
}

bool NanoVGGraphicsContext::clipToRectangleList (const RectangleList<int>& list)
{
    if (nvg != nullptr)
        for (auto& r : list)
            nvgIntersectScissor (nvg, (float) r.getX(), (float) r.getY(), (float) r.getWidth(), (float) r.getHeight());

    const auto b = getClipBounds();
    return b.getWidth() > 0 && b.getHeight() > 0;
}

void NanoVGGraphicsContext::clipToPath (const Path& path, const AffineTransform& t)
{
    if (nvg == nullptr)
        return;

    // The scissor can only be a rectangle, so the clip becomes the transformed path's bounding
    // box, not its outline.
    const auto b = path.getBoundsTransformed (t);
    nvgIntersectScissor (nvg, b.getX(), b.getY(), b.getWidth(), b.getHeight());
}

bool NanoVGGraphicsContext::clipRegionIntersects (const Rectangle<int>& r)
{
    return getClipBounds().intersects (r);
}

Rectangle<int> NanoVGGraphicsContext::getClipBounds() const
{
    float x = 0.0f, y = 0.0f, w = (float) defaultClipWidth, h = (float) defaultClipHeight;

    if (nvg != nullptr)
        nvgCurrentScissor (nvg, x, y, w, h);

    // The float bounds are truncated: 10.7 becomes 10.
    return { (int) x, (int) y, (int) w, (int) h };
}

bool NanoVGGraphicsContext::isClipEmpty() const
{
    float x = 0.0f, y = 0.0f, w = (float) defaultClipWidth, h = (float) defaultClipHeight;

    if (nvg != nullptr)
        nvgCurrentScissor (nvg, x, y, w, h);

    // Only a negative width or height counts as empty here.
    return w < 0.0f || h < 0.0f;
}

void NanoVGGraphicsContext::saveState()
{
    if (nvg != nullptr)
        nvgSave (nvg);
}

void NanoVGGraphicsContext::restoreState()
{
    if (nvg != nullptr)
        nvgRestore (nvg);
}

void NanoVGGraphicsContext::beginTransparencyLayer (float opacity)
{
    // The alpha applies to each shape drawn inside the layer on its own; restoreState in
    // endTransparencyLayer brings back the previous alpha.
    saveState();

    if (nvg != nullptr)
        nvgGlobalAlpha (nvg, opacity);
}

void NanoVGGraphicsContext::endTransparencyLayer()
{
    restoreState();
}

void NanoVGGraphicsContext::setFill (const FillType& f)
{
    fill = f;
}

void NanoVGGraphicsContext::setOpacity (float a)
{
    int alpha = 0;

    // Values of 1 or above give 255; 0, negatives and NaN give 0. 0.5 * 255 = 127.5 rounds to 128.
    if (a >= 1.0f)
        alpha = 255;
    else if (a > 0.0f)
        alpha = (int) std::nearbyint (a * 255.0f); // halves go to the even neighbour

    // Only the plain colour gets the new alpha; gradient colours keep theirs.
    fill.colour = fill.colour.withAlpha ((uint8) alpha);
}

//==============================================================================
void NanoVGGraphicsContext::applyFillPaint()
{
    if (nvg == nullptr)
        return;

    if (fill.isGradient())
    {
        const auto& g = *fill.gradient;
        const int n = g.getNumColours();

        // With one colour stop, that colour is painted flat; with none, the fill's plain colour.
        if (n < 2)
        {
            nvgFillColor (nvg, nvgColour (n == 1 ? g.getColour (0) : fill.colour));
            return;
        }

        // NanoVG gradients have two colours, so any stops between the first and the last are
        // dropped.
        const auto first = nvgColour (g.getColour (0));
        const auto last = nvgColour (g.getColour (n - 1));
        const auto p1 = g.point1.transformedBy (fill.transform);
        const auto p2 = g.point2.transformedBy (fill.transform);

        // The radial gradient starts at point1 with radius 0 and ends at the distance to point2.
        if (g.isRadial)
            nvgFillPaint (nvg, nvgRadialGradient (nvg, p1.x, p1.y, 0.0f, p1.getDistanceFrom (p2), first, last));
        else
            nvgFillPaint (nvg, nvgLinearGradient (nvg, p1.x, p1.y, p2.x, p2.y, first, last));
    }
    else if (fill.isColour())
    {
        nvgFillColor (nvg, nvgColour (fill.colour));
    }
}

void NanoVGGraphicsContext::fillRect (const Rectangle<int>& r, bool)
{
    // The second argument is ignored: the rectangle blends like any other fill.
    fillRect (r.toFloat());
}

void NanoVGGraphicsContext::fillRect (const Rectangle<float>& r)
{
    if (nvg == nullptr)
        return;

    nvgBeginPath (nvg);
    applyFillPaint();
    nvgRect (nvg, r.getX(), r.getY(), r.getWidth(), r.getHeight());
    nvgFill (nvg);
}

void NanoVGGraphicsContext::fillRectList (const RectangleList<float>& list)
{
    for (auto& r : list)
        fillRect (r);
}

void NanoVGGraphicsContext::buildNvgPath (const Path& path, const AffineTransform& t)
{
    if (nvg == nullptr)
        return;

    // A copy, because applyTransform changes the path it is called on.
    Path p (path);
    p.applyTransform (t);
    nvgBeginPath (nvg);

    float cx = 0.0f, cy = 0.0f;
    int closed = 0;

    for (Path::Iterator it (p); it.next();)
    {
        switch (it.elementType)
        {
            case Path::Iterator::startNewSubPath:
                nvgMoveTo (nvg, it.x1, it.y1);
                cx = it.x1;
                cy = it.y1;
                break;

            case Path::Iterator::lineTo:
                nvgLineTo (nvg, it.x1, it.y1);
                cx = it.x1;
                cy = it.y1;
                break;

            case Path::Iterator::quadraticTo:
                // Degree elevation: each cubic control point lies 2/3 of the way from an end point
                // to the quadratic's control. From (0,0) through (3,0) to (3,3), the control
                // points are (2,0) and (3,1).
                nvgBezierTo (nvg,
                             cx + 2.0f / 3.0f * (it.x1 - cx), cy + 2.0f / 3.0f * (it.y1 - cy),
                             it.x2 + 2.0f / 3.0f * (it.x1 - it.x2), it.y2 + 2.0f / 3.0f * (it.y1 - it.y2),
                             it.x2, it.y2);
                cx = it.x2;
                cy = it.y2;
                break;

            case Path::Iterator::cubicTo:
                nvgBezierTo (nvg, it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
                cx = it.x3;
                cy = it.y3;
                break;

            case Path::Iterator::closePath:
                nvgClosePath (nvg);
                // Closed subpaths alternate: the first is solid, the second a hole, the third
                // solid again, and so on.
                nvgPathWinding (nvg, (closed++ % 2) == 0 ? NVG_SOLID : NVG_HOLE);
                break;
        }
    }
}

void NanoVGGraphicsContext::fillPath (const Path& path, const AffineTransform& t)
{
    if (nvg == nullptr)
        return;

    buildNvgPath (path, t);
    applyFillPaint();
    nvgFill (nvg);
}

void NanoVGGraphicsContext::drawLine (const Line<float>& l)
{
    if (nvg == nullptr)
        return;

    nvgBeginPath (nvg);
    nvgMoveTo (nvg, l.getStartX(), l.getStartY());
    nvgLineTo (nvg, l.getEndX(), l.getEndY());

    // Width, cap and join stay as the last stroke left them.
    if (fill.isColour())
        nvgStrokeColor (nvg, nvgColour (fill.colour));

    nvgStroke (nvg);
}

//==============================================================================
void NanoVGGraphicsContext::drawImage (const Image& image, const AffineTransform& t)
{
    if (nvg == nullptr || ! image.isValid())
        return;

    // The key is the address of the pixel data, so Images that share pixels share one texture. The
    // Image kept in the entry holds that data alive, so the address cannot be reused while the
    // entry exists.
    const auto key = [&]
    {
        const Image::BitmapData pixels (image, Image::BitmapData::readOnly);
        return (pointer_sized_uint) pixels.data;
    }();

    int texture = -1;

    if (auto it = imageCache.find (key); it != imageCache.end())
    {
        ++it->second.uses;
        texture = it->second.image;
    }
    else
    {
        // Converting a copy to ARGB gives every source format the 4-byte layout the loop below
        // reads.
        const auto argb = image.createCopy().convertedToFormat (Image::ARGB);
        const int w = argb.getWidth(), h = argb.getHeight();
        std::vector<unsigned char> rgba ((size_t) w * (size_t) h * 4);

        {
            const Image::BitmapData src (argb, Image::BitmapData::readOnly);

            for (int y = 0; y < h; ++y)
            {
                // JUCE keeps premultiplied B, G, R, A bytes; ours are R, G, B, A.
                const auto* s = src.getLinePointer (y);
                auto* d = rgba.data() + (size_t) y * (size_t) w * 4;

                for (int x = 0; x < w; ++x, s += src.pixelStride, d += 4)
                {
                    d[0] = s[2];
                    d[1] = s[1];
                    d[2] = s[0];
                    d[3] = s[3];
                }
            }
        }

        // The flag tells NanoVG that the bytes are already premultiplied, as JUCE stores them.
        texture = nvgCreateImageRGBA (nvg, w, h, NVG_IMAGE_PREMULTIPLIED, rgba.data());

        // A failed upload is not cached, so the next draw tries again.
        if (texture < 0)
            return;

        // Every entry with the fewest uses is evicted, and the rest lose that count: uses {5, 2,
        // 2, 7} leave {3, 5}. The cache can shrink by more than one entry.
        if ((int) imageCache.size() >= maxCachedImages)
        {
            int fewest = std::numeric_limits<int>::max();

            for (auto& e : imageCache)
                fewest = jmin (fewest, e.second.uses);

            for (auto it = imageCache.begin(); it != imageCache.end();)
            {
                if (it->second.uses == fewest)
                {
                    nvgDeleteImage (nvg, it->second.image);
                    it = imageCache.erase (it);
                }
                else
                {
                    it->second.uses -= fewest;
                    ++it;
                }
            }
        }

        imageCache[key] = { image, texture, 1 };
    }

    // Only the bounding box of the transformed image is drawn, axis-aligned, so rotation and shear
    // are not reproduced.
    const auto b = Rectangle<float> ((float) image.getWidth(), (float) image.getHeight()).transformedBy (t);

    nvgBeginPath (nvg);
    nvgRect (nvg, b.getX(), b.getY(), b.getWidth(), b.getHeight());
    // The pattern spans exactly the rectangle, so the texture is stretched to the box at full
    // alpha.
    nvgFillPaint (nvg, nvgImagePattern (nvg, b.getX(), b.getY(), b.getWidth(), b.getHeight(), 0.0f, texture, 1.0f));
    nvgFill (nvg);
}

//==============================================================================
bool NanoVGGraphicsContext::loadFont (const String& name)
{
    if (auto it = fonts.find (name); it != fonts.end())
    {
        currentFont = &it->second;
        return true;
    }

    if (nvg == nullptr)
        return false;

    const auto data = halvern::assets::robotoRegularTtf();

    // Every name registers the same embedded font data; the final 0 leaves that memory to its
    // owner.
    if (nvgCreateFontMem (nvg, name.toRawUTF8(), const_cast<unsigned char*> (data.data), (int) data.size, 0) < 0)
        return false;

    auto& map = fonts[name];
    // Each registered name gets its own copy of the shared glyph table.
    map = embeddedGlyphMap();
    currentFont = &map;
    return true;
}

void NanoVGGraphicsContext::setFont (const Font& f)
{
    font = f;

    if (nvg == nullptr)
        return;

    // The names as given, never the resolved typeface: resolving would create
    // typefaces here, through JUCE's typeface list, off the message thread.
    const auto key = f.getTypefaceName() + "-" + f.getTypefaceStyle();
    // When registering fails, drawing uses the default face loaded by the constructor.
    const auto face = loadFont (key) ? key : defaultFontName;

    nvgFontFaceId (nvg, nvgFindFont (nvg, face.toRawUTF8()));
    nvgFontSize (nvg, f.getHeight());
}

void NanoVGGraphicsContext::drawGlyph (int glyphNumber, const AffineTransform& t)
{
    if (nvg == nullptr || currentFont == nullptr)
        return;

    // Glyphs missing from the table draw as '?'. Every mapped character is ASCII 32..126, so its
    // low byte is its whole UTF-8 form.
    juce_wchar c = '?';

    if (auto it = currentFont->find (glyphNumber); it != currentFont->end())
        c = it->second;

    const char text[2] = { (char) (c & 0xff), 0 };
    nvgFillColor (nvg, nvgColour (fill.colour));
    // Only the translation of t is used: the glyph is placed at that point, with no scaling or
    // rotation.
    nvgText (nvg, t.mat02, t.mat12, text, nullptr);
}

bool NanoVGGraphicsContext::drawTextLayout (const AttributedString& text, const Rectangle<float>& area)
{
    if (nvg == nullptr)
        return true;

    nvgSave (nvg);
    nvgIntersectScissor (nvg, area.getX(), area.getY(), area.getWidth(), area.getHeight());
    // Top-left alignment makes y the top edge of the area.
    nvgTextAlign (nvg, NVG_ALIGN_TOP | NVG_ALIGN_LEFT);

    float x = area.getX();
    const float y = area.getY();
    const auto& all = text.getText();

    for (int i = 0; i < text.getNumAttributes(); ++i)
    {
        const auto& run = text.getAttribute (i);
        setFont (run.font);
        nvgFillColor (nvg, nvgColour (run.colour));

        // Ranges count characters, not bytes of the UTF-8 form.
        const auto part = all.substring (run.range.getStart(), run.range.getEnd());
        // nvgText returns the x after the text, so runs continue on one line at the area's top
        // with no wrapping; the scissor cuts off what overflows.
        x = nvgText (nvg, x, y, part.toRawUTF8(), nullptr);
    }

    // Restoring also undoes the scissor, alignment, font and colour set per run, but the font
    // member keeps the last run's font.
    nvgRestore (nvg);
    return true;
}

} // namespace juce
