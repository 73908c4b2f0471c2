// OpenGL 3.2 core back end: small specialised shaders, stencil-then-cover fills, stencilled
// strokes, textures, and the GL state kept for the caller.

#include "gpu/vg/VgInternal.h"
#include "gpu/vg/nanovg_gl.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <unordered_map>

using namespace juce::gl;

namespace halvern::vg
{
namespace
{
// One program per combination of what a draw needs (see programKey): a plain
// colour fill pays for nothing else. Software rasterisers run every instruction
// of a shader for every pixel, so each feature is compiled in only when used.
// Affine paint and scissor coordinates are computed per vertex.
const char* const vertexBody = R"(
uniform vec2 uViewSize;
in vec2 aPos;
#if COVERAGE
in vec2 aCov;
out vec2 vCov;
#endif
#if PAINT == 4
in vec2 aTex;
out vec2 vTex;
#endif
#if PAINT == 1
uniform mat3 uPaintMat;
uniform vec2 uExtent;
out float vPaint;
#elif PAINT == 2 || PAINT == 3
uniform mat3 uPaintMat;
uniform vec2 uExtent;
out vec2 vPaint;
#endif
#if SCISSOR
uniform mat3 uScissorMat;
out vec2 vScissor;
#endif
void main()
{
#if COVERAGE
    vCov = aCov;
#endif
#if PAINT == 4
    vTex = aTex;
#endif
#if PAINT == 1
    vPaint = (uPaintMat * vec3 (aPos, 1.0)).x / uExtent.x;
#elif PAINT == 2
    vPaint = (uPaintMat * vec3 (aPos, 1.0)).xy;
#elif PAINT == 3
    vPaint = (uPaintMat * vec3 (aPos, 1.0)).xy / uExtent;
#endif
#if SCISSOR
    vScissor = (uScissorMat * vec3 (aPos, 1.0)).xy;
#endif
    gl_Position = vec4 (2.0 * aPos.x / uViewSize.x - 1.0, 1.0 - 2.0 * aPos.y / uViewSize.y, 0.0, 1.0);
}
)";

// Colours arrive premultiplied. Coverage comes from the two ramps, the scissor
// is a (possibly rotated) rectangle tested per pixel with a one-pixel soft edge.
const char* const fragmentBody = R"(
uniform vec4 uInner;
#if PAINT == 1 || PAINT == 2
uniform vec4 uOuter;
#endif
#if PAINT == 2
uniform float uRadius;
uniform float uFeather;
#endif
#if PAINT >= 3
uniform sampler2D uTex;
#endif
#if SCISSOR
uniform vec2 uScissorExt;
uniform vec2 uScissorScale;
in vec2 vScissor;
#endif
#if THRESHOLD
uniform float uThreshold;
#endif
#if STENCILREF
uniform float uCore;
uniform ivec2 uMarks;
#endif
#if COVERAGE
in vec2 vCov;
#endif
#if PAINT == 1
in float vPaint;
#elif PAINT == 2 || PAINT == 3
in vec2 vPaint;
#elif PAINT == 4
in vec2 vTex;
#endif
out vec4 outColour;

void main()
{
#if COVERAGE
    float cov = min (clamp (vCov.x, 0.0, 1.0), clamp (vCov.y, 0.0, 1.0));
#if THRESHOLD
    if (cov < uThreshold)
        discard;
#endif
#if STENCILREF
    gl_FragStencilRefARB = cov >= uCore ? uMarks.y : uMarks.x;
#endif
#endif
#if PAINT == 0
    vec4 c = uInner;
#elif PAINT == 1
    vec4 c = mix (uInner, uOuter, clamp (vPaint, 0.0, 1.0));
#elif PAINT == 2
    vec4 c = mix (uInner, uOuter, clamp ((length (vPaint) - uRadius) / uFeather, 0.0, 1.0));
#elif PAINT == 3
    vec4 t = texture (uTex, vPaint);
#if STRAIGHT
    t.rgb *= t.a;
#endif
    vec4 c = t * uInner;
#else
    vec4 c = uInner * texture (uTex, vTex).r;
#endif
#if COVERAGE
    c *= cov;
#endif
#if SCISSOR
    vec2 m = clamp (vec2 (0.5) - (abs (vScissor) - uScissorExt) * uScissorScale, 0.0, 1.0);
    c *= m.x * m.y;
#endif
    outColour = c;
}
)";

// What a program is compiled with: the paint kind in the low bits, then features.
enum : int
{
    keyPaintMask = 7,
    keyCoverage = 1 << 3,  // vertices carry coverage ramps (antialiased edges)
    keyThreshold = 1 << 4, // fragments under a coverage threshold are discarded
    keyScissor = 1 << 5,   // per-pixel scissor
    keyStraight = 1 << 6,  // image texels not premultiplied
    keyStencilRef = 1 << 7 // the stencil reference comes from the shader: core or edge mark
};

// Coverage at which a stroke fragment counts as its solid core, and under which an
// edge fragment changes no byte.
constexpr float coreCoverage = 1.0f - 0.5f / 255.0f;
constexpr float edgeCoverage = 0.5f / 255.0f;

