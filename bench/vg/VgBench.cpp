// Prints the time per frame of typical editor drawing through the vector
// renderer: a 1024-point spectrum trace (gradient fill and 1.5 px stroke),
// level bars (fill, scissored image pattern) and text labels.

#include "GlxHarness.h"
#include "OffscreenTarget.h"
#include "gpu/vg/nanovg_gl.h"
#include "resources/Assets.h"

#include <juce_opengl/juce_opengl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace juce::gl;

namespace
{
constexpr int W = 800, H = 400;

double msPerFrame (NVGcontext* vg, int frames, const std::function<void()>& draw)
{
    glFinish();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
    {
        glClear (GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        nvgBeginFrame (vg, W, H, 1.0f);
        draw();
        nvgEndFrame (vg);
    }
    glFinish();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count() / frames;
}
} // namespace

int main()
{
    GlxHarness glx;
    if (! glx.ok())
    {
        std::fprintf (stderr, "%s\n", glx.failure().c_str());
        return 1;
    }
    juce::gl::loadFunctions();
    OffscreenTarget target (W, H);

    NVGcontext* vg = nvgCreateGL3 (NVG_ANTIALIAS | NVG_STENCIL_STROKES);
    if (vg == nullptr)
        return 1;
    const auto ttf = halvern::assets::robotoRegularTtf();
    const int font = nvgCreateFontMem (vg, "Roboto-regular", ttf.data, (int) ttf.size, 0);
    std::vector<unsigned char> ramp (540 * 14 * 4);
    for (size_t i = 0; i < ramp.size(); i += 4)
    {
        const int x = (int) ((i / 4) % 540);
        ramp[i] = (unsigned char) (x * 255 / 539);
        ramp[i + 1] = (unsigned char) (255 - x * 255 / 539);
        ramp[i + 2] = 40;
        ramp[i + 3] = 255;
    }
    const int image = nvgCreateImageRGBA (vg, 540, 14, NVG_IMAGE_PREMULTIPLIED, ramp.data());

    std::vector<float> ys (1024);
    for (size_t i = 0; i < ys.size(); ++i)
        ys[i] = 200.0f + 120.0f * std::sin ((float) i * 0.02f) * std::cos ((float) i * 0.13f);

    auto trace = [&]
    {
        nvgBeginPath (vg);
        nvgMoveTo (vg, 0, 380);
        for (size_t i = 0; i < ys.size(); ++i)
            nvgLineTo (vg, (float) i * 780.0f / 1023.0f + 10, ys[i]);
        nvgLineTo (vg, 790, 380);
        nvgClosePath (vg);
        nvgFillPaint (vg, nvgLinearGradient (vg, 400, 80, 400, 380, nvgRGBA (80, 160, 255, 200), nvgRGBA (80, 160, 255, 0)));
        nvgFill (vg);
        nvgStrokeColor (vg, nvgRGBA (255, 255, 255, 200));
        nvgStrokeWidth (vg, 1.5f);
        nvgStroke (vg);
    };
    auto fillOnly = [&]
    {
        nvgBeginPath (vg);
        nvgMoveTo (vg, 0, 380);
        for (size_t i = 0; i < ys.size(); ++i)
            nvgLineTo (vg, (float) i * 780.0f / 1023.0f + 10, ys[i]);
        nvgLineTo (vg, 790, 380);
        nvgClosePath (vg);
        nvgFillColor (vg, nvgRGBA (80, 160, 255, 200));
        nvgFill (vg);
    };
    auto strokeOnly = [&]
    {
        nvgBeginPath (vg);
        for (size_t i = 0; i < ys.size(); ++i)
        {
            if (i == 0)
                nvgMoveTo (vg, 10, ys[0]);
            else
                nvgLineTo (vg, (float) i * 780.0f / 1023.0f + 10, ys[i]);
        }
        nvgStrokeColor (vg, nvgRGBA (255, 255, 255, 200));
        nvgStrokeWidth (vg, 1.5f);
        nvgStroke (vg);
    };
    auto bars = [&]
    {
        for (int b = 0; b < 4; ++b)
        {
            const float y = 10.0f + (float) b * 20.0f;
            nvgFillColor (vg, nvgRGBA (38, 38, 38, 255));
            nvgBeginPath (vg);
            nvgRect (vg, 10, y, 540, 14);
            nvgFill (vg);
            nvgSave (vg);
            nvgIntersectScissor (vg, 10, y, 300, 14);
            nvgBeginPath (vg);
            nvgRect (vg, 10, y, 540, 14);
            nvgFillPaint (vg, nvgImagePattern (vg, 10, y, 540, 14, 0, image, 1));
            nvgFill (vg);
            nvgRestore (vg);
        }
    };
    auto labels = [&]
    {
        nvgFontFaceId (vg, font);
        nvgFontSize (vg, 13);
        nvgFillColor (vg, nvgRGBA (200, 200, 200, 255));
        for (int i = 0; i < 20; ++i)
            nvgText (vg, 10.0f + (float) i * 38.0f, 395, "1.3 kHz", nullptr);
    };

    const int frames = 200;
    msPerFrame (vg, 10, trace); // warm-up: shader compile, glyph rasterising
    msPerFrame (vg, 10, labels);
    const char* renderer = reinterpret_cast<const char*> (glGetString (GL_RENDERER));
    std::printf ("GL renderer: %s, %d x %d, %d frames each\n", renderer != nullptr ? renderer : "?", W, H, frames);
    std::printf ("spectrum trace (1024 points, gradient fill + 1.5 px stroke): %.3f ms/frame\n", msPerFrame (vg, frames, trace));
    std::printf ("  of which the fill alone:                                 %.3f ms/frame\n", msPerFrame (vg, frames, fillOnly));
    std::printf ("  of which the stroke alone:                               %.3f ms/frame\n", msPerFrame (vg, frames, strokeOnly));
    std::printf ("4 level bars (fill + scissored image pattern):             %.3f ms/frame\n", msPerFrame (vg, frames, bars));
    std::printf ("20 text labels of 7 characters:                           %.3f ms/frame\n", msPerFrame (vg, frames, labels));
    std::printf ("all of the above:                                         %.3f ms/frame\n",
                 msPerFrame (vg, frames, [&] { trace(); bars(); labels(); }));

    nvgDeleteGL3 (vg);
    return 0;
}
