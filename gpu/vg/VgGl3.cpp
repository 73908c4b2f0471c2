// OpenGL 3.2 core back end: one shader, stencil-then-cover fills, stencilled
// strokes, textures, and the GL state kept for the caller.

#include "gpu/vg/VgInternal.h"
#include "gpu/vg/nanovg_gl.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

using namespace juce::gl;

namespace halvern::vg
{
namespace
{
const char* const vertexSource = R"(#version 150
uniform vec2 uViewSize;
in vec2 aPos;
in vec2 aCov;
in vec2 aTex;
out vec2 vPos;
out vec2 vCov;
out vec2 vTex;
void main()
{
    vPos = aPos;
    vCov = aCov;
    vTex = aTex;
    gl_Position = vec4 (2.0 * aPos.x / uViewSize.x - 1.0, 1.0 - 2.0 * aPos.y / uViewSize.y, 0.0, 1.0);
}
)";

// Colours arrive premultiplied. Coverage comes from the two ramps, the scissor
// is a (possibly rotated) rectangle tested per pixel with a one-pixel soft edge.
const char* const fragmentSource = R"(#version 150
uniform mat3 uScissorMat;
uniform vec2 uScissorExt;
uniform vec2 uScissorScale;
uniform mat3 uPaintMat;
uniform vec2 uExtent;
uniform float uRadius;
uniform float uFeather;
uniform vec4 uInner;
uniform vec4 uOuter;
uniform int uKind;
uniform int uTexType;
uniform float uThreshold;
uniform sampler2D uTex;
in vec2 vPos;
in vec2 vCov;
in vec2 vTex;
out vec4 outColour;

float scissorMask (vec2 p)
{
    vec2 d = abs ((uScissorMat * vec3 (p, 1.0)).xy) - uScissorExt;
    vec2 m = clamp (vec2 (0.5) - d * uScissorScale, 0.0, 1.0);
    return m.x * m.y;
}

void main()
{
    float cov = min (clamp (vCov.x, 0.0, 1.0), clamp (vCov.y, 0.0, 1.0));
    if (cov < uThreshold)
        discard;
    float mask = cov * scissorMask (vPos);
    vec2 lp = (uPaintMat * vec3 (vPos, 1.0)).xy;
    vec4 c;
    if (uKind == 0)
    {
        c = uInner;
    }
    else if (uKind == 1)
    {
        c = mix (uInner, uOuter, clamp (lp.x / uExtent.x, 0.0, 1.0));
    }
    else if (uKind == 2)
    {
        c = mix (uInner, uOuter, clamp ((length (lp) - uRadius) / uFeather, 0.0, 1.0));
    }
    else if (uKind == 3)
    {
        vec4 t = texture (uTex, lp / uExtent);
        if (uTexType == 1)
            t.rgb *= t.a;
        c = t * uInner;
    }
    else
    {
        c = uInner * texture (uTex, vTex).r;
    }
    outColour = c * mask;
}
)";

struct SavedState
{
    GLint program = 0, vao = 0, arrayBuffer = 0, activeTexture = 0, texture0 = 0;
    GLboolean blend = 0, stencilTest = 0, depthTest = 0, depthMask = 0, scissorTest = 0, cull = 0;
    GLint blendSrcRgb = 0, blendDstRgb = 0, blendSrcAlpha = 0, blendDstAlpha = 0, blendEqRgb = 0, blendEqAlpha = 0;
    GLint stencil[2][7] {}; // func, ref, value mask, fail, depth fail, pass, write mask
    GLboolean colourMask[4] {};
    GLint scissorBox[4] {};
    GLint cullMode = 0, frontFace = 0;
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