struct SavedState
{
    GLint program = 0, vao = 0, arrayBuffer = 0, activeTexture = 0, texture0 = 0;
    GLboolean blend = 0, stencilTest = 0, depthTest = 0, depthMask = 0, scissorTest = 0, cull = 0;
    GLint blendSrcRgb = 0, blendDstRgb = 0, blendSrcAlpha = 0, blendDstAlpha = 0, blendEqRgb = 0, blendEqAlpha = 0;
    GLint stencil[2][7] {}; // func, ref, value mask, fail, depth fail, pass, write mask
    GLboolean colourMask[4] {};
    GLint scissorBox[4] {};
    GLint cullMode = 0, frontFace = 0;
    GLint clearStencil = 0;
};

struct TextureBindingGuard
{
    GLint active = 0, bound = 0, align = 0, rowLength = 0, skipPixels = 0, skipRows = 0;

    TextureBindingGuard()
    {
        glGetIntegerv (GL_ACTIVE_TEXTURE, &active);
        glActiveTexture (GL_TEXTURE0);
        glGetIntegerv (GL_TEXTURE_BINDING_2D, &bound);
        glGetIntegerv (GL_UNPACK_ALIGNMENT, &align);
        glGetIntegerv (GL_UNPACK_ROW_LENGTH, &rowLength);
        glGetIntegerv (GL_UNPACK_SKIP_PIXELS, &skipPixels);
        glGetIntegerv (GL_UNPACK_SKIP_ROWS, &skipRows);
        glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei (GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei (GL_UNPACK_SKIP_PIXELS, 0);
        glPixelStorei (GL_UNPACK_SKIP_ROWS, 0);
    }

    ~TextureBindingGuard()
    {
        glBindTexture (GL_TEXTURE_2D, (GLuint) bound);
        glActiveTexture ((GLenum) active);
        glPixelStorei (GL_UNPACK_ALIGNMENT, align);
        glPixelStorei (GL_UNPACK_ROW_LENGTH, rowLength);
        glPixelStorei (GL_UNPACK_SKIP_PIXELS, skipPixels);
        glPixelStorei (GL_UNPACK_SKIP_ROWS, skipRows);
    }
};

void drainErrors()
{
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {}
}

GLuint compile (GLenum type, const char* src)
{
    const GLuint s = glCreateShader (type);
    if (s == 0)
        return 0;
    glShaderSource (s, 1, &src, nullptr);
    glCompileShader (s);
    GLint ok = 0;
    glGetShaderiv (s, GL_COMPILE_STATUS, &ok);
    if (! ok)
    {
        char log[1024] {};
        glGetShaderInfoLog (s, (GLsizei) sizeof (log) - 1, nullptr, log);
        DBG ("vector renderer shader: " << log);
        glDeleteShader (s);
        return 0;
    }
    return s;
}

// Mesa's draw module sends a whole draw through its clipping pipeline as soon as
// one triangle crosses the viewport's edge, at a cost that grows with the square
// of the draw's size; small draws in order keep that local and give the same pixels.
void drawTriangles (GLint first, GLint count)
{
    constexpr GLint chunk = 3 * 512;
    for (GLint i = 0; i < count; i += chunk)
        glDrawArrays (GL_TRIANGLES, first + i, std::min (chunk, count - i));
}

void premultiplied (const NVGcolor& c, float alpha, float* out)
{
    const float a = std::clamp (c.a, 0.0f, 1.0f) * alpha;
    out[0] = std::clamp (c.r, 0.0f, 1.0f) * a;
    out[1] = std::clamp (c.g, 0.0f, 1.0f) * a;
    out[2] = std::clamp (c.b, 0.0f, 1.0f) * a;
    out[3] = a;
}

void toMat3 (const float* t, float* m)
{
    m[0] = t[0]; m[1] = t[1]; m[2] = 0;
    m[3] = t[2]; m[4] = t[3]; m[5] = 0;
    m[6] = t[4]; m[7] = t[5]; m[8] = 1;
}
} // namespace

struct GlBackend::Impl
{
    struct Image
    {
        GLuint texture = 0;
        int w = 0, h = 0, flags = 0;
    };

    struct Program
    {
        GLuint id = 0;
        GLint viewSize = -1, scissorMat = -1, scissorExt = -1, scissorScale = -1, paintMat = -1, extent = -1,
              radius = -1, feather = -1, inner = -1, outer = -1, threshold = -1, tex = -1, core = -1, marks = -1;
    };

    std::unordered_map<int, Program> programs;
    const Program* current = nullptr;
    GLuint vao = 0, vbo = 0, atlas = 0;
    size_t vboCapacity = 0; // in vertices
    std::map<int, Image> images;
    int nextImage = 1;
    bool debug = false;
    bool stencilExport = false; // the shader may set the stencil reference
    bool pixelScissorAlways = false; // NVG_PIXEL_SCISSOR
    NVGglStats stats {};
    SavedState saved;
    GLint viewport[4] {};
    std::vector<Vertex> scratch;
    // Stencil value of the last stroke since the last clear of the marks, over frames;
    // 0: none.
    GLint strokeMark = 0;

    // Back to a zero stencil under every stroke drawn since the last clear. The
    // whole buffer at once: a clear bounded by a scissor becomes a drawn rectangle
    // on Mesa's software rasterisers and costs as much as a fill of its area, while
    // an unbounded one is their own cheap clear of each tile.
    void clearStrokeMarks()
    {
        if (strokeMark == 0)
            return;
        strokeMark = 0;
        glDisable (GL_SCISSOR_TEST);
        glStencilMask (0xff);
        glClearStencil (0);
        glClear (GL_STENCIL_BUFFER_BIT);
    }

    void check (const char* what) const
    {
        juce::ignoreUnused (what);
        if (! debug)
            return;
        for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
            DBG ("vector renderer GL error " << (int) e << " after " << what);
    }

