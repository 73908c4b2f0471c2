#pragma once

// Halvern's own small vector renderer, offered under the well-known NanoVG
// function names so that drawing code reads the usual way. Back end: OpenGL 3.2
// core (gpu/vg/nanovg_gl.h).
//
// Threads: a context belongs to the thread on which its GL context is current
// (JUCE's OpenGL render thread). No call is thread-safe; every call that
// touches GL (drawing, image and font uploads, create and delete) needs that GL
// context current.
//
// Differences from the classic library worth knowing:
//  - Drawing happens at the call: nvgFill, nvgStroke and nvgText issue their GL
//    draws immediately (inside a frame) instead of at nvgEndFrame. They do
//    nothing outside nvgBeginFrame/nvgEndFrame (they still return the advance).
//  - nvgBeginFrame saves the GL state that drawing changes; nvgEndFrame restores
//    it, so the caller may composite afterwards.
//  - Compositing is always source-over on premultiplied colours.
//  - The draw target needs a stencil buffer that is zero where drawing happens
//    when a frame begins, apart from marks that this context's strokes left in it
//    earlier. Strokes leave marks that stay after nvgEndFrame; the context clears
//    the whole stencil buffer (beyond the viewport too) when it must: before a
//    stencilled fill that follows strokes, and when its 255 mark values run out.
//    A caller may clear the stencil between frames; one that uses the stencil
//    itself, or draws into more than one target with the context, clears the
//    target's stencil before each frame.

struct NVGcontext;

struct NVGcolor
{
    float r, g, b, a; // straight (not premultiplied), 0..1
};

enum NVGpaintKind
{
    NVG_PAINT_COLOR = 0,
    NVG_PAINT_LINEAR = 1,
    NVG_PAINT_RADIAL = 2,
    NVG_PAINT_IMAGE = 3
};

// A fill or stroke paint. Built by nvgLinearGradient, nvgRadialGradient and
// nvgImagePattern in the user space current when they are called; nvgFillPaint
// and nvgStrokePaint bind it to the current transform.
struct NVGpaint
{
    float xform[6];      // paint space -> user space (a, b, c, d, e, f)
    float extent[2];     // linear: gradient length in extent[0]; image: pattern size
    float radius;        // radial: inner radius
    float feather;       // radial: outer minus inner radius
    NVGcolor innerColor; // colour at the start; image: (1, 1, 1, alpha)
    NVGcolor outerColor;
    int image;           // image handle for NVG_PAINT_IMAGE, else 0
    int kind;            // NVGpaintKind
};

enum NVGwinding
{
    NVG_CCW = 1, // solid shapes
    NVG_CW = 2   // holes
};

enum NVGsolidity
{
    NVG_SOLID = 1,
    NVG_HOLE = 2
};

enum NVGlineCap
{
    NVG_BUTT = 0,
    NVG_ROUND = 1,
    NVG_SQUARE = 2,
    NVG_BEVEL = 3,
    NVG_MITER = 4
};

enum NVGalign
{
    NVG_ALIGN_LEFT = 1 << 0,
    NVG_ALIGN_CENTER = 1 << 1,
    NVG_ALIGN_RIGHT = 1 << 2,
    NVG_ALIGN_TOP = 1 << 3,
    NVG_ALIGN_MIDDLE = 1 << 4,
    NVG_ALIGN_BOTTOM = 1 << 5,
    NVG_ALIGN_BASELINE = 1 << 6
};

enum NVGimageFlags
{
    NVG_IMAGE_GENERATE_MIPMAPS = 1 << 0,
    NVG_IMAGE_REPEATX = 1 << 1,
    NVG_IMAGE_REPEATY = 1 << 2,
    NVG_IMAGE_FLIPY = 1 << 3,
    NVG_IMAGE_PREMULTIPLIED = 1 << 4, // pixels already premultiplied (JUCE images are)
    NVG_IMAGE_NEAREST = 1 << 5
};

// Calls with non-finite coordinates, sizes or transforms are ignored.

