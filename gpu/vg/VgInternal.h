#pragma once

// Internals shared by the vector renderer's sources. Same thread rules as
// gpu/vg/nanovg.h: everything runs on the thread with the GL context current.

#include "gpu/vg/nanovg.h"
#include "gpu/vg/nanovg_gl.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace halvern::vg
{
// One vertex: position in view units (logical pixels), two coverage ramps and
// a texture coordinate. Coverage = min(clamp(cx), clamp(cy)); a ramp is the
// distance to the shape's outer boundary in fringe widths.
struct Vertex
{
    float x, y;
    float cx, cy;
    float u, v;
};

// 2x3 affine transforms in the order (a, b, c, d, e, f).
void xfIdentity (float* t);
void xfTranslate (float* t, float x, float y);
// r = second applied after first (r(p) = second(first(p))); r may alias either.
void xfThen (float* r, const float* first, const float* second);
// Returns false (and writes the identity) when the matrix is singular.
bool xfInverse (float* inv, const float* t);
void xfPoint (const float* t, float x, float y, float& ox, float& oy);
float xfAverageScale (const float* t);

struct Scissor
{
    float xform[6]; // scissor centre space -> view space
    float extent[2]; // half sizes; negative: no scissor
};

struct State
{
    NVGpaint fill;   // paint space -> view space
    NVGpaint stroke;
    float strokeWidth;
    float miterLimit;
    int lineJoin;
    int lineCap;
    float alpha;
    float xform[6]; // user space -> view space
    Scissor scissor;
    float fontSize;
    float letterSpacing;
    int textAlign;
    int fontId;
};

struct SubPath
{
    std::vector<float> pts; // x, y pairs in view space
    bool closed = false;
    int winding = NVG_CCW;
};

struct Font;
struct GlyphCache;
struct FontDeleter { void operator() (Font*) const; };
struct GlyphCacheDeleter { void operator() (GlyphCache*) const; };
class GlBackend;

constexpr int maxStates = 32;
} // namespace halvern::vg

struct NVGcontext
{
    int flags = 0;
    bool inFrame = false;
    float viewWidth = 0, viewHeight = 0;
    float devicePxRatio = 1;
    float tessTol = 0.25f, distTol = 0.01f, fringe = 1.0f;

    halvern::vg::State states[halvern::vg::maxStates];
    int stateCount = 1;

    std::vector<halvern::vg::SubPath> path;
    float lastX = 0, lastY = 0; // current point, view space

    std::unique_ptr<halvern::vg::GlBackend> gl;
    std::vector<std::unique_ptr<halvern::vg::Font, halvern::vg::FontDeleter>> fonts;
    std::unique_ptr<halvern::vg::GlyphCache, halvern::vg::GlyphCacheDeleter> glyphs;

    // Geometry of the draw being built, reused so that drawing allocates nothing
    // once the buffers have grown.
    std::vector<halvern::vg::Vertex> scratch[2];
    std::vector<float> scratchPoints;

    halvern::vg::State& state() { return states[stateCount - 1]; }

    NVGcontext();
    ~NVGcontext();
};

namespace halvern::vg
{
// Coverage value that means "fully inside" for shapes drawn without a fringe.
constexpr float solidCoverage = 1.0e4f;

enum ShaderKind
{
    kindColour = NVG_PAINT_COLOR,
    kindLinear = NVG_PAINT_LINEAR,
    kindRadial = NVG_PAINT_RADIAL,
    kindImage = NVG_PAINT_IMAGE,
    kindText = 4
};

// What one draw needs besides its vertices.
struct DrawParams
{
    NVGpaint paint;   // in view space; colours straight
    float alpha = 1;  // global alpha times any thin-stroke fade
    Scissor scissor;
};

class GlBackend
{
public:
    static std::unique_ptr<GlBackend> create (int flags);
    ~GlBackend();

    void beginFrame();
    void endFrame();

    // Stencil-then-cover fill. fringe may be empty (no antialiasing).
    void fill (const DrawParams& p, const std::vector<Vertex>& stencilTris,
               const std::vector<Vertex>& fringeTris, const Vertex cover[6],
               float viewW, float viewH, float ratio);
    // Stroke geometry drawn so that each pixel is covered once, through stencil
    // marks that stay until a stencilled fill or the values run out.
    void stroke (const DrawParams& p, const std::vector<Vertex>& tris, bool antialias, float viewW, float viewH,
                 float ratio);
    // Triangles with the paint, no stencil: for geometry that covers each pixel once.
    // Without coverage every vertex must carry solidCoverage (no antialiased edge).
    void triangles (const DrawParams& p, const std::vector<Vertex>& tris, bool coverage, float viewW, float viewH,
                    float ratio);
    // Glyph quads sampled from the alpha atlas.
    void text (const DrawParams& p, const std::vector<Vertex>& tris, float viewW, float viewH, float ratio);

    NVGglStats stats() const;

    int createImage (int w, int h, int flags, const unsigned char* data);
    bool updateImage (int image, const unsigned char* data);
    bool imageSize (int image, int& w, int& h) const;
    void deleteImage (int image);

    // Alpha atlas for glyphs.
    int atlasSize() const { return atlasDim; }
    void uploadAtlas (int x, int y, int w, int h, const unsigned char* alpha);
    void clearAtlas();

private:
    GlBackend() = default;
    struct Impl;
    std::unique_ptr<Impl> impl;
    int atlasDim = 1024;
};

} // namespace halvern::vg