    GLuint program = 0, vao = 0, vbo = 0, atlas = 0;
    GLint locViewSize = -1, locScissorMat = -1, locScissorExt = -1, locScissorScale = -1, locPaintMat = -1,
          locExtent = -1, locRadius = -1, locFeather = -1, locInner = -1, locOuter = -1, locKind = -1,
          locTexType = -1, locThreshold = -1, locTex = -1;
    std::map<int, Image> images;
    int nextImage = 1;
    bool debug = false;
    SavedState saved;
    std::vector<Vertex> scratch;

    void check (const char* what) const
    {
        juce::ignoreUnused (what);
        if (! debug)
            return;
        for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
            DBG ("vector renderer GL error " << (int) e << " after " << what);
    }

    // Uploads the vertices and sets everything a draw needs; false when the
    // paint cannot be drawn (unknown image).
    bool prepare (const DrawParams& p, int kind, const std::vector<Vertex>* const* parts, int partCount,
                  float viewW, float viewH, float ratio)
    {
        GLuint texture = 0;
        int texType = 0;
        if (kind == kindImage)
        {
            const auto it = images.find (p.paint.image);
            if (it == images.end())
                return false;
            texture = it->second.texture;
            texType = (it->second.flags & NVG_IMAGE_PREMULTIPLIED) != 0 ? 0 : 1;
        }
        else if (kind == kindText)
        {
            texture = atlas;
            texType = 2;
        }

        scratch.clear();
        for (int i = 0; i < partCount; ++i)
            scratch.insert (scratch.end(), parts[i]->begin(), parts[i]->end());

        glUseProgram (program);
        glBindVertexArray (vao);
        glBindBuffer (GL_ARRAY_BUFFER, vbo);
        glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (scratch.size() * sizeof (Vertex)), scratch.data(), GL_STREAM_DRAW);

        glEnable (GL_BLEND);
        glBlendEquation (GL_FUNC_ADD);
        glBlendFuncSeparate (GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDisable (GL_DEPTH_TEST);
        glDisable (GL_CULL_FACE);
        glDisable (GL_SCISSOR_TEST);
        glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glStencilMask (0xff);
        glActiveTexture (GL_TEXTURE0);
        glBindTexture (GL_TEXTURE_2D, texture);

        float m[9], inv[6];
        glUniform2f (locViewSize, viewW, viewH);
        if (p.scissor.extent[0] < 0)
        {
            const float zero[9] = {};
            glUniformMatrix3fv (locScissorMat, 1, GL_FALSE, zero);
            glUniform2f (locScissorExt, 1.0f, 1.0f);
            glUniform2f (locScissorScale, 1.0f, 1.0f);
        }
        else
        {
            const float* sx = p.scissor.xform;
            xfInverse (inv, sx);
            toMat3 (inv, m);
            glUniformMatrix3fv (locScissorMat, 1, GL_FALSE, m);
            glUniform2f (locScissorExt, p.scissor.extent[0], p.scissor.extent[1]);
            glUniform2f (locScissorScale, std::sqrt (sx[0] * sx[0] + sx[1] * sx[1]) * ratio,
                         std::sqrt (sx[2] * sx[2] + sx[3] * sx[3]) * ratio);
        }
        xfInverse (inv, p.paint.xform);
        toMat3 (inv, m);
        glUniformMatrix3fv (locPaintMat, 1, GL_FALSE, m);
        glUniform2f (locExtent, p.paint.extent[0] != 0 ? p.paint.extent[0] : 1.0f,
                     p.paint.extent[1] != 0 ? p.paint.extent[1] : 1.0f);
        glUniform1f (locRadius, p.paint.radius);
        glUniform1f (locFeather, std::max (p.paint.feather, 1e-4f));
        float c[4];
        if (kind == kindText && p.paint.kind == NVG_PAINT_IMAGE)
            premultiplied (NVGcolor { 1, 1, 1, p.paint.innerColor.a }, p.alpha, c);
        else
            premultiplied (p.paint.innerColor, p.alpha, c);
        glUniform4fv (locInner, 1, c);
        premultiplied (p.paint.outerColor, p.alpha, c);
        glUniform4fv (locOuter, 1, c);
        glUniform1i (locKind, kind);
        glUniform1i (locTexType, texType);
        glUniform1f (locThreshold, -1.0f);
        glUniform1i (locTex, 0);
        check ("prepare");
        return true;
    }
};