    // The program for key, compiled on first use; null if it does not compile.
    const Program* program (int key)
    {
        if (const auto it = programs.find (key); it != programs.end())
            return it->second.id != 0 ? &it->second : nullptr;
        Program& pr = programs[key];
        const std::string version = (key & keyStencilRef) != 0
                                      ? "#version 150\n#extension GL_ARB_shader_stencil_export : require\n"
                                      : "#version 150\n";
        const std::string defines = "#define PAINT " + std::to_string (key & keyPaintMask)
                                  + "\n#define COVERAGE " + ((key & keyCoverage) != 0 ? "1" : "0")
                                  + "\n#define THRESHOLD " + ((key & keyThreshold) != 0 ? "1" : "0")
                                  + "\n#define SCISSOR " + ((key & keyScissor) != 0 ? "1" : "0")
                                  + "\n#define STRAIGHT " + ((key & keyStraight) != 0 ? "1" : "0")
                                  + "\n#define STENCILREF " + ((key & keyStencilRef) != 0 ? "1" : "0") + "\n";
        const GLuint vs = compile (GL_VERTEX_SHADER, ("#version 150\n" + defines + vertexBody).c_str());
        const GLuint fs = compile (GL_FRAGMENT_SHADER, (version + defines + fragmentBody).c_str());
        if (vs == 0 || fs == 0)
        {
            if (vs != 0) glDeleteShader (vs);
            if (fs != 0) glDeleteShader (fs);
            return nullptr;
        }
        const GLuint id = glCreateProgram();
        glAttachShader (id, vs);
        glAttachShader (id, fs);
        glBindAttribLocation (id, 0, "aPos");
        glBindAttribLocation (id, 1, "aCov");
        glBindAttribLocation (id, 2, "aTex");
        glBindFragDataLocation (id, 0, "outColour");
        glLinkProgram (id);
        glDeleteShader (vs);
        glDeleteShader (fs);
        GLint linked = 0;
        glGetProgramiv (id, GL_LINK_STATUS, &linked);
        if (! linked)
        {
            glDeleteProgram (id);
            return nullptr;
        }
        pr.id = id;
        pr.viewSize = glGetUniformLocation (id, "uViewSize");
        pr.scissorMat = glGetUniformLocation (id, "uScissorMat");
        pr.scissorExt = glGetUniformLocation (id, "uScissorExt");
        pr.scissorScale = glGetUniformLocation (id, "uScissorScale");
        pr.paintMat = glGetUniformLocation (id, "uPaintMat");
        pr.extent = glGetUniformLocation (id, "uExtent");
        pr.radius = glGetUniformLocation (id, "uRadius");
        pr.feather = glGetUniformLocation (id, "uFeather");
        pr.inner = glGetUniformLocation (id, "uInner");
        pr.outer = glGetUniformLocation (id, "uOuter");
        pr.threshold = glGetUniformLocation (id, "uThreshold");
        pr.core = glGetUniformLocation (id, "uCore");
        pr.marks = glGetUniformLocation (id, "uMarks");
        pr.tex = glGetUniformLocation (id, "uTex");
        return &pr;
    }

    // The device box (x0, y0, x1, y1 from the viewport's top left) that holds
    // every pixel the scissor lets through. Returns true when the box is the
    // scissor itself; otherwise the per-pixel test is still needed and the box
    // only bounds it. The box is exact when it is not rotated, its edges lie on
    // the device pixel grid and the per-pixel test's soft border (1 / ratio view
    // units) is at most one device pixel wide: every pixel centre then lies wholly
    // inside or outside. That holds at any ratio when the view is in device pixels
    // (the renderer manager's frames) or in logical pixels (view size times ratio
    // is the viewport).
    bool scissorBox (const Scissor& sc, float viewW, float viewH, float ratio, GLint* box) const
    {
        const float* t = sc.xform;
        const float kx = (float) viewport[2] / viewW, ky = (float) viewport[3] / viewH; // view -> device
        const float hx = std::fabs (t[0]) * sc.extent[0] + std::fabs (t[2]) * sc.extent[1];
        const float hy = std::fabs (t[1]) * sc.extent[0] + std::fabs (t[3]) * sc.extent[1];
        const float x0 = (t[4] - hx) * kx, x1 = (t[4] + hx) * kx, y0 = (t[5] - hy) * ky, y1 = (t[5] + hy) * ky;
        const bool axisAligned = t[1] == 0 && t[2] == 0;
        const bool exact = ! pixelScissorAlways && axisAligned && sharpBorder (kx, ratio) && sharpBorder (ky, ratio)
                        && onGrid (x0) && onGrid (x1) && onGrid (y0) && onGrid (y1);
        // The per-pixel test is zero half a pixel outside an axis-aligned box; a
        // rotated one's corners reach further.
        const float pad = axisAligned ? 0.0f : 1.0f;
        box[0] = toInt (exact ? std::round (x0) : std::floor (x0) - pad);
        box[1] = toInt (exact ? std::round (y0) : std::floor (y0) - pad);
        box[2] = toInt (exact ? std::round (x1) : std::ceil (x1) + pad);
        box[3] = toInt (exact ? std::round (y1) : std::ceil (y1) + pad);
        return exact;
    }

    static bool onGrid (float v) { return std::fabs (v - std::round (v)) < 1e-3f; }
    static bool sharpBorder (float k, float ratio) { return ratio >= k * (1.0f - 1e-4f); }
    static GLint toInt (float v) { return (GLint) std::clamp (v, -1.0e6f, 1.0e6f); }

