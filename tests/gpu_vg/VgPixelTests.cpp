// Pixel tests of the vector renderer on a real OpenGL 3.2 core context: each
// case draws into a framebuffer object and reads exact pixel values back.

#include "GlxHarness.h"
#include "OffscreenTarget.h"
#include "gpu/vg/nanovg_gl.h"
#include "resources/Assets.h"

#include <juce_opengl/juce_opengl.h>
#include <stb_truetype.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace juce::gl;

namespace
{
// Every case draws into a framebuffer of this size.
constexpr int W = 160, H = 64;

struct Px
{
    // Plain ints, so channel differences may go negative in near.
    int r, g, b, a;
};

std::string str (Px p)
{
    return "(" + std::to_string (p.r) + ", " + std::to_string (p.g) + ", " + std::to_string (p.b) + ", " + std::to_string (p.a) + ")";
}

::testing::AssertionResult near (Px got, Px want, int tol = 1)
{
    // Passes only when all four channels are within tol. tol 0 means an exact match.
    if (std::abs (got.r - want.r) <= tol && std::abs (got.g - want.g) <= tol && std::abs (got.b - want.b) <= tol
        && std::abs (got.a - want.a) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << str (got) << ", expected " << str (want) << " +-" << tol;
}

const Px black { 0, 0, 0, 255 };
const Px white { 255, 255, 255, 255 };

// A polyline through x/y pairs, stroked with the context's current join and cap.
void strokeThrough (NVGcontext* c, const float* xy, size_t n, float width, NVGcolor colour)
{
    // n counts floats, not points: the first pair starts the path and each following pair adds a
    // segment, so n must be even and at least 2.
    nvgBeginPath (c);
    nvgMoveTo (c, xy[0], xy[1]);
    for (size_t i = 2; i < n; i += 2)
        nvgLineTo (c, xy[i], xy[i + 1]);
    nvgStrokeWidth (c, width);
    nvgStrokeColor (c, colour);
    nvgStroke (c);
}

// A 6 px path that crosses its first segment at (30, 30), and where a translucent
// red stroke of it, drawn once over blue, shows.
const float crossing[] = { 10, 30, 50, 30, 50, 10, 30, 10, 30, 55 };
const std::pair<int, int> crossingDrawnOnceAt[] = { { 20, 30 }, { 30, 30 }, { 49, 29 }, { 31, 11 }, { 30, 45 } };

// Whether shaders may set the stencil reference (opaque strokes in one pass).
bool stencilExport()
{
    // Walks the extensions one index at a time with glGetStringi, as a core profile requires.
    GLint count = 0;
    glGetIntegerv (GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
        if (std::string (reinterpret_cast<const char*> (glGetStringi (GL_EXTENSIONS, (GLuint) i))) == "GL_ARB_shader_stencil_export")
            return true;
    return false;
}

// How many bytes of two pictures of one size differ, and by how much at most.
struct ByteDifference
{
    int bytes = 0, worst = 0;
};

ByteDifference difference (const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    // Compares up to the shorter length. bytes counts the bytes that differ at all, and worst is
    // the largest single difference.
    ByteDifference r;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    {
        const int d = std::abs ((int) a[i] - (int) b[i]);
        r.bytes += d > 0 ? 1 : 0;
        r.worst = std::max (r.worst, d);
    }
    return r;
}

NVGglStats operator- (NVGglStats a, NVGglStats b)
{
    // Field by field, so a test can take how much one context's counters grew over one draw.
    return { a.scissoredDraws - b.scissoredDraws, a.pixelScissorDraws - b.pixelScissorDraws,
             a.onePassStrokes - b.onePassStrokes, a.twoPassStrokes - b.twoPassStrokes };
}

class VgPixels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // one display connection and context for the whole process
        static GlxHarness glxHarness;
        // The static harness is made at the first SetUp and kept until exit. If its setup failed,
        // every case reports the same failure.
        glx = &glxHarness;
        ASSERT_TRUE (glx->ok()) << glx->failure();
        ASSERT_TRUE (glx->makeCurrent());
        // Loads the function pointers now that the context is current.
        juce::gl::loadFunctions();
        GLint major = 0, minor = 0, profile = 0;
        glGetIntegerv (GL_MAJOR_VERSION, &major);
        glGetIntegerv (GL_MINOR_VERSION, &minor);
        glGetIntegerv (GL_CONTEXT_PROFILE_MASK, &profile);
        // At least 3.2, so 4.0 passes through major > 3.
        ASSERT_TRUE (major > 3 || (major == 3 && minor >= 2)) << "GL " << major << "." << minor;
        ASSERT_NE (profile & GL_CONTEXT_CORE_PROFILE_BIT, 0) << "not a core profile";

        // The target's constructor binds its framebuffer as the draw target and sets the viewport
        // to W x H.
        target = std::make_unique<OffscreenTarget> (W, H);
        ASSERT_TRUE (target->complete());
        // the context outlives each case: start from GL's defaults
        glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glStencilMask (0xff);
        glDepthMask (GL_TRUE);
        for (GLenum cap : { GL_BLEND, GL_STENCIL_TEST, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_CULL_FACE })
            glDisable (cap);
        glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei (GL_UNPACK_ROW_LENGTH, 0);
        glActiveTexture (GL_TEXTURE0);

        // A fresh vector context for each case, with antialiasing and stencil strokes, deleted in
        // TearDown.
        vg = nvgCreateGL3 (NVG_ANTIALIAS | NVG_STENCIL_STROKES);
        ASSERT_NE (vg, nullptr);
    }

    void TearDown() override
    {
        // vg is null when an assertion in SetUp stopped it before creation.
        if (vg != nullptr)
            nvgDeleteGL3 (vg);
        // Deleted after vg, while the shared context is still current, as the target requires.
        target.reset();
    }

    void clear (Px c)
    {
        glClearColor ((float) c.r / 255.0f, (float) c.g / 255.0f, (float) c.b / 255.0f, (float) c.a / 255.0f);
        // The stencil is cleared to 0 as well, so stroke marks start empty in every case that
        // calls clear.
        glClearStencil (0);
        glClear (GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // The frame is W / ratio by H / ratio units, so at ratio 2 an 80 x 32 view fills the 160 x 64
    // pixels.
    void begin (float ratio = 1.0f) { nvgBeginFrame (vg, (float) W / ratio, (float) H / ratio, ratio); }
    void end() { nvgEndFrame (vg); }

    void stroke (std::initializer_list<float> xy, float width, NVGcolor colour)
    {
        strokeThrough (vg, xy.begin(), xy.size(), width, colour);
    }

    // (x, y) from the top-left, as drawn.
    Px at (int x, int y)
    {
        unsigned char p[4] {};
        // GL counts rows from the bottom: at (0, 0) reads GL row 63.
        glReadPixels (x, H - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return { p[0], p[1], p[2], p[3] };
    }

    std::vector<unsigned char> all()
    {
        // Reads the whole target and reverses the row order, so row y, counted from the top,
        // starts at byte y * W * 4.
        std::vector<unsigned char> rows ((size_t) W * H * 4);
        glReadPixels (0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        std::vector<unsigned char> out (rows.size());
        for (int y = 0; y < H; ++y)
            std::copy_n (rows.data() + (size_t) (H - 1 - y) * W * 4, (size_t) W * 4, out.data() + (size_t) y * W * 4);
        return out;
    }

    GlxHarness* glx = nullptr;
    std::unique_ptr<OffscreenTarget> target;
    NVGcontext* vg = nullptr;
};

// ---- fills ----------------------------------------------------------------------

TEST_F (VgPixels, ConvexRectCoversExactlyItsPixels)
{
    // The same device rectangle (10, 10)..(30, 22) at pixel ratios 1 and 2.
    const struct { float ratio; float x, y, w, h; } cases[] = { { 1.0f, 10, 10, 20, 12 }, { 2.0f, 5, 5, 10, 6 } };
    // Ratio 2 halves the coordinates, so both cases cover pixels 10 to 29 and 10 to 21 and leave
    // column 30 and row 22 untouched.
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("ratio " + std::to_string (c.ratio));
        clear (black);
        begin (c.ratio);
        nvgBeginPath (vg);
        nvgRect (vg, c.x, c.y, c.w, c.h);
        nvgFillColor (vg, nvgRGBA (200, 100, 50, 255));
        nvgFill (vg);
        end();
        const Px fill { 200, 100, 50, 255 };
        for (auto [x, y] : { std::pair { 10, 10 }, { 29, 10 }, { 10, 21 }, { 29, 21 }, { 20, 15 } })
            EXPECT_TRUE (near (at (x, y), fill, 0)) << x << "," << y;
        for (auto [x, y] : { std::pair { 9, 15 }, { 30, 15 }, { 20, 9 }, { 20, 22 }, { 9, 9 }, { 30, 22 } })
            EXPECT_TRUE (near (at (x, y), black, 0)) << x << "," << y;
    }
}

TEST_F (VgPixels, EdgeThroughPixelCentresIsHalfCovered)
{
    clear (black);
    begin();
    nvgBeginPath (vg);
    // The left edge at 10.5 passes through the centre of pixel 10 and the right edge at 20.5
    // through pixel 20's, so both get half coverage, about 128.
    nvgRect (vg, 10.5f, 10.0f, 10.0f, 10.0f);
    nvgFillColor (vg, nvgRGBA (255, 255, 255, 255));
    nvgFill (vg);
    end();
    EXPECT_TRUE (near (at (9, 15), black, 0));
    EXPECT_TRUE (near (at (10, 15), { 128, 128, 128, 255 }, 2));
    EXPECT_TRUE (near (at (11, 15), white, 0));
    EXPECT_TRUE (near (at (19, 15), white, 0));
    EXPECT_TRUE (near (at (20, 15), { 128, 128, 128, 255 }, 2));
    EXPECT_TRUE (near (at (21, 15), black, 0));
}

TEST_F (VgPixels, TranslucentRedOverBlueBlendsPremultiplied)
{
    clear ({ 0, 0, 255, 255 });
    begin();
    nvgBeginPath (vg);
    nvgRect (vg, 0, 0, 40, 40);
    nvgFillColor (vg, nvgRGBA (255, 0, 0, 128));
    nvgFill (vg);
    // global alpha multiplies: 0.5 x 128 -> 64
    nvgGlobalAlpha (vg, 0.5f);
    nvgBeginPath (vg);
    nvgRect (vg, 60, 0, 40, 40);
    nvgFill (vg);
    end();
    // 128/255 red over opaque blue: r = 128, b = 255 * (1 - 128/255) = 127
    EXPECT_TRUE (near (at (20, 20), { 128, 0, 127, 255 }, 1));
    // 64/255: r = 64, b = 191
    EXPECT_TRUE (near (at (80, 20), { 64, 0, 191, 255 }, 1));
    // The gap between the two rectangles is left untouched.
    EXPECT_TRUE (near (at (50, 20), { 0, 0, 255, 255 }, 0));
}

TEST_F (VgPixels, ConcaveLShapeLeavesItsNotchEmpty)
{
    // Starting at the inner corner's neighbour makes a plain triangle fan from the
    // first point cover the notch; the stencil fill must not.
    clear (black);
    begin();
    nvgBeginPath (vg);
    nvgMoveTo (vg, 30, 20);
    nvgLineTo (vg, 20, 20);
    nvgLineTo (vg, 20, 40);
    nvgLineTo (vg, 10, 40);
    nvgLineTo (vg, 10, 10);
    nvgLineTo (vg, 30, 10);
    nvgClosePath (vg);
    nvgFillColor (vg, nvgRGBA (255, 255, 255, 255));
    nvgFill (vg);
    end();
    for (auto [x, y] : { std::pair { 25, 15 }, { 15, 35 }, { 15, 15 }, { 29, 19 }, { 19, 39 } })
        EXPECT_TRUE (near (at (x, y), white, 0)) << x << "," << y;
    // (23, 25) and (27, 35) lie in the notch, x 20 to 30 and y 20 to 40. (30, 15) and (15, 40) are
    // just past the right and bottom edges.
    for (auto [x, y] : { std::pair { 23, 25 }, { 27, 35 }, { 21, 21 }, { 30, 15 }, { 15, 40 } })
        EXPECT_TRUE (near (at (x, y), black, 0)) << x << "," << y;
}

TEST_F (VgPixels, HolesFollowPathWinding)
{
    // Clockwise as seen on screen, with y growing downwards: right first, then down.
    auto square = [this] (float x0, float y0, float x1, float y1, bool clockwise)
    {
        nvgMoveTo (vg, x0, y0);
        if (clockwise)
        {
            nvgLineTo (vg, x1, y0);
            nvgLineTo (vg, x1, y1);
            nvgLineTo (vg, x0, y1);
        }
        else
        {
            nvgLineTo (vg, x0, y1);
            nvgLineTo (vg, x1, y1);
            nvgLineTo (vg, x1, y0);
        }
        nvgClosePath (vg);
    };
    // A winding of 0 means nvgPathWinding is not called and the sub-path keeps its default.
    const struct { bool outerCw, innerCw; int outerWinding, innerWinding; bool holeEmpty; } cases[] = {
        { true, true, 0, NVG_HOLE, true },
        { false, false, 0, NVG_HOLE, true },
        { true, false, 0, NVG_HOLE, true },
        { false, true, 0, NVG_HOLE, true },
        { false, true, NVG_SOLID, NVG_HOLE, true },
        { true, false, 0, 0, false },              // both solid by default: non-zero fills the middle
        { true, true, NVG_SOLID, NVG_SOLID, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.outerCw) + std::to_string (c.innerCw) + std::to_string (c.outerWinding) + std::to_string (c.innerWinding));
        clear (black);
        begin();
        nvgBeginPath (vg);
        square (10, 10, 50, 50, c.outerCw);
        if (c.outerWinding != 0)
            nvgPathWinding (vg, c.outerWinding);
        square (20, 20, 40, 40, c.innerCw);
        if (c.innerWinding != 0)
            nvgPathWinding (vg, c.innerWinding);
        nvgFillColor (vg, nvgRGBA (255, 255, 255, 255));
        nvgFill (vg);
        end();
        // (15, 15) and (19, 30) lie between the squares, and (40, 30) is the first column right of
        // the hole. (20, 30), (30, 30) and (39, 39) lie inside the hole.
        EXPECT_TRUE (near (at (15, 15), white, 0));
        EXPECT_TRUE (near (at (19, 30), white, 0));
        EXPECT_TRUE (near (at (40, 30), white, 0));
        EXPECT_TRUE (near (at (5, 5), black, 0));
        EXPECT_TRUE (near (at (50, 30), black, 0));
        EXPECT_TRUE (near (at (30, 30), c.holeEmpty ? black : white, 0));
        EXPECT_TRUE (near (at (20, 30), c.holeEmpty ? black : white, 0));
        EXPECT_TRUE (near (at (39, 39), c.holeEmpty ? black : white, 0));
    }
}

// ---- strokes --------------------------------------------------------------------

TEST_F (VgPixels, LineCapsEndWhereTheyShould)
{
    // A 6 px line from (20, 20) to (40, 20): rows 17..22 are covered.
    const struct { int cap; int firstX, lastX; } cases[] = {
        { NVG_BUTT, 20, 39 },
        { NVG_SQUARE, 17, 42 },
        { NVG_ROUND, 18, 41 },
    };
    // A butt cap stops at x 20 and 40, covering columns 20 to 39. A square cap adds half the
    // width, 3, covering 17 to 42. A round cap fully covers 18 to 41 on row 20 and partly covers
    // 17 and 42.
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("cap " + std::to_string (c.cap));
        clear (black);
        begin();
        nvgLineCap (vg, c.cap);
        stroke ({ 20, 20, 40, 20 }, 6, nvgRGBA (255, 255, 255, 255));
        end();
        EXPECT_TRUE (near (at (c.firstX, 20), white, 0));
        EXPECT_TRUE (near (at (c.lastX, 20), white, 0));
        EXPECT_TRUE (near (at (c.firstX - 2, 20), black, 0));
        EXPECT_TRUE (near (at (c.lastX + 2, 20), black, 0));
        // The outermost column of a round cap is partly covered, so the one-pixel and corner
        // checks apply to butt and square caps only.
        if (c.cap != NVG_ROUND)
        {
            EXPECT_TRUE (near (at (c.firstX - 1, 20), black, 0));
            EXPECT_TRUE (near (at (c.lastX + 1, 20), black, 0));
            EXPECT_TRUE (near (at (c.firstX, 17), white, 0));
            EXPECT_TRUE (near (at (c.lastX, 22), white, 0));
        }
        EXPECT_TRUE (near (at (30, 17), white, 0));
        EXPECT_TRUE (near (at (30, 22), white, 0));
        EXPECT_TRUE (near (at (30, 16), black, 0));
        EXPECT_TRUE (near (at (30, 23), black, 0));
    }
}

TEST_F (VgPixels, StrokeWidthFollowsTransformAndPixelRatio)
{
    // Each case puts a 6 device-pixel line on device row 20, from x 20 to 60.
    const struct { float ratio, scale, width, y, x0, x1; } cases[] = {
        { 1.0f, 1.0f, 6.0f, 20.0f, 20.0f, 60.0f },
        { 1.0f, 2.0f, 3.0f, 10.0f, 10.0f, 30.0f },
        { 2.0f, 1.0f, 3.0f, 10.0f, 10.0f, 30.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("ratio " + std::to_string (c.ratio) + " scale " + std::to_string (c.scale));
        clear (black);
        begin (c.ratio);
        // Scale 2 with width 3, or ratio 2 with width 3, both give 6 device pixels on device row
        // 20.
        nvgScale (vg, c.scale, c.scale);
        stroke ({ c.x0, c.y, c.x1, c.y }, c.width, nvgRGBA (255, 255, 255, 255));
        end();
        // Rows 17 and 22 are the first and last of the band 17 to 22, and 16 and 23 lie just
        // outside it.
        for (int y : { 17, 22 })
            for (int x : { 20, 40, 59 })
                EXPECT_TRUE (near (at (x, y), white, 0)) << x << "," << y;
        for (auto [x, y] : { std::pair { 40, 16 }, { 40, 23 }, { 19, 20 }, { 60, 20 } })
            EXPECT_TRUE (near (at (x, y), black, 0)) << x << "," << y;
    }
}

TEST_F (VgPixels, LineJoinsShapeTheOuterCorner)
{
    // A 10 px stroke right then down, turning at (30, 30): the miter tip is (35, 25).
    const struct { int join; float miterLimit; bool tip; bool nearCorner; } cases[] = {
        { NVG_MITER, 10.0f, true, true },
        { NVG_MITER, 1.0f, false, false }, // 1.41 > limit: bevelled
        { NVG_BEVEL, 10.0f, false, false },
        { NVG_ROUND, 10.0f, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("join " + std::to_string (c.join) + " limit " + std::to_string (c.miterLimit));
        clear (black);
        begin();
        nvgLineJoin (vg, c.join);
        nvgMiterLimit (vg, c.miterLimit);
        stroke ({ 10, 30, 30, 30, 30, 50 }, 10, nvgRGBA (255, 255, 255, 255));
        end();
        // Pixel (34, 25) spans 34 to 35 and 25 to 26, so it touches the miter tip at (35, 25).
        // Only an unclipped miter reaches it.
        EXPECT_TRUE (near (at (34, 25), c.tip ? white : black, 0)) << "tip";
        // (33.5, 26.5): 4.95 from the corner (about half covered by a round
        // join), beyond the bevel's chord
        if (c.nearCorner)
        {
            EXPECT_GE (at (33, 26).r, 100);
        }
        else
        {
            EXPECT_TRUE (near (at (33, 26), black, 0));
        }
        EXPECT_TRUE (near (at (31, 28), white, 0)) << "inside every join";
        EXPECT_TRUE (near (at (25, 27), white, 0));
        EXPECT_TRUE (near (at (33, 40), white, 0));
        // Beyond the corner of every kind of join.
        EXPECT_TRUE (near (at (36, 26), black, 0));
    }
}

TEST_F (VgPixels, SelfOverlappingTranslucentStrokeIsNotDarker)
{
    clear ({ 0, 0, 255, 255 });
    begin();
    strokeThrough (vg, crossing, std::size (crossing), 6, nvgRGBA (255, 0, 0, 128));
    end();
    // The crossing and the insides of the joins included.
    for (auto [x, y] : crossingDrawnOnceAt)
        EXPECT_TRUE (near (at (x, y), { 128, 0, 127, 255 }, 1)) << x << "," << y;
    // Inside the loop the path makes, but off the line.
    EXPECT_TRUE (near (at (40, 20), { 0, 0, 255, 255 }, 0));
}

TEST_F (VgPixels, StrokeCoverageIsTheLateralTent)
{
    // A 2 px line at y = 20.25: geometry reaches 1.5 px either side, full within
    // 0.5 px, so the pixel centres 0.75 and 1.25 px away get 3/4 and 1/4.
    clear (black);
    begin();
    stroke ({ 10, 20.25f, 60, 20.25f }, 2, nvgRGBA (255, 255, 255, 255));
    end();
    // Row 20 (centre 20.5) is 0.25 from the line's centre, so full. Row 19 (19.5) is 0.75 away,
    // giving 3/4 or 191. Row 21 (21.5) is 1.25 away, giving 1/4 or 64. Rows 18 and 22 stay empty.
    const int want[] = { 0, 191, 255, 64, 0 }; // rows 18 .. 22
    for (int x : { 20, 35, 50 })
        for (int row = 0; row < 5; ++row)
        {
            const int v = want[row];
            EXPECT_TRUE (near (at (x, 18 + row), { v, v, v, 255 }, 1)) << x << "," << 18 + row;
        }
}

TEST_F (VgPixels, OpaqueStrokesInOnePassGiveTheTwoPassPixels)
{
    // Where the shader can set the stencil value an opaque stroke takes one pass;
    // it must give the pixels of the two passes (cores first, then edges where
    // nothing was drawn), drawn here by a context made without that. Jagged
    // polylines with steps shorter than the width, sharp turns and a crossing.
    if (! stencilExport())
        GTEST_SKIP() << "no GL_ARB_shader_stencil_export: strokes always take two passes";
    // The reference context, made without stencil export, always takes two passes.
    NVGcontext* twoPass = nvgCreateGL3 (NVG_ANTIALIAS | NVG_NO_STENCIL_EXPORT);
    ASSERT_NE (twoPass, nullptr);

    std::vector<float> xy;
    // A fixed seed, so every run strokes the same polyline.
    juce::uint32 seed = 7;
    for (float x = 4; x < W - 4; )
    {
        seed = seed * 1664525u + 1013904223u;
        xy.push_back (x);
        // The top 24 bits of the seed scaled into [0, 1), times H - 12 = 52, plus 6: y lies in [6,
        // 58).
        xy.push_back (6.0f + (float) (seed >> 8) / (float) (1u << 24) * (H - 12));
        // Steps of 0.3 to 6.3 px: four bits give 0 to 15, times 0.4, plus 0.3.
        x += 0.3f + (float) ((seed >> 4) & 15) * 0.4f;
    }
    const float loop[] = { 20, 50, 60, 10, 70, 40, 10, 20, 30, 60 }; // crosses itself
    const struct { float width; int join, cap; NVGcolor colour; } cases[] = {
        { 1.0f, NVG_MITER, NVG_BUTT, nvgRGBA (255, 204, 2, 255) },
        { 2.0f, NVG_MITER, NVG_BUTT, nvgRGBA (62, 130, 166, 255) },
        { 3.5f, NVG_ROUND, NVG_ROUND, nvgRGBA (255, 255, 255, 255) },
        { 2.5f, NVG_BEVEL, NVG_SQUARE, nvgRGBA (200, 30, 90, 255) },
        { 7.0f, NVG_MITER, NVG_BUTT, nvgRGBA (10, 250, 120, 255) },
    };
    // Clears to a known background, strokes the random polyline and the crossing loop in one
    // frame, and returns the pixels.
    auto draw = [&] (NVGcontext* c, const auto& s)
    {
        clear ({ 20, 30, 40, 255 });
        nvgBeginFrame (c, W, H, 1);
        nvgLineJoin (c, s.join);
        nvgLineCap (c, s.cap);
        strokeThrough (c, xy.data(), xy.size(), s.width, s.colour);
        strokeThrough (c, loop, std::size (loop), s.width, s.colour);
        nvgEndFrame (c);
        return all();
    };
    for (const auto& s : cases)
    {
        SCOPED_TRACE ("width " + std::to_string (s.width) + " join " + std::to_string (s.join));
        const auto one = draw (vg, s);
        const auto two = draw (twoPass, s);
        int drawn = 0;
        // Counts the pixels that differ from the background in the two-pass picture.
        for (size_t i = 0; i < two.size(); i += 4)
            drawn += two[i] != 20 || two[i + 1] != 30 || two[i + 2] != 40 ? 1 : 0;
        // More than W * 4 = 640 drawn pixels proves the strokes reached the target.
        EXPECT_GT (drawn, W * 4);
        const auto d = difference (one, two);
        EXPECT_LE (d.worst, 1) << d.bytes << " bytes differ";
        // Off-by-one bytes may appear in at most one in a hundred of the drawn pixels.
        EXPECT_LE (d.bytes, drawn / 100) << "bytes a step off, of " << drawn << " pixels drawn";
    }
    nvgDeleteGL3 (twoPass);
}

TEST_F (VgPixels, RenderScaleKeepsTheHardwareScissorAndOnePassStrokes)
{
    // Frames as the renderer manager opens them: the view in device pixels with the
    // render scale as the pixel ratio, the component clipped to a device rectangle
    // and scaled. A clip on the device pixel grid is the hardware scissor and opaque
    // strokes take one pass; a context that tests every scissor per pixel (and so
    // strokes in two passes) must give the same pixels. A clip off the grid (11
    // units at 1.5 is 16.5 pixels) is still tested per pixel.
    NVGcontext* perPixel = nvgCreateGL3 (NVG_ANTIALIAS | NVG_PIXEL_SCISSOR);
    ASSERT_NE (perPixel, nullptr);
    // 1 when the shader can set the stencil reference, else 0, so the expected counts hold on
    // either kind of driver.
    const unsigned long onePass = stencilExport() ? 1 : 0;
    const Px bg { 20, 30, 40, 255 };
    // The outer clip starts at device x 8. An inner x of 10 lands on 8 + 20 = 28 at scale 2 and 8
    // + 15 = 23 at scale 1.5, both on the grid. An inner x of 11 at 1.5 lands on 24.5.
    const struct { float scale, innerX; bool onGrid; } cases[] = { { 2.0f, 10, true }, { 1.5f, 10, true }, { 1.5f, 11, false } };
    auto draw = [&] (NVGcontext* c, const auto& k)
    {
        clear (bg);
        nvgBeginFrame (c, W, H, k.scale);
        // In device pixels, before the translation and scale, so the outer clip covers x 8 to 148
        // and y 4 to 58.
        nvgIntersectScissor (c, 8, 4, 140, 54);
        nvgTranslate (c, 8, 4);
        nvgScale (c, k.scale, k.scale);
        nvgBeginPath (c); // cut on all four sides
        nvgRect (c, -5, -5, 200, 200);
        nvgFillColor (c, nvgRGBA (14, 22, 33, 255));
        nvgFill (c);
        nvgBeginPath (c); // concave, translucent gradient, across the right edge
        nvgMoveTo (c, 30, 2);
        nvgLineTo (c, 120, 20);
        nvgLineTo (c, 40, 12);
        nvgLineTo (c, 50, 40);
        nvgClosePath (c);
        nvgFillPaint (c, nvgLinearGradient (c, 30, 0, 120, 0, nvgRGBA (62, 130, 166, 191), nvgRGBA (200, 30, 90, 90)));
        nvgFill (c);
        nvgLineJoin (c, NVG_MITER);
        const float jagged[] = { -3, 20, 9, 3.3f, 17, 30, 31.5f, -2, 44, 25.7f, 60, 9, 100, 33 };
        strokeThrough (c, jagged, std::size (jagged), 1.5f, nvgRGBA (255, 204, 2, 255));
        strokeThrough (c, crossing, std::size (crossing), 3.0f, nvgRGBA (255, 0, 0, 128));
        nvgSave (c);
        nvgIntersectScissor (c, k.innerX, 6, 30, 12);
        nvgLineJoin (c, NVG_ROUND);
        const float zigzag[] = { 5, 5, 15, 19, 25, 7, 33, 21, 45, 9 };
        strokeThrough (c, zigzag, std::size (zigzag), 2.5f, nvgRGBA (255, 255, 255, 255));
        nvgRestore (c);
        nvgEndFrame (c);
        return all();
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE ("scale " + std::to_string (k.scale) + ", inner clip at " + std::to_string (k.innerX));
        const NVGglStats fast0 = nvgGL3Stats (vg), slow0 = nvgGL3Stats (perPixel);
        const auto one = draw (vg, k);
        // Columns 7 and 148 and row 3 lie outside the outer clip. (147, 57) is its last pixel,
        // which the dark rectangle fills.
        EXPECT_TRUE (near (at (7, 30), bg, 0));
        EXPECT_TRUE (near (at (148, 30), bg, 0));
        EXPECT_TRUE (near (at (40, 3), bg, 0));
        EXPECT_TRUE (near (at (140, 58), bg, 0));
        EXPECT_TRUE (near (at (147, 57), { 14, 22, 33, 255 }, 0));
        const auto two = draw (perPixel, k);
        const NVGglStats fast = nvgGL3Stats (vg) - fast0, slow = nvgGL3Stats (perPixel) - slow0;

        // At least the two fills and three strokes go through the scissor.
        EXPECT_GE (fast.scissoredDraws, 5u);
        EXPECT_EQ (fast.pixelScissorDraws, k.onGrid ? 0u : 1u);
        // Opaque strokes are the jagged line and the zigzag, while the translucent crossing always
        // takes two passes. On the grid both opaque ones take one pass. Off the grid the zigzag is
        // tested per pixel and takes two.
        EXPECT_EQ (fast.onePassStrokes, k.onGrid ? 2 * onePass : onePass);
        EXPECT_EQ (fast.twoPassStrokes, k.onGrid ? 3 - 2 * onePass : 3 - onePass);
        EXPECT_EQ (slow.scissoredDraws, fast.scissoredDraws);
        // In the per-pixel context every scissored draw is tested per pixel, and all three strokes
        // take two passes.
        EXPECT_EQ (slow.pixelScissorDraws, slow.scissoredDraws);
        EXPECT_EQ (slow.onePassStrokes, 0u);
        EXPECT_EQ (slow.twoPassStrokes, 3u);

        // One pass against two: bytes a step off where a core's coverage lies
        // within half a step of full (see OpaqueStrokesInOnePassGiveTheTwoPassPixels).
        const auto d = difference (one, two);
        EXPECT_LE (d.worst, 1) << d.bytes << " bytes differ";
        // At most one in a hundred of the 140 x 54 clipped pixels.
        EXPECT_LE (d.bytes, 140 * 54 / 100) << "bytes a step off";
    }
    nvgDeleteGL3 (perPixel);
}

TEST_F (VgPixels, StrokesLeaveTheStencilClearForAStencilledFill)
{
    // A translucent stroke far longer than one draw, crossing the target's edges
    // (where the rasteriser clips), then a concave fill over it that counts
    // windings in the same stencil: the fill finds it clear and leaves it clear.
    clear (black);
    begin();
    nvgBeginPath (vg);
    nvgMoveTo (vg, -40, 10.5f);
    // 4000 segments spread over 240 px, from -40 to W + 40, so about 0.06 px each. y switches
    // between 10.5 and 11.5 every eight points.
    for (int i = 1; i <= 4000; ++i)
        nvgLineTo (vg, -40.0f + (float) i * (W + 80) / 4000.0f, (i / 8) % 2 == 0 ? 10.5f : 11.5f);
    nvgStrokeWidth (vg, 3);
    nvgStrokeColor (vg, nvgRGBA (255, 0, 0, 128));
    nvgStroke (vg);
    nvgBeginPath (vg); // an L over the stroke
    nvgMoveTo (vg, 0, 0);
    nvgLineTo (vg, 20, 0);
    nvgLineTo (vg, 20, 40);
    nvgLineTo (vg, 60, 40);
    nvgLineTo (vg, 60, 60);
    nvgLineTo (vg, 0, 60);
    nvgClosePath (vg);
    nvgFillColor (vg, nvgRGBA (0, 0, 255, 255));
    nvgFill (vg);
    end();
    for (int x = 0; x < W; ++x)
    {
        // Row 11 lies under the stroke. Left of 20 the opaque blue L covers it. Elsewhere the
        // stroke shows once: 128/255 red over black.
        if (x < 20)
            EXPECT_TRUE (near (at (x, 11), { 0, 0, 255, 255 }, 0)) << x;
        else
            EXPECT_TRUE (near (at (x, 11), { 128, 0, 0, 255 }, 1)) << x;
        // Row 30 shows only the L's stem, x 0 to 19.
        EXPECT_TRUE (near (at (x, 30), x < 20 ? Px { 0, 0, 255, 255 } : black, 0)) << x;
    }
    // Starts at 1, so a byte the read left alone would fail the count of zeros.
    std::vector<unsigned char> stencil ((size_t) W * H, 1);
    glReadPixels (0, 0, W, H, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
    EXPECT_EQ (std::count (stencil.begin(), stencil.end(), 0), (long) stencil.size());
}

TEST_F (VgPixels, ConvexFillMatchesTheStencilledFill)
{
    // A convex outline is drawn without the stencil; an off-screen second
    // sub-path sends the same outline through stencil-then-cover. Antialiased
    // edges, a translucent gradient, a fractional scissor, pixel ratios 1 and 2;
    // a pentagon, a needle whose tip is narrower than the fringe, a rectangle with
    // a point on an edge, an outline that folds back on itself, and a triangle
    // smaller than the fringe (its inset outline turns inside out).
    const std::vector<std::vector<float>> outlines = {
        { 12.3f, 30.0f, 40.0f, 4.7f, 70.2f, 8.0f, 75.0f, 40.0f, 41.0f, 58.5f },
        { 10.0f, 10.0f, 150.0f, 12.5f, 10.0f, 14.0f },
        { 20.5f, 20.0f, 60.0f, 20.0f, 90.0f, 20.0f, 90.0f, 50.25f, 20.5f, 50.25f },
        { 10.0f, 40.0f, 100.0f, 40.5f, 50.0f, 40.25f },
        { 60.2f, 30.1f, 61.4f, 30.3f, 60.5f, 31.2f },
    };
    for (size_t o = 0; o < outlines.size(); ++o)
        for (float ratio : { 1.0f, 2.0f })
        {
            const std::vector<float>& pts = outlines[o];
            std::vector<unsigned char> images[2];
            for (int stencilled = 0; stencilled < 2; ++stencilled)
            {
                clear ({ 30, 60, 90, 255 });
                begin (ratio);
                nvgScissor (vg, 5.5f, 3.25f, 140.0f, 55.0f);
                nvgBeginPath (vg);
                nvgMoveTo (vg, pts[0], pts[1]);
                for (size_t i = 2; i < pts.size(); i += 2)
                    nvgLineTo (vg, pts[i], pts[i + 1]);
                nvgClosePath (vg);
                // An off-screen second sub-path sends the same outline through stencil-then-cover,
                // while the visible pixels stay those of the first sub-path.
                if (stencilled != 0)
                    nvgRect (vg, -100, -100, 10, 10);
                nvgFillPaint (vg, nvgLinearGradient (vg, 10, 0, 75, 60, nvgRGBA (255, 40, 0, 200), nvgRGBA (0, 90, 255, 90)));
                nvgFill (vg);
                end();
                images[stencilled] = all();
            }
            const auto d = difference (images[0], images[1]);
            // interpolating over other triangles may round a byte differently; a pixel
            // drawn twice or missed differs by tens
            EXPECT_LE (d.worst, 2) << "outline " << o << ", ratio " << ratio << ", " << d.bytes << " bytes differ";
            // the shape was drawn at all (the folded outline's fringe only at ratio 1)
            const Px background { 30, 60, 90, 255 };
            bool drawn = false;
            // Searches the direct picture for a pixel that differs from the background.
            for (size_t i = 0; i < images[0].size() && ! drawn; i += 4)
                drawn = ! near ({ images[0][i], images[0][i + 1], images[0][i + 2], images[0][i + 3] }, background, 0);
            EXPECT_TRUE (drawn || ratio != 1.0f) << "outline " << o;
        }
}

TEST_F (VgPixels, ScissorOnThePixelGridCutsExactly)
{
    // On-grid edges cut between pixels; an edge through pixel centres halves them.
    const struct { float x, w; int inside, edge, outside; Px edgeColour; } cases[] = {
        { 20.0f, 10.0f, 20, -1, 19, white },
        { 20.5f, 10.0f, 21, 20, 19, { 128, 128, 128, 255 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("x " + std::to_string (c.x));
        clear (black);
        begin();
        // Case one clips to columns 20 to 29. Case two starts at 20.5: column 20 is half covered,
        // about 128, and column 21 is the first full one. An edge of -1 means there is no half
        // pixel to check.
        nvgScissor (vg, c.x, 10, c.w, 20);
        nvgBeginPath (vg);
        nvgRect (vg, 0, 0, W, H);
        nvgFillColor (vg, nvgRGBA (255, 255, 255, 255));
        nvgFill (vg);
        end();
        // Rows 10 to 29 are inside the clip, and rows 9 and 30 are outside.
        EXPECT_TRUE (near (at (c.inside, 20), white, 0));
        EXPECT_TRUE (near (at (c.outside, 20), black, 0));
        EXPECT_TRUE (near (at (c.inside, 9), black, 0));
        EXPECT_TRUE (near (at (c.inside, 10), white, 0));
        EXPECT_TRUE (near (at (c.inside, 29), white, 0));
        EXPECT_TRUE (near (at (c.inside, 30), black, 0));
        if (c.edge >= 0)
        {
            EXPECT_TRUE (near (at (c.edge, 20), c.edgeColour, 2));
        }
    }
}

TEST_F (VgPixels, FillToBaselineCoversEachPixelUnderTheCurveOnce)
{
    // A translucent strip: every pixel between curve and baseline blended once
    // (runs of columns meet slivers on shared edges), nothing above or below.
    clear (black);
    begin();
    std::vector<float> xy;
    // One point per column from 5 to 150 on a sine of amplitude 15 around y 25, filled down to the
    // baseline at 50.
    for (int x = 5; x <= 150; ++x)
    {
        xy.push_back ((float) x);
        xy.push_back (25.0f + 15.0f * std::sin ((float) x * 0.3f));
    }
    nvgFillColor (vg, nvgRGBA (255, 0, 0, 128));
    nvgFillToBaseline (vg, xy.data(), (int) xy.size() / 2, 50.0f);
    end();
    const Px once { 128, 0, 0, 255 };
    for (int x = 5; x < 150; ++x)
    {
        // The curve's height at the column's centre, averaged from the samples at x and x + 1.
        const float curve = (xy[(size_t) (x - 5) * 2 + 1] + xy[(size_t) (x - 4) * 2 + 1]) * 0.5f;
        for (int y = 0; y < H; ++y)
        {
            const float cy = (float) y + 0.5f;
            // A band 1.5 px either side of the curve is skipped for its antialiased edge. Below
            // the baseline, a pixel centre past 50 must stay black.
            if (cy > curve + 1.5f && cy < 50.0f)
            {
                ASSERT_TRUE (near (at (x, y), once, 1)) << x << "," << y;
            }
            else if (cy < curve - 1.5f || cy > 50.0f)
            {
                ASSERT_TRUE (near (at (x, y), black, 0)) << x << "," << y;
            }
        }
    }
}

TEST_F (VgPixels, OpaqueRectanglesCoverThePixelsWhoseCentresTheyHold)
{
    // Opaque rectangles (drawn without blending) on and off the pixel grid, also
    // under an on-grid scissor and at pixel ratio 2.
    const struct { float ratio, x0, x1, y0, y1; bool scissor; } cases[] = {
        { 1.0f, 10.0f, 30.0f, 5.0f, 15.0f, false },   { 1.0f, 10.25f, 30.25f, 4.75f, 14.75f, false },
        { 2.0f, 5.0f, 15.0f, 2.5f, 7.5f, false },     { 1.0f, 10.0f, 30.0f, 5.0f, 15.0f, true },
        { 1.0f, 10.25f, 30.25f, 4.75f, 14.75f, true },
    };
    for (const auto& c : cases)
    {
        for (int baselineStrip = 0; baselineStrip < 2; ++baselineStrip)
        {
            SCOPED_TRACE (std::to_string (c.x0) + ", ratio " + std::to_string (c.ratio) + (c.scissor ? ", scissor" : "")
                          + (baselineStrip != 0 ? ", strip" : ", path"));
            clear (black);
            begin (c.ratio);
            if (c.scissor)
                nvgScissor (vg, 20, 0, 100, 100); // device columns from 20 on
            nvgFillColor (vg, nvgRGBA (200, 100, 50, 255));
            if (baselineStrip != 0)
            {
                const float top[4] = { c.x0, c.y0, c.x1, c.y0 };
                // A flat top from x0 to x1 at y0, filled down to y1, covers the same rectangle as
                // the path.
                nvgFillToBaseline (vg, top, 2, c.y1);
            }
            else
            {
                nvgBeginPath (vg);
                nvgRect (vg, c.x0, c.y0, c.x1 - c.x0, c.y1 - c.y0);
                nvgFill (vg);
            }
            end();
            // (the antialiased path blends its off-grid edges: only its core is compared)
            const bool exact = baselineStrip != 0 || c.x0 == std::floor (c.x0);
            const int firstColumn = c.scissor ? 20 : 10;
            for (int y = 3; y < 18; ++y)
                for (int x = 5; x < 35; ++x)
                {
                    // The off-grid rectangle 10.25 to 30.25 by 4.75 to 14.75 holds the centres of
                    // columns 10 to 29 and rows 5 to 14, the same pixels as the on-grid case. At
                    // ratio 2, 5 to 15 doubles to 10 to 30.
                    const bool inside = x >= firstColumn && x < 30 && y >= 5 && y < 15;
                    // The core leaves out one ring of edge pixels, where the antialiased path's
                    // blending shows.
                    const bool core = x >= std::max (firstColumn, 11) && x < 29 && y >= 6 && y < 14;
                    if (exact || core)
                    {
                        ASSERT_TRUE (near (at (x, y), inside ? Px { 200, 100, 50, 255 } : black, 0)) << x << "," << y;
                    }
                }
        }
    }
}

TEST_F (VgPixels, EveryStrokeOfAFrameDrawsAlsoBeyondTwoHundredAndFiftyFive)
{
    // Strokes mark their pixels in the stencil with values of their own; after 255
    // the marks are cleared. Over one line, red and green strokes take turns: the
    // last one drawn, the 300th, shows.
    clear (black);
    begin();
    for (int i = 0; i < 300; ++i)
        stroke ({ 10, 20, 100, 20 }, 6, i % 2 == 0 ? nvgRGBA (255, 0, 0, 255) : nvgRGBA (0, 255, 0, 255));
    end();
    for (int y = 18; y < 22; ++y)
        EXPECT_TRUE (near (at (50, y), { 0, 255, 0, 255 }, 0)) << y;
}

TEST_F (VgPixels, TheStrokeThatClearsTheMarksKeepsItsOwnScissor)
{
    // A translucent stroke takes one stencil value; the 256th of a frame clears the
    // marks of the first 255 before it draws. That clear must leave the stroke
    // clipped by its own scissor, not by the clear's or by none.
    clear (black);
    begin();
    // 255 translucent red strokes on one line use up the stencil values, and their blends add up
    // to nearly full red.
    for (int i = 0; i < 255; ++i)
        stroke ({ 10, 10, 30, 10 }, 2, nvgRGBA (255, 0, 0, 128));
    nvgScissor (vg, 50, 0, 40, H);
    // The 256th stroke, clipped to columns 50 to 89, clears the marks before it draws.
    stroke ({ 10, 40, 150, 40 }, 6, nvgRGBA (255, 255, 255, 128));
    end();
    EXPECT_GE (at (20, 10).r, 250);
    for (int x : { 50, 70, 89 })
        EXPECT_TRUE (near (at (x, 40), { 128, 128, 128, 255 }, 1)) << x;
    for (int x : { 20, 49, 90, 140 })
        EXPECT_TRUE (near (at (x, 40), black, 0)) << x;
    // The earlier marks are gone; only the last stroke's value is left.
    std::vector<unsigned char> stencil ((size_t) W * H, 9);
    glReadPixels (0, 0, W, H, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
    // Stencil rows are read from the bottom. (20, 10), under the earlier strokes, is back to 0.
    EXPECT_EQ (stencil[(size_t) (H - 1 - 10) * W + 20], 0);
    // The stroke after the clear marks its pixels with 1.
    EXPECT_EQ (stencil[(size_t) (H - 1 - 40) * W + 70], 1);
    EXPECT_EQ (std::count (stencil.begin(), stencil.end(), 0) + std::count (stencil.begin(), stencil.end(), 1),
               (long) stencil.size());
}

TEST_F (VgPixels, StrokeMarksLeftByEarlierFramesHideNothing)
{
    // Marks stay in the stencil from frame to frame when the caller does not clear
    // it. Three hundred frames stroke one line in turns of red and green (the mark
    // values run out on the way): the last frame's colour shows. Then, over those
    // marks, a translucent stroke that crosses itself is drawn, and drawn once.
    clear (black);
    for (int i = 0; i < 300; ++i)
    {
        begin();
        stroke ({ 10, 30, 100, 30 }, 6, i % 2 == 0 ? nvgRGBA (255, 0, 0, 255) : nvgRGBA (0, 255, 0, 255));
        end();
    }
    for (int y = 28; y < 32; ++y)
        EXPECT_TRUE (near (at (60, y), { 0, 255, 0, 255 }, 0)) << y;

    glClearColor (0, 0, 1, 1);
    glClear (GL_COLOR_BUFFER_BIT); // the stencil keeps its marks
    begin();
    strokeThrough (vg, crossing, std::size (crossing), 6, nvgRGBA (255, 0, 0, 128));
    end();
    for (auto [x, y] : crossingDrawnOnceAt)
        EXPECT_TRUE (near (at (x, y), { 128, 0, 127, 255 }, 1)) << x << "," << y;
    // On the line the earlier frames stroked, but off the crossing path: the colour clear removed
    // it and the old marks drew nothing.
    EXPECT_TRUE (near (at (70, 30), { 0, 0, 255, 255 }, 0));
}

// ---- scissor --------------------------------------------------------------------

TEST_F (VgPixels, ScissorFollowsTranslateAndScale)
{
    clear (black);
    begin();
    nvgTranslate (vg, 10, 5);
    nvgScale (vg, 2, 2);
    nvgScissor (vg, 5, 5, 10, 5); // device (20, 15) .. (40, 25)
    float x = -1, y = -1, w = -1, h = -1;
    // Read back in the current transform's space, the scissor is the same (5, 5, 10, 5) that was
    // set.
    ASSERT_EQ (nvgCurrentScissor (vg, x, y, w, h), 1);
    EXPECT_NEAR (x, 5, 1e-4);
    EXPECT_NEAR (y, 5, 1e-4);
    EXPECT_NEAR (w, 10, 1e-4);
    EXPECT_NEAR (h, 5, 1e-4);
    nvgBeginPath (vg);
    nvgRect (vg, -50, -50, 200, 200);
    nvgFillColor (vg, nvgRGBA (255, 255, 255, 255));
    nvgFill (vg);

    // The same scissor read in identity space, then narrowed there.
    nvgSave (vg);
    nvgResetTransform (vg);
    ASSERT_EQ (nvgCurrentScissor (vg, x, y, w, h), 1);
    // In identity space it is device (20, 15), 20 wide and 10 high.
    EXPECT_NEAR (x, 20, 1e-4);
    EXPECT_NEAR (y, 15, 1e-4);
    EXPECT_NEAR (w, 20, 1e-4);
    EXPECT_NEAR (h, 10, 1e-4);
    nvgIntersectScissor (vg, 30, 0, 100, 100); // device (30, 15) .. (40, 25)
    nvgBeginPath (vg);
    nvgRect (vg, 0, 0, W, H);
    nvgFillColor (vg, nvgRGBA (255, 0, 0, 255));
    nvgFill (vg);
    nvgRestore (vg);

    // Disjoint intersection: nothing is drawn.
    nvgIntersectScissor (vg, 100, 100, 5, 5);
    ASSERT_EQ (nvgCurrentScissor (vg, x, y, w, h), 1);
    // A disjoint intersection still counts as a scissor, with zero width.
    EXPECT_EQ (w, 0.0f);
    nvgBeginPath (vg);
    nvgRect (vg, -50, -50, 200, 200);
    nvgFillColor (vg, nvgRGBA (0, 255, 0, 255));
    nvgFill (vg);
    nvgResetScissor (vg);
    // After the reset there is no scissor, and the call returns 0.
    EXPECT_EQ (nvgCurrentScissor (vg, x, y, w, h), 0);
    end();

    // White over device x 20 to 29, red over x 30 to 39, and no green from the zero-width clip.
    EXPECT_TRUE (near (at (20, 15), white, 0));
    EXPECT_TRUE (near (at (29, 24), white, 0));
    EXPECT_TRUE (near (at (30, 15), { 255, 0, 0, 255 }, 0));
    EXPECT_TRUE (near (at (39, 24), { 255, 0, 0, 255 }, 0));
    for (auto [px, py] : { std::pair { 19, 20 }, { 40, 20 }, { 30, 14 }, { 30, 25 }, { 5, 5 }, { 60, 40 } })
        EXPECT_TRUE (near (at (px, py), black, 0)) << px << "," << py;
}

// ---- paints ---------------------------------------------------------------------

TEST_F (VgPixels, LinearGradientRows)
{
    clear (black);
    begin();
    nvgBeginPath (vg);
    nvgRect (vg, 0, 0, 64, 32);
    nvgFillPaint (vg, nvgLinearGradient (vg, 0, 0, 64, 0, nvgRGBA (255, 0, 0, 255), nvgRGBA (0, 0, 255, 255)));
    nvgFill (vg);
    // fading to transparent downwards over black, as the spectrum fill does; set up
    // under a translation to show the paint follows the transform
    nvgTranslate (vg, 64, 0);
    nvgBeginPath (vg);
    nvgRect (vg, 0, 0, 32, 64);
    nvgFillPaint (vg, nvgLinearGradient (vg, 16, 0, 16, 64, nvgRGBA (255, 255, 255, 255), nvgRGBA (255, 255, 255, 0)));
    nvgFill (vg);
    end();
    for (int x = 0; x < 64; ++x)
    {
        // t is taken at the pixel centre: (x + 0.5) / 64.
        const double t = (x + 0.5) / 64.0;
        const int r = (int) std::lround (255.0 * (1.0 - t)), b = (int) std::lround (255.0 * t);
        EXPECT_TRUE (near (at (x, 10), { r, 0, b, 255 }, 1)) << "x " << x;
    }
    for (int y = 0; y < 64; ++y)
    {
        const int v = (int) std::lround (255.0 * (1.0 - (y + 0.5) / 64.0));
        EXPECT_TRUE (near (at (80, y), { v, v, v, 255 }, 1)) << "row " << y;
    }
}

TEST_F (VgPixels, RadialGradientRunsFromInnerToOuterRadius)
{
    clear (black);
    begin();
    nvgBeginPath (vg);
    nvgRect (vg, 60, 0, 100, 64);
    nvgFillPaint (vg, nvgRadialGradient (vg, 100, 32, 5, 25, nvgRGBA (255, 255, 255, 255), nvgRGBA (0, 0, 0, 255)));
    nvgFill (vg);
    end();
    for (int dx : { 0, 4, 10, 15, 20, 24, 26, 40 })
    {
        // The distance from (100, 32) to the pixel centre. For dx 15 it is about 15.51, so t is
        // about 0.525 and v about 121.
        const double d = std::hypot (dx + 0.5, 0.5);
        const double t = std::clamp ((d - 5.0) / 20.0, 0.0, 1.0);
        const int v = (int) std::lround (255.0 * (1.0 - t));
        // Pixels inside radius 5 are full white, and pixels past 25 are black.
        EXPECT_TRUE (near (at (100 + dx, 32), { v, v, v, 255 }, 1)) << "dx " << dx;
    }
}

TEST_F (VgPixels, RotatedScissorIsTestedPerPixel)
{
    clear (black);
    begin();
    nvgTranslate (vg, 80, 32);
    nvgRotate (vg, (float) M_PI / 4);
    // A 20 x 20 square rotated by 45 degrees reaches 10 * sqrt(2), about 14.14 px, from its centre
    // along each axis.
    nvgScissor (vg, -10, -10, 20, 20); // a diamond reaching 14.1 px from (80, 32)
    nvgBeginPath (vg);
    nvgRect (vg, -40, -40, 80, 80);
    nvgFillColor (vg, nvgRGBA (255, 255, 255, 255));
    nvgFill (vg);
    float x, y, w, h;
    nvgResetTransform (vg);
    // Under a rotation, nvgCurrentScissor returns the scissor's axis-aligned bounding box.
    ASSERT_EQ (nvgCurrentScissor (vg, x, y, w, h), 1); // its bounding box
    EXPECT_NEAR (x, 80 - 14.1421, 1e-3);
    EXPECT_NEAR (w, 2 * 14.1421, 1e-3);
    end();
    EXPECT_TRUE (near (at (80, 32), white, 0));
    // The centre of pixel 91 is 11.5 from the middle, inside. Pixel 96 is 16.5 away, outside.
    EXPECT_TRUE (near (at (91, 32), white, 0));
    EXPECT_TRUE (near (at (80, 21), white, 0));
    EXPECT_TRUE (near (at (96, 32), black, 0));
    // Pixel (89, 41) is 9.5 + 9.5 = 19 away by the sum of distances, past the diamond's 14.14, yet
    // inside the box.
    EXPECT_TRUE (near (at (89, 41), black, 0)) << "inside the bounding box, outside the diamond";
    EXPECT_TRUE (near (at (70, 22), black, 0));
}

TEST_F (VgPixels, ImagePatternDrawsTexels)
{
    // 4 x 4 texels; the last one translucent red.
    std::vector<unsigned char> straight (4 * 4 * 4), premul;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
        {
            unsigned char* p = straight.data() + (j * 4 + i) * 4;
            p[0] = (unsigned char) (i * 60);
            p[1] = (unsigned char) (j * 60);
            p[2] = 200;
            p[3] = 255;
        }
    premul = straight;
    const unsigned char redStraight[4] = { 255, 0, 0, 128 }, redPremul[4] = { 128, 0, 0, 128 };
    std::copy_n (redStraight, 4, straight.data() + 15 * 4);
    std::copy_n (redPremul, 4, premul.data() + 15 * 4);

    // Cleared to fully transparent black, so premultiplied blending leaves exactly the texel
    // values.
    clear ({ 0, 0, 0, 0 });
    begin();
    // Image a is straight alpha. It must read back premultiplied, like b and c: texel 15, (255, 0,
    // 0, 128), becomes (128, 0, 0, 128).
    const int a = nvgCreateImageRGBA (vg, 4, 4, 0, straight.data());
    const int b = nvgCreateImageRGBA (vg, 4, 4, NVG_IMAGE_PREMULTIPLIED, premul.data());
    const int c = nvgCreateImageRGBA (vg, 4, 4, NVG_IMAGE_PREMULTIPLIED | NVG_IMAGE_NEAREST, premul.data());
    ASSERT_GT (a, 0);
    ASSERT_GT (b, 0);
    ASSERT_GT (c, 0);
    int iw = 0, ih = 0;
    nvgImageSize (vg, c, &iw, &ih);
    EXPECT_EQ (iw, 4);
    EXPECT_EQ (ih, 4);
    // a and b are drawn at one pixel per texel, and c at four pixels per texel with nearest
    // sampling.
    const struct { int image; float x, y, size; } draws[] = { { a, 8, 8, 4 }, { b, 16, 8, 4 }, { c, 24, 8, 16 } };
    for (const auto& d : draws)
    {
        nvgBeginPath (vg);
        nvgRect (vg, d.x, d.y, d.size, d.size);
        nvgFillPaint (vg, nvgImagePattern (vg, d.x, d.y, d.size, d.size, 0, d.image, 1.0f));
        nvgFill (vg);
    }
    end();
    for (const auto& d : draws)
    {
        // Pixels per texel. The sample is taken at the middle pixel of each texel's block.
        const int step = (int) d.size / 4;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
            {
                const unsigned char* t = premul.data() + (j * 4 + i) * 4;
                EXPECT_TRUE (near (at ((int) d.x + i * step + step / 2, (int) d.y + j * step + step / 2), { t[0], t[1], t[2], t[3] }, 1))
                    << "image " << d.image << " texel " << i << "," << j;
            }
    }
    nvgDeleteImage (vg, a);
    nvgDeleteImage (vg, b);
    nvgDeleteImage (vg, c);
}

TEST_F (VgPixels, ImageCreationFailureIsMinusOneAndDeletedImagesDrawNothing)
{
    const std::vector<unsigned char> px (16 * 4, 255);
    // A zero width, a negative height, null data and a width of 2^20 are each refused with -1.
    EXPECT_EQ (nvgCreateImageRGBA (vg, 0, 4, 0, px.data()), -1);
    EXPECT_EQ (nvgCreateImageRGBA (vg, 4, -1, 0, px.data()), -1);
    EXPECT_EQ (nvgCreateImageRGBA (vg, 4, 4, 0, nullptr), -1);
    EXPECT_EQ (nvgCreateImageRGBA (vg, 1 << 20, 1, 0, px.data()), -1);
    const int img = nvgCreateImageRGBA (vg, 4, 4, 0, px.data());
    ASSERT_GT (img, 0);
    nvgDeleteImage (vg, img);
    nvgDeleteImage (vg, img);   // twice: ignored
    nvgDeleteImage (vg, 12345); // unknown: ignored
    int w = -1, h = -1;
    // A deleted image reports a size of 0 x 0.
    nvgImageSize (vg, img, &w, &h);
    EXPECT_EQ (w, 0);
    EXPECT_EQ (h, 0);

    clear (black);
    begin();
    nvgBeginPath (vg);
    nvgRect (vg, 0, 0, 20, 20);
    nvgFillPaint (vg, nvgImagePattern (vg, 0, 0, 4, 4, 0, img, 1.0f));
    nvgFill (vg);
    end();
    // The pattern's image was deleted, so the fill leaves the black clear.
    EXPECT_TRUE (near (at (5, 5), black, 0));
}

// ---- text -----------------------------------------------------------------------

struct ReferenceFont
{
    // stb_truetype on the same font bytes serves as an independent reference for metrics and glyph
    // coverage.
    stbtt_fontinfo info {};
    bool ok = false;

    ReferenceFont()
    {
        const auto ttf = halvern::assets::robotoRegularTtf();
        // ok only when the bundled font data exists and stb_truetype accepts it.
        ok = ttf.data != nullptr && stbtt_InitFont (&info, ttf.data, stbtt_GetFontOffsetForIndex (ttf.data, 0)) != 0;
    }
};

int loadRoboto (NVGcontext* vg)
{
    const auto ttf = halvern::assets::robotoRegularTtf();
    // Returns the id of the registered font, or -1.
    return nvgCreateFontMem (vg, "Roboto-regular", ttf.data, (int) ttf.size, 0);
}

TEST_F (VgPixels, FontsComeFromMemoryAndGarbageIsRefused)
{
    std::vector<unsigned char> garbage (4096, 0x5a);
    EXPECT_EQ (nvgCreateFontMem (vg, "junk", garbage.data(), (int) garbage.size(), 0), -1);
    garbage[0] = 0; garbage[1] = 1; garbage[2] = 0; garbage[3] = 0; // right tag, table directory out of range
    EXPECT_EQ (nvgCreateFontMem (vg, "junk", garbage.data(), (int) garbage.size(), 0), -1);
    // The name is unknown before the font is loaded.
    EXPECT_EQ (nvgFindFont (vg, "Roboto-regular"), -1);
    const int id = loadRoboto (vg);
    ASSERT_GE (id, 0);
    EXPECT_EQ (nvgFindFont (vg, "Roboto-regular"), id);
    EXPECT_EQ (nvgFindFont (vg, "junk"), -1);

    // Without a valid face, text draws nothing and advances nothing.
    clear (black);
    begin();
    nvgFontFaceId (vg, -1);
    nvgFontSize (vg, 20);
    // With face -1 nvgText returns its start x, 7: nothing drawn and no advance.
    EXPECT_EQ (nvgText (vg, 7, 30, "Hello", nullptr), 7.0f);
    end();
    // Any byte other than 0 or 255 would mean ink on the opaque black clear.
    for (unsigned char v : all())
        if (v != 0 && v != 255)
            FAIL() << "unexpected ink";
}

TEST_F (VgPixels, TextAdvanceIsFontAdvancesPlusKerning)
{
    ReferenceFont ref;
    ASSERT_TRUE (ref.ok);
    const int id = loadRoboto (vg);
    ASSERT_GE (id, 0);
    const char* text = "AVATAR To Wa";
    const float size = 20.0f;
    // The same pixel-height scale the renderer gives a font size of 20.
    const float scale = stbtt_ScaleForPixelHeight (&ref.info, size);
    double expected = 0;
    int kernUnits = 0, prev = -1;
    for (const char* p = text; *p != 0; ++p)
    {
        const int g = stbtt_FindGlyphIndex (&ref.info, *p);
        if (prev >= 0)
        {
            const int k = stbtt_GetGlyphKernAdvance (&ref.info, prev, g);
            kernUnits += k;
            // Each kerning and advance is scaled in float before it is summed, keeping the result
            // within 1e-3 of the renderer's.
            expected += (double) ((float) k * scale);
        }
        int adv = 0, lsb = 0;
        stbtt_GetGlyphHMetrics (&ref.info, g, &adv, &lsb);
        expected += (double) ((float) adv * scale);
        prev = g;
    }
    // The string must contain kerned pairs, or the check would say nothing about kerning.
    ASSERT_LT (kernUnits, 0) << "the text should have kerned pairs";

    clear (black);
    begin();
    nvgFontFaceId (vg, id);
    nvgFontSize (vg, size);
    nvgFillColor (vg, nvgRGBA (255, 255, 255, 255));
    const float x = 3.0f;
    // nvgText returns the pen's end x, so subtracting x gives the advance.
    EXPECT_NEAR (nvgText (vg, x, 30, text, nullptr) - x, expected, 1e-3);
    float bounds[4] {};
    EXPECT_NEAR (nvgTextBounds (vg, x, 30, text, nullptr, bounds) - x, expected, 1e-3);
    // The bounds span exactly the advance.
    EXPECT_NEAR (bounds[2] - bounds[0], expected, 1e-3);
    // UTF-8: two-byte characters advance by their own glyphs
    const char* accented = "\xc3\xa9t\xc3\xa9"; // "été"
    double accentedAdvance = 0;
    prev = -1;
    for (int cp : { 0xe9, (int) 't', 0xe9 })
    {
        const int g = stbtt_FindGlyphIndex (&ref.info, cp);
        ASSERT_NE (g, 0);
        if (prev >= 0)
            accentedAdvance += (double) ((float) stbtt_GetGlyphKernAdvance (&ref.info, prev, g) * scale);
        int adv = 0, lsb = 0;
        stbtt_GetGlyphHMetrics (&ref.info, g, &adv, &lsb);
        accentedAdvance += (double) ((float) adv * scale);
        prev = g;
    }
    // Bounds may be null, and the return value is still the advance.
    EXPECT_NEAR (nvgTextBounds (vg, 0, 0, accented, nullptr, nullptr), accentedAdvance, 1e-3);
    // a range of the string ends where it is cut
    EXPECT_LT (nvgText (vg, x, 60, text, text + 2), x + expected * 0.5);
    // right alignment ends at x
    nvgTextAlign (vg, NVG_ALIGN_RIGHT | NVG_ALIGN_BASELINE);
    // Right-aligned text ends at 150, and its bounds start one advance to the left.
    EXPECT_NEAR (nvgTextBounds (vg, 150, 30, text, nullptr, bounds), 150, 1e-3);
    EXPECT_NEAR (bounds[0], 150 - expected, 1e-3);
    end();
}

TEST_F (VgPixels, TextInkStaysInsideItsBox)
{
    const int id = loadRoboto (vg);
    ASSERT_GE (id, 0);
    clear (black);
    begin();
    nvgFontFaceId (vg, id);
    nvgFontSize (vg, 20);
    nvgTextAlign (vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
    nvgFillColor (vg, nvgRGBA (255, 255, 255, 255));
    // Top-aligned at y 20 with size 20, so the ink belongs in rows 20 to 39.
    const float x0 = 4, y0 = 20;
    const float x1 = nvgText (vg, x0, y0, "Halvern AV Tog", nullptr);
    end();
    // The advance must be real and must end inside the target.
    ASSERT_GT (x1, x0 + 60);
    ASSERT_LT (x1, (float) W);
    const std::vector<unsigned char> px = all();
    int ink = 0, full = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            const int v = px[(size_t) (y * W + x) * 4];
            // A pixel is inside when it overlaps x from x0 to ceil(x1) and y from y0 to y0 + 20.
            const bool inside = x + 1 > x0 && x < std::ceil (x1) && y + 1 > y0 && y < y0 + 20;
            if (! inside)
            {
                EXPECT_EQ (v, 0) << "ink outside the box at " << x << "," << y;
            }
            ink += v > 0;
            full += v == 255;
        }
    // At least 200 inked pixels and 40 full ones, so the text really was drawn.
    EXPECT_GT (ink, 200);
    EXPECT_GT (full, 40);
}

TEST_F (VgPixels, GlyphPixelsAreTheRasterisersCoverage)
{
    ReferenceFont ref;
    ASSERT_TRUE (ref.ok);
    const int id = loadRoboto (vg);
    ASSERT_GE (id, 0);
    const float size = 24.0f;
    clear (black);
    begin();
    nvgFontFaceId (vg, id);
    nvgFontSize (vg, size);
    nvgFillColor (vg, nvgRGBA (255, 255, 255, 255));
    nvgText (vg, 10, 40, "g", nullptr);
    end();
    const float scale = stbtt_ScaleForPixelHeight (&ref.info, size);
    int w = 0, h = 0, ox = 0, oy = 0;
    // The reference bitmap of 'g' and its offset from the pen position.
    unsigned char* bitmap = stbtt_GetCodepointBitmap (&ref.info, scale, scale, 'g', &w, &h, &ox, &oy);
    ASSERT_NE (bitmap, nullptr);
    ASSERT_GT (w * h, 50);
    int mismatches = 0;
    // Runs one pixel past the bitmap on each side, where nothing may be drawn.
    for (int j = -1; j <= h; ++j)
        for (int i = -1; i <= w; ++i)
        {
            // Outside the bitmap the expected coverage is 0. Inside it is the bitmap's value,
            // shown as grey over black.
            const int want = (i < 0 || j < 0 || i >= w || j >= h) ? 0 : bitmap[j * w + i];
            const Px got = at (10 + ox + i, 40 + oy + j);
            if (! near (got, { want, want, want, 255 }, 1))
                ++mismatches;
        }
    stbtt_FreeBitmap (bitmap, nullptr);
    EXPECT_EQ (mismatches, 0);
}

// ---- state ----------------------------------------------------------------------

TEST_F (VgPixels, StateStackHoldsThirtyTwoStates)
{
    begin();
    float t[6] {};
    // Only 31 saves fit beside the base state, so the other nine are ignored and every translation
    // lands on the top state, which reaches 40.
    for (int i = 0; i < 40; ++i)
    {
        nvgSave (vg);
        nvgTranslate (vg, 1, 0);
    }
    nvgCurrentTransform (vg, t);
    EXPECT_EQ (t[4], 40.0f);
    nvgRestore (vg); // back to the 31st state, saved after 30 translations
    nvgCurrentTransform (vg, t);
    EXPECT_EQ (t[4], 30.0f);
    // More restores than saves: the extra ones are ignored and the base state stays in place.
    for (int i = 0; i < 50; ++i)
        nvgRestore (vg);
    nvgCurrentTransform (vg, t);
    EXPECT_EQ (t[4], 0.0f);
    // the last state is never popped: it still takes settings
    nvgTranslate (vg, 2, 0);
    nvgCurrentTransform (vg, t);
    EXPECT_EQ (t[4], 2.0f);
    // The base state's transform goes back to identity.
    nvgReset (vg);
    nvgCurrentTransform (vg, t);
    EXPECT_EQ (t[4], 0.0f);
    end();
}

TEST_F (VgPixels, TransformIsAppliedBeforeTheCurrentOne)
{
    clear (black);
    begin();
    nvgTranslate (vg, 20, 10);
    nvgTransform (vg, 2, 0, 0, 2, 5, 0); // scale 2 then shift by 5, inside the translation
    nvgBeginPath (vg);
    // The shift of 5 is applied before the outer translation: (0, 0) goes to (5, 0), then to (25,
    // 10). (5, 5) goes to (15, 10), then to (35, 20).
    nvgRect (vg, 0, 0, 5, 5); // device (25, 10) .. (35, 20)
    nvgFillColor (vg, nvgRGBA (255, 255, 255, 255));
    nvgFill (vg);
    end();
    EXPECT_TRUE (near (at (25, 10), white, 0));
    EXPECT_TRUE (near (at (34, 19), white, 0));
    EXPECT_TRUE (near (at (24, 15), black, 0));
    EXPECT_TRUE (near (at (35, 15), black, 0));
    EXPECT_TRUE (near (at (30, 20), black, 0));
}

TEST_F (VgPixels, NonFiniteInputIsIgnored)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    clear (black);
    begin();
    nvgTranslate (vg, 10, 10);
    // Both the NaN transform and the infinite scale are dropped, leaving the translation of 10.
    nvgTransform (vg, nan, 0, 0, 1, 0, 0);
    nvgScale (vg, inf, 1);
    float t[6] {};
    nvgCurrentTransform (vg, t);
    EXPECT_EQ (t[0], 1.0f);
    EXPECT_EQ (t[4], 10.0f);
    nvgScissor (vg, 0, 0, nan, 5);
    float x, y, w, h;
    // A scissor with a NaN width is not set.
    EXPECT_EQ (nvgCurrentScissor (vg, x, y, w, h), 0);
    nvgBeginPath (vg);
    // The non-finite moveTo, lineTo and bezierTo are dropped and only the rectangle is filled,
    // covering device x 10 to 29 and y 10 to 21.
    nvgMoveTo (vg, nan, 0);
    nvgRect (vg, 0, 0, 20, 12);
    nvgLineTo (vg, inf, 3);
    nvgBezierTo (vg, 0, nan, 1, 1, 2, 2);
    nvgFillColor (vg, nvgRGBA (255, 255, 255, 255));
    nvgFill (vg);
    end();
    EXPECT_TRUE (near (at (10, 10), white, 0));
    EXPECT_TRUE (near (at (29, 21), white, 0));
    EXPECT_TRUE (near (at (30, 21), black, 0));
    EXPECT_TRUE (near (at (9, 15), black, 0));
}

struct GlSnapshot
{
    // Named integer values in a fixed order. The test compares two snapshots by index.
    std::vector<std::pair<std::string, GLint>> values;

    void add (const char* name, GLenum e)
    {
        // Room for queries that return several values. Only the first is kept.
        GLint v[4] {};
        glGetIntegerv (e, v);
        values.emplace_back (name, v[0]);
    }
    void enabled (const char* name, GLenum cap) { values.emplace_back (name, glIsEnabled (cap)); }

    static GlSnapshot take()
    {
        GlSnapshot s;
        s.add ("program", GL_CURRENT_PROGRAM);
        s.add ("vao", GL_VERTEX_ARRAY_BINDING);
        s.add ("array buffer", GL_ARRAY_BUFFER_BINDING);
        s.add ("active texture", GL_ACTIVE_TEXTURE);
        GLint active = 0;
        glGetIntegerv (GL_ACTIVE_TEXTURE, &active);
        // Switches to unit 0 to read its binding, then back, so taking the snapshot leaves the
        // active unit unchanged.
        glActiveTexture (GL_TEXTURE0);
        s.add ("texture unit 0", GL_TEXTURE_BINDING_2D);
        glActiveTexture ((GLenum) active);
        // The binding on the caller's active unit, here unit 3.
        s.add ("texture active unit", GL_TEXTURE_BINDING_2D);
        s.enabled ("blend", GL_BLEND);
        s.add ("blend src rgb", GL_BLEND_SRC_RGB);
        s.add ("blend dst rgb", GL_BLEND_DST_RGB);
        s.add ("blend src a", GL_BLEND_SRC_ALPHA);
        s.add ("blend dst a", GL_BLEND_DST_ALPHA);
        s.add ("blend eq rgb", GL_BLEND_EQUATION_RGB);
        s.add ("blend eq a", GL_BLEND_EQUATION_ALPHA);
        s.enabled ("stencil test", GL_STENCIL_TEST);
        s.add ("stencil func", GL_STENCIL_FUNC);
        s.add ("stencil ref", GL_STENCIL_REF);
        s.add ("stencil value mask", GL_STENCIL_VALUE_MASK);
        s.add ("stencil fail", GL_STENCIL_FAIL);
        s.add ("stencil zfail", GL_STENCIL_PASS_DEPTH_FAIL);
        s.add ("stencil zpass", GL_STENCIL_PASS_DEPTH_PASS);
        s.add ("stencil write mask", GL_STENCIL_WRITEMASK);
        s.add ("back func", GL_STENCIL_BACK_FUNC);
        s.add ("back ref", GL_STENCIL_BACK_REF);
        s.add ("back value mask", GL_STENCIL_BACK_VALUE_MASK);
        s.add ("back fail", GL_STENCIL_BACK_FAIL);
        s.add ("back zfail", GL_STENCIL_BACK_PASS_DEPTH_FAIL);
        s.add ("back zpass", GL_STENCIL_BACK_PASS_DEPTH_PASS);
        s.add ("back write mask", GL_STENCIL_BACK_WRITEMASK);
        GLboolean cm[4] {};
        glGetBooleanv (GL_COLOR_WRITEMASK, cm);
        // The four colour-mask flags packed into four bits.
        s.values.emplace_back ("colour mask", cm[0] | cm[1] << 1 | cm[2] << 2 | cm[3] << 3);
        s.enabled ("depth test", GL_DEPTH_TEST);
        GLboolean dm = 0;
        glGetBooleanv (GL_DEPTH_WRITEMASK, &dm);
        s.values.emplace_back ("depth mask", dm);
        s.enabled ("scissor test", GL_SCISSOR_TEST);
        GLint box[4] {};
        glGetIntegerv (GL_SCISSOR_BOX, box);
        // Eight bits per field. This is exact for values under 256, as with this box and the 160 x
        // 64 viewport below.
        s.values.emplace_back ("scissor box", box[0] | box[1] << 8 | box[2] << 16 | box[3] << 24);
        s.enabled ("cull", GL_CULL_FACE);
        s.add ("cull mode", GL_CULL_FACE_MODE);
        s.add ("front face", GL_FRONT_FACE);
        s.add ("stencil clear value", GL_STENCIL_CLEAR_VALUE);
        GLfloat clearColour[4] {};
        glGetFloatv (GL_COLOR_CLEAR_VALUE, clearColour);
        for (GLfloat c : clearColour)
            s.values.emplace_back ("colour clear value", (int) std::lround (c * 1000.0f));
        s.add ("unpack alignment", GL_UNPACK_ALIGNMENT);
        s.add ("unpack row length", GL_UNPACK_ROW_LENGTH);
        s.add ("framebuffer", GL_DRAW_FRAMEBUFFER_BINDING);
        GLint vp[4] {};
        glGetIntegerv (GL_VIEWPORT, vp);
        s.values.emplace_back ("viewport", vp[0] | vp[1] << 8 | vp[2] << 16 | vp[3] << 24);
        return s;
    }
};

GLuint trivialProgram()
{
    // A minimal GLSL 150 program, used only to have a caller's program bound.
    const char* vs = "#version 150\nin vec2 p;\nvoid main() { gl_Position = vec4 (p, 0.0, 1.0); }\n";
    const char* fs = "#version 150\nout vec4 c;\nvoid main() { c = vec4 (1.0); }\n";
    const GLuint prog = glCreateProgram();
    for (auto [type, src] : { std::pair { GL_VERTEX_SHADER, vs }, { GL_FRAGMENT_SHADER, fs } })
    {
        const GLuint sh = glCreateShader (type);
        glShaderSource (sh, 1, &src, nullptr);
        glCompileShader (sh);
        glAttachShader (prog, sh);
        // Deleted right after attaching: the shader lives on while attached to the program.
        glDeleteShader (sh);
    }
    glLinkProgram (prog);
    return prog;
}

TEST_F (VgPixels, GlStateAfterEndFrameEqualsStateBefore)
{
    const int font = loadRoboto (vg);
    ASSERT_GE (font, 0);
    const std::vector<unsigned char> texels (8 * 8 * 4, 200);
    const int image = nvgCreateImageRGBA (vg, 8, 8, NVG_IMAGE_PREMULTIPLIED, texels.data());
    ASSERT_GT (image, 0);

    // Caller state far from the defaults and from what the renderer uses.
    const GLuint prog = trivialProgram();
    GLuint vao = 0, buf = 0, tex[2] {};
    glGenVertexArrays (1, &vao);
    glGenBuffers (1, &buf);
    glGenTextures (2, tex);
    glUseProgram (prog);
    glBindVertexArray (vao);
    glBindBuffer (GL_ARRAY_BUFFER, buf);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, tex[0]);
    glActiveTexture (GL_TEXTURE3);
    glBindTexture (GL_TEXTURE_2D, tex[1]);
    glEnable (GL_BLEND);
    glBlendFuncSeparate (GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_DST_ALPHA);
    glBlendEquationSeparate (GL_FUNC_REVERSE_SUBTRACT, GL_MAX);
    glEnable (GL_STENCIL_TEST);
    glStencilFuncSeparate (GL_FRONT, GL_LESS, 3, 0x0f);
    glStencilFuncSeparate (GL_BACK, GL_GEQUAL, 5, 0x3c);
    glStencilOpSeparate (GL_FRONT, GL_INCR, GL_DECR, GL_INVERT);
    glStencilOpSeparate (GL_BACK, GL_REPLACE, GL_ZERO, GL_INCR_WRAP);
    glStencilMaskSeparate (GL_FRONT, 0x3c);
    glStencilMaskSeparate (GL_BACK, 0xc3);
    glColorMask (GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    glEnable (GL_DEPTH_TEST);
    glDepthMask (GL_FALSE);
    glEnable (GL_SCISSOR_TEST);
    glScissor (1, 2, 60, 50);
    glEnable (GL_CULL_FACE);
    glCullFace (GL_FRONT);
    glFrontFace (GL_CW);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 2);
    glPixelStorei (GL_UNPACK_ROW_LENGTH, 3);
    glClearStencil (7);
    glClearColor (0.25f, 0.5f, 0.125f, 0.75f);
    // Errors are checked before the snapshot, so an error after the frame belongs to the frame.
    ASSERT_EQ (glGetError(), (GLenum) GL_NO_ERROR);
    const GlSnapshot before = GlSnapshot::take();

    // The frame draws an image fill, a translucent stroke and an opaque on-grid rectangle, uploads
    // an image and rasterises new glyphs mid-frame, and deletes that image.
    begin();
    nvgBeginPath (vg);
    nvgRect (vg, 2, 2, 30, 30);
    nvgFillPaint (vg, nvgImagePattern (vg, 2, 2, 30, 30, 0.3f, image, 0.8f));
    nvgFill (vg);
    nvgStrokeColor (vg, nvgRGBA (10, 200, 30, 200));
    nvgStrokeWidth (vg, 3);
    nvgStroke (vg);
    nvgBeginPath (vg); // an opaque rectangle on the pixel grid
    nvgRect (vg, 40, 2, 10, 10);
    nvgFillColor (vg, nvgRGBA (90, 20, 200, 255));
    nvgFill (vg);
    const int late = nvgCreateImageRGBA (vg, 8, 8, 0, texels.data()); // an upload inside the frame
    nvgFontFaceId (vg, font);
    nvgFontSize (vg, 17);
    nvgText (vg, 40, 40, "state", nullptr); // rasterises new glyphs inside the frame
    nvgDeleteImage (vg, late);
    end();

    EXPECT_EQ (glGetError(), (GLenum) GL_NO_ERROR);
    const GlSnapshot after = GlSnapshot::take();
    ASSERT_EQ (before.values.size(), after.values.size());
    // Each mismatch is reported under its state name.
    for (size_t i = 0; i < before.values.size(); ++i)
        EXPECT_EQ (before.values[i].second, after.values[i].second) << before.values[i].first;

    // Unbinds and deletes the caller's objects, since the context lives on for later cases.
    glUseProgram (0);
    glDeleteProgram (prog);
    glBindVertexArray (0);
    glDeleteVertexArrays (1, &vao);
    glDeleteBuffers (1, &buf);
    glDeleteTextures (2, tex);
}
} // namespace