std::unique_ptr<GlBackend> GlBackend::create (int flags)
{
    std::unique_ptr<GlBackend> b (new GlBackend());
    b->impl = std::make_unique<Impl>();
    Impl& d = *b->impl;
    d.debug = (flags & NVG_DEBUG) != 0;
    if (glCreateShader == nullptr || glGenVertexArrays == nullptr)
        return nullptr; // GL functions not loaded

    drainErrors();
    const GLuint vs = compile (GL_VERTEX_SHADER, vertexSource);
    const GLuint fs = compile (GL_FRAGMENT_SHADER, fragmentSource);
    if (vs == 0 || fs == 0)
    {
        if (vs != 0) glDeleteShader (vs);
        if (fs != 0) glDeleteShader (fs);
        return nullptr;
    }
    d.program = glCreateProgram();
    glAttachShader (d.program, vs);
    glAttachShader (d.program, fs);
    glBindAttribLocation (d.program, 0, "aPos");
    glBindAttribLocation (d.program, 1, "aCov");
    glBindAttribLocation (d.program, 2, "aTex");
    glBindFragDataLocation (d.program, 0, "outColour");
    glLinkProgram (d.program);
    glDeleteShader (vs);
    glDeleteShader (fs);
    GLint linked = 0;
    glGetProgramiv (d.program, GL_LINK_STATUS, &linked);
    if (! linked)
    {
        glDeleteProgram (d.program);
        return nullptr;
    }
    d.locViewSize = glGetUniformLocation (d.program, "uViewSize");
    d.locScissorMat = glGetUniformLocation (d.program, "uScissorMat");
    d.locScissorExt = glGetUniformLocation (d.program, "uScissorExt");
    d.locScissorScale = glGetUniformLocation (d.program, "uScissorScale");
    d.locPaintMat = glGetUniformLocation (d.program, "uPaintMat");
    d.locExtent = glGetUniformLocation (d.program, "uExtent");
    d.locRadius = glGetUniformLocation (d.program, "uRadius");
    d.locFeather = glGetUniformLocation (d.program, "uFeather");
    d.locInner = glGetUniformLocation (d.program, "uInner");
    d.locOuter = glGetUniformLocation (d.program, "uOuter");
    d.locKind = glGetUniformLocation (d.program, "uKind");
    d.locTexType = glGetUniformLocation (d.program, "uTexType");
    d.locThreshold = glGetUniformLocation (d.program, "uThreshold");
    d.locTex = glGetUniformLocation (d.program, "uTex");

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
    if (impl->program != 0) glDeleteProgram (impl->program);
}

void GlBackend::beginFrame()
{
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
    impl->check ("endFrame");
}