    void setGlScissor (const GLint* box) const
    {
        glEnable (GL_SCISSOR_TEST);
        glScissor (viewport[0] + box[0], viewport[1] + viewport[3] - box[3], std::max (box[2] - box[0], 0),
                   std::max (box[3] - box[1], 0));
    }

    // Sets the GL scissor for the draw. Returns true when the per-pixel scissor
    // is still needed.
    bool applyScissor (const Scissor& sc, float viewW, float viewH, float ratio)
    {
        if (sc.extent[0] < 0)
        {
            glDisable (GL_SCISSOR_TEST);
            return false;
        }
        GLint box[4];
        const bool exact = scissorBox (sc, viewW, viewH, ratio, box);
        setGlScissor (box);
        return ! exact;
    }

    // Source-over with an opaque colour replaces what is there: no need to read it.
    static bool opaque (const DrawParams& p, int kind)
    {
        const auto one = [&] (const NVGcolor& c) { return std::clamp (c.a, 0.0f, 1.0f) * p.alpha >= 1.0f; };
        return (kind == kindColour && one (p.paint.innerColor))
            || ((kind == kindLinear || kind == kindRadial) && one (p.paint.innerColor) && one (p.paint.outerColor));
    }

    // Uploads the vertices and sets everything a draw needs; false when the
    // paint cannot be drawn (unknown image) or its program is missing.
    bool prepare (const DrawParams& p, int kind, int features, const std::vector<Vertex>* const* parts, int partCount,
                  float viewW, float viewH, float ratio)
    {
        bool pixelScissor = false;
        if (! usePaint (p, kind, features, viewW, viewH, ratio, &pixelScissor))
            return false;
        if (p.scissor.extent[0] >= 0)
        {
            ++stats.scissoredDraws;
            if (pixelScissor)
                ++stats.pixelScissorDraws;
        }

        // One part goes up as it is; several are joined first.
        const std::vector<Vertex>* all = parts[0];
        if (partCount > 1)
        {
            scratch.clear();
            for (int i = 0; i < partCount; ++i)
                scratch.insert (scratch.end(), parts[i]->begin(), parts[i]->end());
            all = &scratch;
        }

        glBindVertexArray (vao);
        glBindBuffer (GL_ARRAY_BUFFER, vbo);
        // One buffer, grown geometrically; refilled in place.
        if (all->size() > vboCapacity)
        {
            vboCapacity = std::max (all->size(), vboCapacity * 2);
            glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (vboCapacity * sizeof (Vertex)), nullptr, GL_STREAM_DRAW);
        }
        glBufferSubData (GL_ARRAY_BUFFER, 0, (GLsizeiptr) (all->size() * sizeof (Vertex)), all->data());
        return true;
    }

    // Program, scissor, blending, texture and uniforms for the paint. pixelScissorOut, when
    // given, tells whether the scissor is tested per pixel.
    bool usePaint (const DrawParams& p, int kind, int features, float viewW, float viewH, float ratio,
                   bool* pixelScissorOut = nullptr)
    {
        GLuint texture = 0;
        int key = kind | features;
        if (kind == kindImage)
        {
            const auto it = images.find (p.paint.image);
            if (it == images.end())
                return false;
            texture = it->second.texture;
            if ((it->second.flags & NVG_IMAGE_PREMULTIPLIED) == 0)
                key |= keyStraight;
        }
        else if (kind == kindText)
        {
            texture = atlas;
        }
        const bool pixelScissor = applyScissor (p.scissor, viewW, viewH, ratio);
        if (pixelScissorOut != nullptr)
            *pixelScissorOut = pixelScissor;
        if (pixelScissor)
            key |= keyScissor;
        const Program* pr = program (key);
        if (pr == nullptr)
            return false;
        current = pr;

        glUseProgram (pr->id);
        if ((key & (keyCoverage | keyScissor)) == 0 && opaque (p, kind))
            glDisable (GL_BLEND);
        else
            glEnable (GL_BLEND);
        glBlendEquation (GL_FUNC_ADD);
        glBlendFuncSeparate (GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDisable (GL_DEPTH_TEST);
        glDisable (GL_CULL_FACE);
        glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glStencilMask (0xff);
        glActiveTexture (GL_TEXTURE0);
        glBindTexture (GL_TEXTURE_2D, texture);

        float m[9], inv[6];
        glUniform2f (pr->viewSize, viewW, viewH);
        if (pixelScissor)
        {
            const float* sx = p.scissor.xform;
            xfInverse (inv, sx);
            toMat3 (inv, m);
            glUniformMatrix3fv (pr->scissorMat, 1, GL_FALSE, m);
            glUniform2f (pr->scissorExt, p.scissor.extent[0], p.scissor.extent[1]);
            glUniform2f (pr->scissorScale, std::sqrt (sx[0] * sx[0] + sx[1] * sx[1]) * ratio,
                         std::sqrt (sx[2] * sx[2] + sx[3] * sx[3]) * ratio);
        }
        if (pr->paintMat >= 0)
        {
            xfInverse (inv, p.paint.xform);
            toMat3 (inv, m);
            glUniformMatrix3fv (pr->paintMat, 1, GL_FALSE, m);
            glUniform2f (pr->extent, p.paint.extent[0] != 0 ? p.paint.extent[0] : 1.0f,
                         p.paint.extent[1] != 0 ? p.paint.extent[1] : 1.0f);
        }
        if (pr->radius >= 0)
        {
            glUniform1f (pr->radius, p.paint.radius);
            glUniform1f (pr->feather, std::max (p.paint.feather, 1e-4f));
        }
        float c[4];
        if (kind == kindText && p.paint.kind == NVG_PAINT_IMAGE)
            premultiplied (NVGcolor { 1, 1, 1, p.paint.innerColor.a }, p.alpha, c);
        else
            premultiplied (p.paint.innerColor, p.alpha, c);
        glUniform4fv (pr->inner, 1, c);
        if (pr->outer >= 0)
        {
            premultiplied (p.paint.outerColor, p.alpha, c);
            glUniform4fv (pr->outer, 1, c);
        }
        if (pr->tex >= 0)
            glUniform1i (pr->tex, 0);
        check ("prepare");
        return true;
    }

    void threshold (float t) const
    {
        if (current != nullptr && current->threshold >= 0)
            glUniform1f (current->threshold, t);
    }

    // The cheapest program, for passes that write only the stencil.
    bool useStencilOnly (float viewW, float viewH)
    {
        const Program* pr = program (kindColour);
        if (pr == nullptr)
            return false;
        glUseProgram (pr->id);
        glUniform2f (pr->viewSize, viewW, viewH);
        return true;
    }
};

