// Prints the time per frame of typical editor drawing through the vector
// renderer at 1024 x 600: an empty frame, then per primitive (rectangles, a
// gradient, a concave fill, 1024-point strokes, text), then a spectrum trace
// (gradient fill and 1.5 px stroke), level bars and labels together.
// Each figure is a whole frame's cost (clear and glFinish included; subtract the
// empty frame for the primitive alone): wall time (median and minimum of five
// interleaved rounds) and the CPU time of all threads, Mesa's rasteriser threads
// included, which load from other processes disturbs less.
//
// Run under a display: DISPLAY=:N bench_vg [case number, to run one case alone]

#include "GlxHarness.h"
#include "OffscreenTarget.h"
#include "gpu/vg/nanovg_gl.h"
#include "resources/Assets.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <time.h>

using namespace juce::gl;

namespace
{
constexpr int W = 1024, H = 600;

double cpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1e3 + (double) t.tv_nsec * 1e-6;
}

// Wall time per frame; cpu receives the CPU time per frame of all the process's
// threads (Mesa's rasteriser threads included), which other load disturbs less.
double msPerFrame (NVGcontext* vg, int frames, const std::function<void()>& draw, double* cpu = nullptr)
{
    glFinish();
    const double c0 = cpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
    {
        glClear (GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        nvgBeginFrame (vg, W, H, 1.0f);
        draw();
        nvgEndFrame (vg);
    }
    glFinish();
    if (cpu != nullptr)
        *cpu = (cpuMs() - c0) / frames;
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count() / frames;
}
} // namespace

int main (int argc, char** argv)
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


    // The curve of the editor's benchmark: steep, 1024 points over 1024 pixels.
    std::vector<float> curve;
    for (int i = 0; i < 1024; ++i)
    {
        curve.push_back ((float) i);
        curve.push_back (300.0f + 200.0f * (float) std::sin (i * 0.05) * (float) std::sin (i * 0.0071));
    }
    auto rect = [&] (NVGpaint paint)
    {
        nvgBeginPath (vg);
        nvgRect (vg, 12, 30, 1000, 540);
        nvgFillPaint (vg, paint);
        nvgFill (vg);
    };
    auto solidRect = [&] { rect (nvgLinearGradient (vg, 0, 0, 0, 1, nvgRGBA (14, 22, 33, 255), nvgRGBA (14, 22, 33, 255))); };
    auto colourRect = [&]
    {
        nvgBeginPath (vg);
        nvgRect (vg, 12, 30, 1000, 540);
        nvgFillColor (vg, nvgRGBA (14, 22, 33, 255));
        nvgFill (vg);
    };
    auto gradientRect = [&] { rect (nvgLinearGradient (vg, 0, 30, 0, 570, nvgRGBA (62, 130, 166, 191), nvgRGBA (62, 130, 166, 0))); };
    auto scissoredRect = [&]
    {
        nvgSave (vg);
        nvgScissor (vg, 12.5f, 30.5f, 999, 539);
        colourRect();
        nvgRestore (vg);
    };
    auto curvePath = [&]
    {
        nvgBeginPath (vg);
        nvgMoveTo (vg, curve[0], curve[1]);
        for (size_t i = 2; i < curve.size(); i += 2)
            nvgLineTo (vg, curve[i], curve[i + 1]);
    };
    auto concave = [&]
    {
        curvePath();
        nvgLineTo (vg, 1023, 540);
        nvgLineTo (vg, 0, 540);
        nvgClosePath (vg);
        nvgFillPaint (vg, nvgLinearGradient (vg, 0, 100, 0, 540, nvgRGBA (62, 130, 166, 191), nvgRGBA (62, 130, 166, 0)));
        nvgFill (vg);
    };
    auto strip = [&]
    {
        nvgFillPaint (vg, nvgLinearGradient (vg, 0, 100, 0, 540, nvgRGBA (62, 130, 166, 191), nvgRGBA (62, 130, 166, 0)));
        nvgFillToBaseline (vg, curve.data(), (int) curve.size() / 2, 540.0f);
    };
    auto curveStroke = [&] (float width, NVGcolor c)
    {
        curvePath();
        nvgStrokeColor (vg, c);
        nvgStrokeWidth (vg, width);
        nvgStroke (vg);
    };

    const int frames = 200;
    msPerFrame (vg, 10, trace); // warm-up: shader compile, glyph rasterising
    msPerFrame (vg, 10, labels);
    const char* renderer = reinterpret_cast<const char*> (glGetString (GL_RENDERER));
    std::printf ("GL renderer: %s, %d x %d, %d frames per case in 5 interleaved rounds\n", renderer != nullptr ? renderer : "?", W, H, frames);
    struct Case
    {
        const char* name;
        std::function<void()> draw;
    };
    const Case cases[] = {
        { "empty frame (clear, begin, end)", [] {} },
        { "1000 x 540 rect, colour", colourRect },
        { "1000 x 540 rect, two-stop gradient of one colour", solidRect },
        { "1000 x 540 rect, translucent gradient", gradientRect },
        { "1000 x 540 rect, colour, fractional scissor", scissoredRect },
        { "1024-point concave fill (stencil), gradient", concave },
        { "1024-point strip to baseline, gradient", strip },
        { "1024-point stroke 1 px, opaque", [&] { curveStroke (1.0f, nvgRGBA (62, 130, 166, 255)); } },
        { "1024-point stroke 2 px, opaque", [&] { curveStroke (2.0f, nvgRGBA (255, 204, 2, 255)); } },
        { "1024-point stroke 2 px, translucent", [&] { curveStroke (2.0f, nvgRGBA (255, 204, 2, 128)); } },
        { "spectrum trace (gradient fill + 1.5 px stroke)", trace },
        { "  its fill alone (stencil, colour)", fillOnly },
        { "  its stroke alone (translucent)", strokeOnly },
        { "4 level bars (fill + scissored image pattern)", bars },
        { "20 text labels of 7 characters", labels },
        { "trace, bars and labels", [&] { trace(); bars(); labels(); } },
    };
    // Rounds interleave the cases so that load from other processes spreads over all.
    constexpr int rounds = 5;
    std::vector<std::vector<double>> ms (std::size (cases)), cpu (std::size (cases));
    // An argument names one case (by its number from 0) to run alone, for profilers.
    if (argc > 1)
    {
        const auto c = (size_t) std::atoi (argv[1]);
        if (c < std::size (cases))
            std::printf ("%s: %.3f ms per frame\n", cases[c].name, msPerFrame (vg, frames * 5, cases[c].draw));
        nvgDeleteGL3 (vg);
        return 0;
    }
    for (int r = 0; r < rounds; ++r)
        for (size_t c = 0; c < std::size (cases); ++c)
        {
            double used = 0;
            ms[c].push_back (msPerFrame (vg, frames / rounds, cases[c].draw, &used));
            cpu[c].push_back (used);
        }
    std::printf ("%-52s %9s %9s %11s\n", "ms per frame", "median", "min", "CPU median");
    for (size_t c = 0; c < std::size (cases); ++c)
    {
        std::sort (ms[c].begin(), ms[c].end());
        std::sort (cpu[c].begin(), cpu[c].end());
        std::printf ("%-52s %9.3f %9.3f %11.3f\n", cases[c].name, ms[c][rounds / 2], ms[c][0], cpu[c][rounds / 2]);
    }

    nvgDeleteGL3 (vg);
    return 0;
}