// ---- frame ---------------------------------------------------------------
// windowWidth/Height in logical pixels; the GL viewport (set by the caller) is
// that size times devicePixelRatio. (A caller may also give the viewport's own
// size with a ratio above 1, as the renderer manager does with its render scale:
// edges then blend over 1 / ratio of a pixel.) Resets the state stack to one
// default state.
void nvgBeginFrame (NVGcontext* ctx, float windowWidth, float windowHeight, float devicePixelRatio);
// Restores the GL state saved by nvgBeginFrame.
void nvgEndFrame (NVGcontext* ctx);

// ---- colours -------------------------------------------------------------
NVGcolor nvgRGB (unsigned char r, unsigned char g, unsigned char b);
NVGcolor nvgRGBf (float r, float g, float b);
NVGcolor nvgRGBA (unsigned char r, unsigned char g, unsigned char b, unsigned char a);
NVGcolor nvgRGBAf (float r, float g, float b, float a);

// ---- state ---------------------------------------------------------------
// The stack holds at most 32 states: nvgSave beyond that does nothing and
// nvgRestore never pops the last one.
void nvgSave (NVGcontext* ctx);
void nvgRestore (NVGcontext* ctx);
// Current state to defaults: fill white, stroke black, stroke width 1, miter
// limit 10, NVG_MITER, NVG_BUTT, alpha 1, identity, no scissor, font 0 size 16,
// NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE.
void nvgReset (NVGcontext* ctx);
void nvgGlobalAlpha (NVGcontext* ctx, float alpha);

// ---- render style --------------------------------------------------------
void nvgStrokeColor (NVGcontext* ctx, NVGcolor color);
void nvgStrokePaint (NVGcontext* ctx, NVGpaint paint);
void nvgFillColor (NVGcontext* ctx, NVGcolor color);
void nvgFillPaint (NVGcontext* ctx, NVGpaint paint);
void nvgMiterLimit (NVGcontext* ctx, float limit);
void nvgStrokeWidth (NVGcontext* ctx, float size);
void nvgLineCap (NVGcontext* ctx, int cap);   // NVG_BUTT, NVG_ROUND, NVG_SQUARE
void nvgLineJoin (NVGcontext* ctx, int join); // NVG_MITER, NVG_ROUND, NVG_BEVEL

// ---- transforms ----------------------------------------------------------
// [a c e]
// [b d f]   A new transform is applied before the current one (pre-multiplied):
// [0 0 1]   later calls act first on drawn coordinates.
void nvgResetTransform (NVGcontext* ctx);
void nvgTransform (NVGcontext* ctx, float a, float b, float c, float d, float e, float f);
void nvgTranslate (NVGcontext* ctx, float x, float y);
void nvgRotate (NVGcontext* ctx, float angle);
void nvgScale (NVGcontext* ctx, float x, float y);
void nvgCurrentTransform (NVGcontext* ctx, float* xform6);

// ---- images --------------------------------------------------------------
// RGBA bytes, row by row, w*h*4. Returns a handle > 0, or -1 on failure (bad
// size, null data, GL error); never 0.
int nvgCreateImageRGBA (NVGcontext* ctx, int w, int h, int imageFlags, const unsigned char* data);
void nvgUpdateImage (NVGcontext* ctx, int image, const unsigned char* data);
void nvgImageSize (NVGcontext* ctx, int image, int* w, int* h);
// Unknown handles are ignored.
void nvgDeleteImage (NVGcontext* ctx, int image);

// ---- paints --------------------------------------------------------------
// Colour runs from icol at (sx, sy) to ocol at (ex, ey); clamped beyond.
NVGpaint nvgLinearGradient (NVGcontext* ctx, float sx, float sy, float ex, float ey, NVGcolor icol, NVGcolor ocol);
NVGpaint nvgRadialGradient (NVGcontext* ctx, float cx, float cy, float inr, float outr, NVGcolor icol, NVGcolor ocol);
// The image spans (ox, oy, ex, ey) rotated by angle (radians) about (ox, oy).
NVGpaint nvgImagePattern (NVGcontext* ctx, float ox, float oy, float ex, float ey, float angle, int image, float alpha);