std::unique_ptr<GlBackend> GlBackend::create (int flags)
{
    std::unique_ptr<GlBackend> b (new GlBackend());
    b->impl = std::make_unique<Impl>();
    Impl& d = *b->impl;
    d.debug = (flags & NVG_DEBUG) != 0;
    d.pixelScissorAlways = (flags & NVG_PIXEL_SCISSOR) != 0;
    if (glCreateShader == nullptr || glGenVertexArrays == nullptr)
        return nullptr; // GL functions not loaded

    drainErrors();
    // The plain colour program proves that the shaders compile here; the rest
    // follow on first use.
    if (d.program (kindColour) == nullptr || d.program (kindColour | keyCoverage | keyThreshold) == nullptr)
        return nullptr;
    // Opaque strokes take one pass where the shader can choose the stencil value.
    if ((flags & NVG_NO_STENCIL_EXPORT) == 0)
    {
        GLint count = 0;
        glGetIntegerv (GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count && ! d.stencilExport; ++i)
            if (const auto* e = reinterpret_cast<const char*> (glGetStringi (GL_EXTENSIONS, (GLuint) i)))
                d.stencilExport = std::strcmp (e, "GL_ARB_shader_stencil_export") == 0;
        if (d.stencilExport && d.program (kindColour | keyCoverage | keyThreshold | keyStencilRef) == nullptr)
            d.stencilExport = false;
        drainErrors();
    }

    GLint prevVao = 0, prevBuffer = 0;
    glGetIntegerv (GL_VERTEX_ARRAY_BINDING, &prevVao);
    glGetIntegerv (GL_ARRAY_BUFFER_BINDING, &prevBuffer);
    glGenVertexArrays (1, &d.vao);
    glGenBuffers (1, &d.vbo);
    glBindVertexArray (d.vao);
    glBindBuffer (GL_ARRAY_BUFFER, d.vbo);
    glEnableVertexAttribArray (0);
    glEnableVertexAttribArray (1);
    glEnableVertexAttribArray (2);
    glVertexAttribPointer (0, 2, GL_FLOAT, GL_FALSE, sizeof (Vertex), (const void*) offsetof (Vertex, x));
    glVertexAttribPointer (1, 2, GL_FLOAT, GL_FALSE, sizeof (Vertex), (const void*) offsetof (Vertex, cx));
    glVertexAttribPointer (2, 2, GL_FLOAT, GL_FALSE, sizeof (Vertex), (const void*) offsetof (Vertex, u));
    glBindVertexArray ((GLuint) prevVao);
    glBindBuffer (GL_ARRAY_BUFFER, (GLuint) prevBuffer);

    {
        TextureBindingGuard guard;
        glGenTextures (1, &d.atlas);
        glBindTexture (GL_TEXTURE_2D, d.atlas);
        const std::vector<unsigned char> zeros ((size_t) b->atlasDim * (size_t) b->atlasDim, 0);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_R8, b->atlasDim, b->atlasDim, 0, GL_RED, GL_UNSIGNED_BYTE, zeros.data());
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    if (glGetError() != GL_NO_ERROR)
        return nullptr;
    return b;
}

GlBackend::~GlBackend()
{
    if (impl == nullptr)
        return;
    for (auto& [id, img] : impl->images)
        glDeleteTextures (1, &img.texture);
    if (impl->atlas != 0) glDeleteTextures (1, &impl->atlas);
    if (impl->vbo != 0) glDeleteBuffers (1, &impl->vbo);
    if (impl->vao != 0) glDeleteVertexArrays (1, &impl->vao);
    for (auto& [key, pr] : impl->programs)
        if (pr.id != 0)
            glDeleteProgram (pr.id);
}