void GlBackend::fill (const DrawParams& p, const std::vector<Vertex>& stencilTris, const std::vector<Vertex>& fringeTris,
                      const Vertex cover[6], float viewW, float viewH, float ratio)
{
    const std::vector<Vertex> coverTris (cover, cover + 6);
    const std::vector<Vertex>* parts[3] = { &stencilTris, &fringeTris, &coverTris };
    if (! impl->prepare (p, p.paint.kind, parts, 3, viewW, viewH, ratio))
        return;
    const GLint nStencil = (GLint) stencilTris.size(), nFringe = (GLint) fringeTris.size();

    // Winding counts in the low 7 bits (non-zero rule), front faces up, back faces down.
    glEnable (GL_STENCIL_TEST);
    glStencilFunc (GL_ALWAYS, 0, 0xff);
    glColorMask (GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glStencilOpSeparate (GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
    glStencilOpSeparate (GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
    glDrawArrays (GL_TRIANGLES, 0, nStencil);
    glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    if (nFringe > 0)
    {
        // Outside the interior only, and each pixel once: the first fringe
        // fragment sets the top bit, which the cover pass clears again.
        glUniform1f (impl->locThreshold, 0.5f / 255.0f);
        glStencilFunc (GL_EQUAL, 0x00, 0xff);
        glStencilMask (0x80);
        glStencilOp (GL_KEEP, GL_KEEP, GL_INVERT);
        glDrawArrays (GL_TRIANGLES, nStencil, nFringe);
        glUniform1f (impl->locThreshold, -1.0f);
        glStencilMask (0xff);
    }

    glStencilFunc (GL_NOTEQUAL, 0x00, 0x7f);
    glStencilOp (GL_ZERO, GL_ZERO, GL_ZERO);
    glDrawArrays (GL_TRIANGLES, nStencil + nFringe, 6);
    glDisable (GL_STENCIL_TEST);
    impl->check ("fill");
}

void GlBackend::stroke (const DrawParams& p, const std::vector<Vertex>& tris, const Vertex bounds[6], bool antialias,
                        float viewW, float viewH, float ratio)
{
    const std::vector<Vertex> boundTris (bounds, bounds + 6);
    const std::vector<Vertex>* parts[2] = { &tris, &boundTris };
    if (! impl->prepare (p, p.paint.kind, parts, 2, viewW, viewH, ratio))
        return;
    const GLint n = (GLint) tris.size();
    glEnable (GL_STENCIL_TEST);
    glStencilFunc (GL_EQUAL, 0x00, 0xff);
    glStencilOp (GL_KEEP, GL_KEEP, GL_INCR);
    if (antialias)
    {
        // Solid core first, then the soft edges where nothing was drawn yet.
        glUniform1f (impl->locThreshold, 1.0f - 0.5f / 255.0f);
        glDrawArrays (GL_TRIANGLES, 0, n);
        glUniform1f (impl->locThreshold, 0.5f / 255.0f);
        glDrawArrays (GL_TRIANGLES, 0, n);
    }
    else
    {
        glDrawArrays (GL_TRIANGLES, 0, n);
    }
    glUniform1f (impl->locThreshold, -1.0f);
    glStencilFunc (GL_ALWAYS, 0x00, 0xff);
    glStencilOp (GL_ZERO, GL_ZERO, GL_ZERO);
    glColorMask (GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // Clear what the stroke marked by drawing its own triangles again (nothing is
    // discarded now): a long thin stroke touches far fewer pixels than its bounds.
    glDrawArrays (GL_TRIANGLES, 0, n);
    glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable (GL_STENCIL_TEST);
    impl->check ("stroke");
}

void GlBackend::text (const DrawParams& p, const std::vector<Vertex>& tris, float viewW, float viewH, float ratio)
{
    const std::vector<Vertex>* parts[1] = { &tris };
    if (tris.empty() || ! impl->prepare (p, kindText, parts, 1, viewW, viewH, ratio))
        return;
    glDisable (GL_STENCIL_TEST);
    glDrawArrays (GL_TRIANGLES, 0, (GLint) tris.size());
    impl->check ("text");
}

void GlBackend::triangles (const DrawParams& p, const std::vector<Vertex>& tris, float viewW, float viewH, float ratio)
{
    const std::vector<Vertex>* parts[1] = { &tris };
    if (tris.size() < 3 || ! impl->prepare (p, p.paint.kind, parts, 1, viewW, viewH, ratio))
        return;
    glDisable (GL_STENCIL_TEST);
    glDrawArrays (GL_TRIANGLES, 0, (GLint) tris.size());
    impl->check ("triangles");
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

void nvgDeleteGL3 (NVGcontext* ctx)
{
    if (ctx == nullptr)
        return;
    if (ctx->inFrame)
        nvgEndFrame (ctx);
    delete ctx;
}
