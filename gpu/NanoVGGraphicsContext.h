#pragma once

#include <juce_opengl/juce_opengl.h>

#include <map>

struct NVGcontext;

// A JUCE graphics context whose drawing is done by our vector renderer
// (gpu/vg) on the OpenGL context it belongs to. One exists per live GL
// context: OpenGLContext::nanoVGContext, made at GL initialisation and deleted
// at GL shutdown with the GL context current (see installContextHooks).
//
// Threads: render thread only (the thread on which its GL context is current),
// between nvgBeginFrame and nvgEndFrame for drawing; Render3DManager opens and
// closes the frames. No locks; no member may be touched from another thread.
//
// The clip is a single scissor rectangle: non-rectangular clips become their
// bounding boxes. Whatever typeface JUCE asks for, text is drawn with the
// embedded Roboto Regular font.

namespace juce
{
class NanoVGGraphicsContext : public LowLevelGraphicsContext
{
public:
    explicit NanoVGGraphicsContext (OpenGLContext& owner);
    ~NanoVGGraphicsContext() override;

    // Makes every OpenGLContext create one of these at GL initialisation and
    // delete it at GL shutdown. Installs nothing when hooks are already in place.
    static void installContextHooks();
    static NanoVGGraphicsContext* createForContext (OpenGLContext& owner);
    static void destroy (NanoVGGraphicsContext* c) noexcept;

    //==============================================================================
    bool isVectorDevice() const override { return false; }
    void setOrigin (Point<int>) override;
    void addTransform (const AffineTransform&) override;
    float getPhysicalPixelScaleFactor() override { return pixelScale; }

    bool clipToRectangle (const Rectangle<int>&) override;
    bool clipToRectangleList (const RectangleList<int>&) override;
    void excludeClipRectangle (const Rectangle<int>&) override {}
    void clipToPath (const Path&, const AffineTransform&) override;
    void clipToImageAlpha (const Image&, const AffineTransform&) override {}

    bool clipRegionIntersects (const Rectangle<int>&) override;
    Rectangle<int> getClipBounds() const override;
    bool isClipEmpty() const override;

    void saveState() override;
    void restoreState() override;
    void beginTransparencyLayer (float opacity) override;
    void endTransparencyLayer() override;

    void setFill (const FillType&) override;
    void setOpacity (float) override;
    void setInterpolationQuality (Graphics::ResamplingQuality) override {}

    void fillRect (const Rectangle<int>&, bool replaceExistingContents) override;
    void fillRect (const Rectangle<float>&) override;
    void fillRectList (const RectangleList<float>&) override;
    void fillPath (const Path&, const AffineTransform&) override;
    void drawImage (const Image&, const AffineTransform&) override;
    void drawLine (const Line<float>&) override;

    void setFont (const Font&) override;
    const Font& getFont() override { return font; }
    void drawGlyph (int glyphNumber, const AffineTransform&) override;
    bool drawTextLayout (const AttributedString&, const Rectangle<float>&) override;

    //==============================================================================
    // Makes name the current font, creating it from the embedded font on first use.
    bool loadFont (const String& name);

    // The current path from a JUCE path under t; sub-paths alternate solid and hole.
    void buildNvgPath (const Path& path, const AffineTransform& t);

    // Sets the fill paint from `fill`; an image fill leaves the paint as it was.
    void applyFillPaint();

    struct CachedImage
    {
        Image source; // keeps the pixels (and so the key's address) alive
        int image = -1;
        int uses = 0;
    };

    static constexpr int maxCachedImages = 256;

    OpenGLContext& ownerContext;
    String defaultFontName { "Roboto-regular" };
    NVGcontext* nvg = nullptr;
    int frameDepth = 0;
    int defaultClipWidth = 0, defaultClipHeight = 0;
    float pixelScale = 1.0f;
    FillType fill;
    Font font;
    std::map<String, std::map<int, juce_wchar>> fonts;
    std::map<int, juce_wchar>* currentFont = nullptr;
    std::map<pointer_sized_uint, CachedImage> imageCache;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NanoVGGraphicsContext)
};

} // namespace juce