void GlBackend::beginFrame()
{
    glGetIntegerv (GL_VIEWPORT, impl->viewport);
    SavedState& s = impl->saved;
    glGetIntegerv (GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv (GL_VERTEX_ARRAY_BINDING, &s.vao);
    glGetIntegerv (GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
    glGetIntegerv (GL_ACTIVE_TEXTURE, &s.activeTexture);
    glActiveTexture (GL_TEXTURE0);
    glGetIntegerv (GL_TEXTURE_BINDING_2D, &s.texture0);
    glActiveTexture ((GLenum) s.activeTexture);
    s.blend = glIsEnabled (GL_BLEND);
    glGetIntegerv (GL_BLEND_SRC_RGB, &s.blendSrcRgb);
    glGetIntegerv (GL_BLEND_DST_RGB, &s.blendDstRgb);
    glGetIntegerv (GL_BLEND_SRC_ALPHA, &s.blendSrcAlpha);
    glGetIntegerv (GL_BLEND_DST_ALPHA, &s.blendDstAlpha);
    glGetIntegerv (GL_BLEND_EQUATION_RGB, &s.blendEqRgb);
    glGetIntegerv (GL_BLEND_EQUATION_ALPHA, &s.blendEqAlpha);
    s.stencilTest = glIsEnabled (GL_STENCIL_TEST);
    const GLenum front[7] = { GL_STENCIL_FUNC, GL_STENCIL_REF, GL_STENCIL_VALUE_MASK, GL_STENCIL_FAIL,
                              GL_STENCIL_PASS_DEPTH_FAIL, GL_STENCIL_PASS_DEPTH_PASS, GL_STENCIL_WRITEMASK };
    const GLenum back[7] = { GL_STENCIL_BACK_FUNC, GL_STENCIL_BACK_REF, GL_STENCIL_BACK_VALUE_MASK, GL_STENCIL_BACK_FAIL,
                             GL_STENCIL_BACK_PASS_DEPTH_FAIL, GL_STENCIL_BACK_PASS_DEPTH_PASS, GL_STENCIL_BACK_WRITEMASK };
    for (int i = 0; i < 7; ++i)
    {
        glGetIntegerv (front[i], &s.stencil[0][i]);
        glGetIntegerv (back[i], &s.stencil[1][i]);
    }
    glGetBooleanv (GL_COLOR_WRITEMASK, s.colourMask);
    s.depthTest = glIsEnabled (GL_DEPTH_TEST);
    glGetBooleanv (GL_DEPTH_WRITEMASK, &s.depthMask);
    s.scissorTest = glIsEnabled (GL_SCISSOR_TEST);
    glGetIntegerv (GL_SCISSOR_BOX, s.scissorBox);
    s.cull = glIsEnabled (GL_CULL_FACE);
    glGetIntegerv (GL_CULL_FACE_MODE, &s.cullMode);
    glGetIntegerv (GL_FRONT_FACE, &s.frontFace);
    glGetIntegerv (GL_STENCIL_CLEAR_VALUE, &s.clearStencil);
}

void GlBackend::endFrame()
{
    const SavedState& s = impl->saved;
    auto enable = [] (GLenum cap, GLboolean on) { if (on) glEnable (cap); else glDisable (cap); };
    glUseProgram ((GLuint) s.program);
    glBindVertexArray ((GLuint) s.vao);
    glBindBuffer (GL_ARRAY_BUFFER, (GLuint) s.arrayBuffer);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, (GLuint) s.texture0);
    glActiveTexture ((GLenum) s.activeTexture);
    enable (GL_BLEND, s.blend);
    glBlendFuncSeparate ((GLenum) s.blendSrcRgb, (GLenum) s.blendDstRgb, (GLenum) s.blendSrcAlpha, (GLenum) s.blendDstAlpha);
    glBlendEquationSeparate ((GLenum) s.blendEqRgb, (GLenum) s.blendEqAlpha);
    enable (GL_STENCIL_TEST, s.stencilTest);
    const GLenum faces[2] = { GL_FRONT, GL_BACK };
    for (int f = 0; f < 2; ++f)
    {
        const GLint* v = s.stencil[f];
        glStencilFuncSeparate (faces[f], (GLenum) v[0], v[1], (GLuint) v[2]);
        glStencilOpSeparate (faces[f], (GLenum) v[3], (GLenum) v[4], (GLenum) v[5]);
        glStencilMaskSeparate (faces[f], (GLuint) v[6]);
    }
    glColorMask (s.colourMask[0], s.colourMask[1], s.colourMask[2], s.colourMask[3]);
    enable (GL_DEPTH_TEST, s.depthTest);
    glDepthMask (s.depthMask);
    enable (GL_SCISSOR_TEST, s.scissorTest);
    glScissor (s.scissorBox[0], s.scissorBox[1], s.scissorBox[2], s.scissorBox[3]);
    enable (GL_CULL_FACE, s.cull);
    glCullFace ((GLenum) s.cullMode);
    glFrontFace ((GLenum) s.frontFace);
    glClearStencil (s.clearStencil);
    impl->check ("endFrame");
}

void GlBackend::fill (const DrawParams& p, const std::vector<Vertex>& stencilTris, const std::vector<Vertex>& fringeTris,
                      const Vertex cover[6], float viewW, float viewH, float ratio)
{
    const std::vector<Vertex> coverTris (cover, cover + 6);
    const std::vector<Vertex>* parts[3] = { &stencilTris, &fringeTris, &coverTris };
    const int features = fringeTris.empty() ? 0 : keyCoverage | keyThreshold;
    if (! impl->prepare (p, p.paint.kind, features, parts, 3, viewW, viewH, ratio))
        return;
    const Impl::Program* paintProgram = impl->current;
    if (impl->strokeMark != 0)
    {
        impl->clearStrokeMarks();
        impl->applyScissor (p.scissor, viewW, viewH, ratio);
    }
    const GLint nStencil = (GLint) stencilTris.size(), nFringe = (GLint) fringeTris.size();

    // Winding counts in the low 7 bits (non-zero rule), front faces up, back faces down.
    if (! impl->useStencilOnly (viewW, viewH))
        return;
    glEnable (GL_STENCIL_TEST);
    glStencilFunc (GL_ALWAYS, 0, 0xff);
    glColorMask (GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glStencilOpSeparate (GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
    glStencilOpSeparate (GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
    drawTriangles (0, nStencil);
    glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram (paintProgram->id);

    if (nFringe > 0)
    {
        // Outside the interior only, and each pixel once: the first fringe
        // fragment sets the top bit, which the cover pass clears again.
        impl->threshold (edgeCoverage);
        glStencilFunc (GL_EQUAL, 0x00, 0xff);
        glStencilMask (0x80);
        glStencilOp (GL_KEEP, GL_KEEP, GL_INVERT);
        drawTriangles (nStencil, nFringe);
        impl->threshold (-1.0f);
        glStencilMask (0xff);
    }

    // The interior has no edges of its own: the cheaper program without coverage.
    if (features != 0 && ! impl->usePaint (p, p.paint.kind, 0, viewW, viewH, ratio))
    {
        glStencilFunc (GL_ALWAYS, 0x00, 0xff); // still clear the winding counts
        glColorMask (GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    }
    else
    {
        glStencilFunc (GL_NOTEQUAL, 0x00, 0x7f);
    }
    glStencilOp (GL_ZERO, GL_ZERO, GL_ZERO);
    drawTriangles (nStencil + nFringe, 6);
    glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable (GL_STENCIL_TEST);
    impl->check ("fill");
}

void GlBackend::stroke (const DrawParams& p, const std::vector<Vertex>& tris, bool antialias, float viewW, float viewH,
                        float ratio)
{
    if (tris.empty())
        return;
    // Each stroke marks the pixels it drew with values of its own, so that strokes
    // need not clear after themselves. The marks stay, also from frame to frame (the
    // next frame's strokes take new, higher values): they are cleared only before a
    // stencilled fill and when the values run out.
    //
    // Every pixel takes the first solid core fragment that reaches it, else the first
    // soft edge fragment. Two passes do that: the cores, then the edges where nothing
    // was drawn. An opaque stroke needs only one where the shader can set the stencil
    // value: edges mark m + 1 and draw over values below it, cores mark m + 2 and draw
    // over values below that, so a core may still cover an edge drawn before it. An
    // opaque core replaces what is under it, so that gives the same pixels (but for
    // cores whose coverage lies within half a step of a byte of full, where the edge
    // under them shows through at most that much). Without antialiasing, or with a
    // scissor tested per pixel (its soft border makes a core translucent), two passes.
    GLint box[4];
    const bool pixelScissor = p.scissor.extent[0] >= 0 && ! impl->scissorBox (p.scissor, viewW, viewH, ratio, box);
    bool onePass = antialias && impl->stencilExport && ! pixelScissor && Impl::opaque (p, p.paint.kind);
    const std::vector<Vertex>* parts[1] = { &tris };
    const int features = keyCoverage | keyThreshold;
    if (! impl->prepare (p, p.paint.kind, features | (onePass ? keyStencilRef : 0), parts, 1, viewW, viewH, ratio))
    {
        if (! onePass || ! impl->prepare (p, p.paint.kind, features, parts, 1, viewW, viewH, ratio))
            return;
        onePass = false;
    }
    ++(onePass || ! antialias ? impl->stats.onePassStrokes : impl->stats.twoPassStrokes);
    const GLint values = onePass ? 2 : 1;
    if (impl->strokeMark > 255 - values)
    {
        impl->clearStrokeMarks();
        impl->applyScissor (p.scissor, viewW, viewH, ratio);
    }
    const GLint mark = impl->strokeMark + 1;
    impl->strokeMark += values;

    const GLint n = (GLint) tris.size();
    glEnable (GL_STENCIL_TEST);
    glStencilOp (GL_KEEP, GL_KEEP, GL_REPLACE);
    if (onePass)
    {
        // The reference of the test and of the write is the fragment's own mark.
        glStencilFunc (GL_GREATER, 0, 0xff);
        glUniform1f (impl->current->core, coreCoverage);
        glUniform2i (impl->current->marks, mark, mark + 1);
        impl->threshold (edgeCoverage);
        drawTriangles (0, n);
    }
    else if (antialias)
    {
        glStencilFunc (GL_NOTEQUAL, mark, 0xff);
        impl->threshold (coreCoverage);
        drawTriangles (0, n);
        impl->threshold (edgeCoverage);
        drawTriangles (0, n);
    }
    else
    {
        glStencilFunc (GL_NOTEQUAL, mark, 0xff);
        impl->threshold (-1.0f);
        drawTriangles (0, n);
    }
    glDisable (GL_STENCIL_TEST);
    impl->check ("stroke");
}

void GlBackend::text (const DrawParams& p, const std::vector<Vertex>& tris, float viewW, float viewH, float ratio)
{
    const std::vector<Vertex>* parts[1] = { &tris };
    if (tris.empty() || ! impl->prepare (p, kindText, 0, parts, 1, viewW, viewH, ratio))
        return;
    glDisable (GL_STENCIL_TEST);
    drawTriangles (0, (GLint) tris.size());
    impl->check ("text");
}

void GlBackend::triangles (const DrawParams& p, const std::vector<Vertex>& tris, bool coverage, float viewW, float viewH,
                           float ratio)
{
    const std::vector<Vertex>* parts[1] = { &tris };
    if (tris.size() < 3
        || ! impl->prepare (p, p.paint.kind, coverage ? keyCoverage | keyThreshold : 0, parts, 1, viewW, viewH, ratio))
        return;
    // as the stencilled fringe: coverage too small to change a byte draws nothing
    impl->threshold (edgeCoverage);
    glDisable (GL_STENCIL_TEST);
    drawTriangles (0, (GLint) tris.size());
    impl->check ("triangles");
}

NVGglStats GlBackend::stats() const
{
    return impl->stats;
}

int GlBackend::createImage (int w, int h, int flags, const unsigned char* data)
{
    GLint maxSize = 0;
    glGetIntegerv (GL_MAX_TEXTURE_SIZE, &maxSize);
    if (w <= 0 || h <= 0 || w > maxSize || h > maxSize || data == nullptr)
        return -1;
    drainErrors();
    TextureBindingGuard guard;
    Impl::Image img;
    img.w = w;
    img.h = h;
    img.flags = flags;
    glGenTextures (1, &img.texture);
    if (img.texture == 0)
        return -1;
    glBindTexture (GL_TEXTURE_2D, img.texture);
    std::vector<unsigned char> flipped;
    if ((flags & NVG_IMAGE_FLIPY) != 0)
    {
        const size_t row = (size_t) w * 4;
        flipped.resize (row * (size_t) h);
        for (int y = 0; y < h; ++y)
            std::copy (data + row * (size_t) (h - 1 - y), data + row * (size_t) (h - y), flipped.data() + row * (size_t) y);
        data = flipped.data();
    }
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
    const bool nearest = (flags & NVG_IMAGE_NEAREST) != 0;
    const bool mips = (flags & NVG_IMAGE_GENERATE_MIPMAPS) != 0;
    if (mips)
        glGenerateMipmap (GL_TEXTURE_2D);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                     (GLint) (mips ? (nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR) : (nearest ? GL_NEAREST : GL_LINEAR)));
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint) (nearest ? GL_NEAREST : GL_LINEAR));
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (flags & NVG_IMAGE_REPEATX) != 0 ? (GLint) GL_REPEAT : (GLint) GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (flags & NVG_IMAGE_REPEATY) != 0 ? (GLint) GL_REPEAT : (GLint) GL_CLAMP_TO_EDGE);
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteTextures (1, &img.texture);
        return -1;
    }
    const int id = impl->nextImage++;
    impl->images[id] = img;
    return id;
}