// ---- scissor -------------------------------------------------------------
// The scissor is a rectangle under the transform current when it is set; it is
// evaluated per pixel, so it follows rotations too. One whose edges lie on the
// device pixel grid is the GL scissor instead, with the same pixels and no blending.
void nvgScissor (NVGcontext* ctx, float x, float y, float w, float h);
// Intersects with the current scissor's bounding box in the current user space.
void nvgIntersectScissor (NVGcontext* ctx, float x, float y, float w, float h);
void nvgResetScissor (NVGcontext* ctx);
// Reads back the current scissor as the bounding box, in the current user space,
// of the scissor rectangle. Returns 1 and writes x, y, w, h when a scissor is
// set; returns 0 and leaves them untouched when none is. A singular current
// transform is taken as the identity.
int nvgCurrentScissor (NVGcontext* ctx, float& x, float& y, float& w, float& h);

// ---- paths ---------------------------------------------------------------
void nvgBeginPath (NVGcontext* ctx);
void nvgMoveTo (NVGcontext* ctx, float x, float y);
void nvgLineTo (NVGcontext* ctx, float x, float y);
void nvgBezierTo (NVGcontext* ctx, float c1x, float c1y, float c2x, float c2y, float x, float y);
void nvgQuadTo (NVGcontext* ctx, float cx, float cy, float x, float y);
void nvgClosePath (NVGcontext* ctx);
// Winding of the current sub-path: NVG_SOLID (NVG_CCW) or NVG_HOLE (NVG_CW).
// Each sub-path is turned to its winding before filling; fills use the
// non-zero rule, so a hole inside a solid shape is left empty.
void nvgPathWinding (NVGcontext* ctx, int dir);
void nvgRect (NVGcontext* ctx, float x, float y, float w, float h);
void nvgEllipse (NVGcontext* ctx, float cx, float cy, float rx, float ry);
void nvgCircle (NVGcontext* ctx, float cx, float cy, float r);
// Both keep the current path, so a fill may be followed by a stroke.
void nvgFill (NVGcontext* ctx);
// A translucent stroke covers each pixel once, also where it overlaps itself.
void nvgStroke (NVGcontext* ctx);
// Fills, with the fill paint, the area between a curve that is a function of x
// and the horizontal line y = baseline (both in user space): triangles from the
// curve down to the baseline, each pixel covered once, no stencil and no
// antialiasing. xy holds numPoints (x, y) pairs in increasing x; a point that
// is not finite or whose x goes back is skipped. Leaves the current path alone.
void nvgFillToBaseline (NVGcontext* ctx, const float* xy, int numPoints, float baseline);

// ---- text ----------------------------------------------------------------
// TrueType data in memory. Returns a font id >= 0, or -1 when the data is not a
// font. With freeData != 0 the context free()s data when it is deleted;
// otherwise the caller keeps data alive for the context's life. Data of a
// refused font always stays the caller's.
int nvgCreateFontMem (NVGcontext* ctx, const char* name, const unsigned char* data, int ndata, int freeData);
// Id of the font created under name, or -1.
int nvgFindFont (NVGcontext* ctx, const char* name);
// Font size is the height from descender to ascender, in user units.
void nvgFontSize (NVGcontext* ctx, float size);
void nvgFontFaceId (NVGcontext* ctx, int font);  // -1 or unknown: text draws nothing
void nvgFontFace (NVGcontext* ctx, const char* name);
void nvgTextLetterSpacing (NVGcontext* ctx, float spacing);
void nvgTextAlign (NVGcontext* ctx, int align);
// Draws UTF-8 text (end null: up to the terminating zero) with the fill paint's
// colour (a gradient's first colour; image paints draw in white times alpha).
// Returns the aligned start x plus the horizontal advance of the text (letter
// spacing and kerning included), in user units: with left alignment x + advance,
// the place where following text continues. Without a valid font, returns x.
float nvgText (NVGcontext* ctx, float x, float y, const char* string, const char* end);
// Same advance as nvgText; bounds (may be null) receive xmin, ymin, xmax, ymax of
// the laid-out line box (advance by ascender..descender), alignment applied.
float nvgTextBounds (NVGcontext* ctx, float x, float y, const char* string, const char* end, float* bounds);
void nvgTextMetrics (NVGcontext* ctx, float* ascender, float* descender, float* lineh);