bool GlBackend::updateImage (int image, const unsigned char* data)
{
    const auto it = impl->images.find (image);
    if (it == impl->images.end() || data == nullptr)
        return false;
    TextureBindingGuard guard;
    const Impl::Image& img = it->second;
    glBindTexture (GL_TEXTURE_2D, img.texture);
    std::vector<unsigned char> flipped;
    if ((img.flags & NVG_IMAGE_FLIPY) != 0)
    {
        const size_t row = (size_t) img.w * 4;
        flipped.resize (row * (size_t) img.h);
        for (int y = 0; y < img.h; ++y)
            std::copy (data + row * (size_t) (img.h - 1 - y), data + row * (size_t) (img.h - y), flipped.data() + row * (size_t) y);
        data = flipped.data();
    }
    glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 0, img.w, img.h, GL_RGBA, GL_UNSIGNED_BYTE, data);
    if ((img.flags & NVG_IMAGE_GENERATE_MIPMAPS) != 0)
        glGenerateMipmap (GL_TEXTURE_2D);
    return true;
}

bool GlBackend::imageSize (int image, int& w, int& h) const
{
    const auto it = impl->images.find (image);
    if (it == impl->images.end())
        return false;
    w = it->second.w;
    h = it->second.h;
    return true;
}

void GlBackend::deleteImage (int image)
{
    const auto it = impl->images.find (image);
    if (it == impl->images.end())
        return;
    glDeleteTextures (1, &it->second.texture);
    impl->images.erase (it);
}

void GlBackend::uploadAtlas (int x, int y, int w, int h, const unsigned char* alpha)
{
    if (w <= 0 || h <= 0)
        return;
    TextureBindingGuard guard;
    glBindTexture (GL_TEXTURE_2D, impl->atlas);
    glTexSubImage2D (GL_TEXTURE_2D, 0, x, y, w, h, GL_RED, GL_UNSIGNED_BYTE, alpha);
}

void GlBackend::clearAtlas()
{
    const std::vector<unsigned char> zeros ((size_t) atlasDim * (size_t) atlasDim, 0);
    uploadAtlas (0, 0, atlasDim, atlasDim, zeros.data());
}
} // namespace halvern::vg

// ---- create / delete ----------------------------------------------------------

NVGcontext* nvgCreateGL3 (int flags)
{
    auto backend = halvern::vg::GlBackend::create (flags);
    if (backend == nullptr)
        return nullptr;
    auto* ctx = new NVGcontext();
    ctx->flags = flags;
    ctx->gl = std::move (backend);
    nvgReset (ctx);
    return ctx;
}

NVGglStats nvgGL3Stats (NVGcontext* ctx)
{
    return ctx != nullptr && ctx->gl != nullptr ? ctx->gl->stats() : NVGglStats {};
}

void nvgDeleteGL3 (NVGcontext* ctx)
{
    if (ctx == nullptr)
        return;
    if (ctx->inFrame)
        nvgEndFrame (ctx);
    delete ctx;
}
