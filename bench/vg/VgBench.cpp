// Prints the time per frame of typical editor drawing through the vector
// renderer at 1024 x 600: an empty frame, then per primitive (rectangles, a
// gradient, a concave fill, 1024-point strokes, text), then a spectrum trace
// (gradient fill and 1.5 px stroke), level bars and labels together, and last the
// editor's own traces of a tone (its fill, 1 and 2 px opaque strokes, scissored)
// with each frame finished as the editor's are (subtract "empty frame, finished").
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
// Every frame is begun at this size with a device pixel ratio of 1, so one unit of a path is one
// pixel of the offscreen target.
constexpr int W = 1024, H = 600;

// CLOCK_PROCESS_CPUTIME_ID sums the CPU time of every thread of the process. The result is in
// milliseconds and only differences between two readings mean anything.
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
    // Draining the GPU first keeps work queued by the previous case out of this case's figures.
    glFinish();
    const double c0 = cpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
    {
        // Colour and stencil are cleared in every frame, so each frame starts from the same state.
        // The clear is part of every figure, which is why the empty frame is subtracted to get a
        // primitive's own cost.
        glClear (GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        nvgBeginFrame (vg, W, H, 1.0f);
        draw();
        nvgEndFrame (vg);
    }
    // Waiting for the last frame here makes the wall time cover the rendering itself, not just the
    // submission of commands.
    glFinish();
    if (cpu != nullptr)
        *cpu = (cpuMs() - c0) / frames;
    // The result is per frame, so frames must be above 0. Callers pass 10, 40 (200 / 5 rounds) or
    // 1000.
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count() / frames;
}

// The editor's two traces as its benchmark draws them (a 440 Hz tone and the same
// shifted up), simplified outlines in the spectrum's own coordinates.
const float inputTrace[] = {
    3, 517, 311, 517, 320.5f, 516.8f, 323.5f, 516.4f, 326.5f, 515.4f, 329.5f, 513.7f, 333.9f, 510.8f, 338, 507.8f, 346, 501.5f,
    349.9f, 498.2f, 353.5f, 494.8f, 360.5f, 487.8f, 367.5f, 480.3f, 370.9f, 476.4f, 374, 472.3f, 380, 463.8f, 386, 454.6f,
    392, 444.7f, 394.9f, 439.4f, 403, 422, 405.9f, 415.6f, 408.5f, 408.9f, 413.5f, 394.2f, 415.9f, 386.1f, 418, 377.4f,
    424.8f, 347.5f, 427.4f, 332.1f, 432.5f, 299.9f, 433.8f, 290, 434.9f, 280.1f, 437.1f, 255.5f, 438.5f, 235.5f, 441.5f, 178.2f,
    445.4f, 106.9f, 446.1f, 100.3f, 446.6f, 98, 447.3f, 96.5f, 448, 95.6f, 448.6f, 95.5f, 449.2f, 96, 449.6f, 97.1f, 450, 98.9f,
    450.5f, 104.3f, 456.5f, 230.3f, 459.4f, 276.6f, 460.1f, 286.6f, 461.2f, 296.5f, 465.8f, 335.5f, 467.2f, 345.4f, 474, 384.6f,
    477, 400.5f, 481.5f, 421, 486, 438.5f, 490.5f, 453.9f, 494.9f, 467.6f, 497.1f, 475.9f, 498.5f, 479.9f, 502.9f, 491.1f,
    505.1f, 498, 507.9f, 504.6f, 510.1f, 510.8f, 511.5f, 513.8f, 512.4f, 515.5f, 513.3f, 516.5f, 514, 516.9f, 516.5f, 517, 997, 517
};
// Like inputTrace, these are x/y pairs that start at (3, 517) and end at (997, 517), so both
// outlines run along the baseline y = 517 at their ends.
const float outputTrace[] = {
    3, 517, 174, 517, 177.1f, 516.7f, 179.9f, 515.9f, 182.3f, 514.6f, 184.3f, 512.8f, 185.9f, 510.4f, 187.2f, 507.5f, 206.1f, 451,
    221.4f, 410.6f, 222.6f, 408.2f, 223.9f, 406.4f, 225.4f, 405.3f, 227.1f, 404.7f, 229, 404.7f, 231.2f, 405.3f, 233.5f, 406.5f,
    236.6f, 408.8f, 239.2f, 411.5f, 241.2f, 414.5f, 242.7f, 417.9f, 243.7f, 421.7f, 255.3f, 491.1f, 256.5f, 495.9f, 258.2f, 500.4f,
    260.6f, 504.6f, 263.6f, 508.5f, 267.1f, 512.2f, 269.7f, 514.3f, 272.3f, 515.8f, 274.9f, 516.7f, 277.5f, 517, 367.5f, 517,
    369.2f, 516.7f, 370.9f, 515.9f, 372.5f, 514.5f, 374, 512.6f, 375.4f, 510, 376.5f, 506.8f, 377.5f, 502.9f, 378.2f, 498.3f,
    382.2f, 465.6f, 382.6f, 463.8f, 383.2f, 462.8f, 383.8f, 462.6f, 384.4f, 463.1f, 385.2f, 464.3f, 386, 466.3f, 387.8f, 471.9f,
    389.3f, 477.9f, 390.4f, 484.3f, 394.2f, 510.7f, 394.9f, 513.4f, 395.7f, 515.4f, 396.5f, 516.6f, 397.5f, 517, 403, 517,
    404.1f, 516.6f, 405.2f, 515.4f, 406.1f, 513.4f, 406.8f, 510.7f, 409.9f, 491.7f, 410.4f, 490, 411, 489.1f, 411.5f, 488.9f,
    412.2f, 489.5f, 412.8f, 490.9f, 413.5f, 493.1f, 418.8f, 512.2f, 419.7f, 514.3f, 420.6f, 515.8f, 421.5f, 516.7f, 422.5f, 517,
    455, 517, 456.3f, 516.7f, 457.4f, 515.9f, 458.5f, 514.4f, 462, 508.4f, 463.9f, 504.6f, 467.1f, 495.7f, 470.3f, 487.7f,
    471.4f, 483.9f, 474.5f, 472, 477.5f, 461.6f, 481.5f, 443.6f, 486, 420, 489, 401.4f, 490.3f, 391.7f, 493.1f, 369.6f,
    494.9f, 352.5f, 495.6f, 342.5f, 499.4f, 277, 500.3f, 257, 502.7f, 171.9f, 503.4f, 151.9f, 504.7f, 123.5f, 505.1f, 120.5f,
    505.4f, 120.1f, 505.7f, 120.3f, 506.5f, 122.8f, 507.4f, 127.7f, 507.9f, 133.2f, 508.2f, 139.6f, 509.8f, 217.5f, 510.4f, 237.4f,
    514.5f, 325.6f, 515.1f, 335.6f, 516, 345.5f, 521, 400.7f, 522.1f, 410.3f, 524.9f, 427.7f, 528, 449.9f, 531, 468.9f,
    535, 489.9f, 536.7f, 497.5f, 539, 505.3f, 540.4f, 512.9f, 540.8f, 514.4f, 541.2f, 515.3f, 541.6f, 515.5f, 542.5f, 514.3f,
    543, 514.1f, 543.5f, 514.3f, 544.7f, 516.1f, 545.3f, 516.8f, 546, 517, 568, 517, 568.3f, 516.7f, 568.6f, 515.9f, 569, 512.6f,
    569.8f, 493.5f, 570.1f, 490.3f, 570.3f, 489.7f, 570.5f, 489.7f, 570.7f, 490.4f, 571.5f, 494.8f, 573.7f, 513.5f, 574.3f, 516.6f,
    574.5f, 517, 591, 517, 591.3f, 516.7f, 591.8f, 514.5f, 592.1f, 510.1f, 593.2f, 434.8f, 593.8f, 410.6f, 594.1f, 407.8f,
    594.3f, 407.6f, 594.7f, 409.3f, 595, 411.3f, 595.6f, 417, 595.9f, 423.1f, 596.9f, 510.1f, 597.2f, 515.9f, 597.5f, 517,
    662.5f, 517, 662.7f, 516.7f, 662.9f, 514.5f, 663.1f, 510.1f, 664, 420.7f, 664.8f, 449.7f, 665.9f, 510.1f, 666.1f, 514.5f,
    666.3f, 516.7f, 666.5f, 517, 997, 517
};
} // namespace

int main (int argc, char** argv)
{
    // If the harness has no context, its failure is printed and the program exits before any GL
    // call.
    GlxHarness glx;
    if (! glx.ok())
    {
        std::fprintf (stderr, "%s\n", glx.failure().c_str());
        return 1;
    }
    // GL entry points are loaded only after the harness has made a context. The target made next
    // receives every frame.
    juce::gl::loadFunctions();
    OffscreenTarget target (W, H);

    // With NVG_STENCIL_STROKES, nanovg draws the overlapping parts of a stroke (sharp turns,
    // self-crossings) only once, so translucent strokes keep an even alpha. This costs a stencil
    // pass.
    NVGcontext* vg = nvgCreateGL3 (NVG_ANTIALIAS | NVG_STENCIL_STROKES);
    if (vg == nullptr)
        return 1;
    const auto ttf = halvern::assets::robotoRegularTtf();
    // The last argument 0 keeps nanovg from freeing the embedded font data, which it does not own.
    const int font = nvgCreateFontMem (vg, "Roboto-regular", ttf.data, (int) ttf.size, 0);
    // This builds a 540 x 14 RGBA ramp. Red rises and green falls across x: x = 0 gives (0, 255),
    // x = 539 gives (255, 0). Alpha is always 255, so the premultiplied flag holds for these
    // bytes.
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

    // This makes 1024 samples around y = 200 within 80 .. 320, all above the baseline y = 380 that
    // trace closes to.
    std::vector<float> ys (1024);
    for (size_t i = 0; i < ys.size(); ++i)
        ys[i] = 200.0f + 120.0f * std::sin ((float) i * 0.02f) * std::cos ((float) i * 0.13f);

    // Sample i goes to x = i * 780 / 1023 + 10, so i = 0 lands at 10 and i = 1023 at 790. The
    // closed region is filled with a gradient that fades from alpha 200 at y = 80 to 0 at the
    // baseline, and then the same path, baseline edges included, is stroked.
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
    // The path is open and has no baseline edges, so only the curve itself is stroked.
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
    // Four bars sit 20 px apart, at y = 10, 30, 50 and 70. Each is a dark 540 px background with
    // the ramp drawn over it, scissored to its first 300 px, like a level bar at 300/540 of full.
    // Save and restore keep each scissor to its own bar.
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
        // Labels start 38 px apart, so the last one starts at x = 10 + 19 * 38 = 732, all on the
        // line y = 395.
        for (int i = 0; i < 20; ++i)
            nvgText (vg, 10.0f + (float) i * 38.0f, 395, "1.3 kHz", nullptr);
    };

    // The curve of the editor's benchmark: steep, 1024 points over 1024 pixels.
    std::vector<float> curve;
    // Each x from 0 to 1023 gets one point, one per pixel. y = 300 + 200 * sin * sin stays within
    // 100 .. 500, above the baseline at 540.
    for (int i = 0; i < 1024; ++i)
    {
        curve.push_back ((float) i);
        curve.push_back (300.0f + 200.0f * (float) std::sin (i * 0.05) * (float) std::sin (i * 0.0071));
    }
    // Fills the same 1000 x 540 rectangle with whatever paint it is given, so cases that use it
    // differ only in their paint.
    auto rect = [&] (NVGpaint paint)
    {
        nvgBeginPath (vg);
        nvgRect (vg, 12, 30, 1000, 540);
        nvgFillPaint (vg, paint);
        nvgFill (vg);
    };
    // Both stops have the same colour, so the result looks like colourRect's, but it goes through
    // the gradient paint; comparing the two shows what the paint type costs.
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
        // The scissor is half a pixel inside the rectangle on every side, so its edges fall
        // between pixels.
        nvgScissor (vg, 12.5f, 30.5f, 999, 539);
        colourRect();
        nvgRestore (vg);
    };
    // A path through n/2 x/y pairs.
    auto pathThrough = [&] (const float* xy, size_t n)
    {
        // n counts floats, not points: it must be even and at least 2, and the path gets n / 2
        // points.
        nvgBeginPath (vg);
        nvgMoveTo (vg, xy[0], xy[1]);
        for (size_t i = 2; i < n; i += 2)
            nvgLineTo (vg, xy[i], xy[i + 1]);
    };
    auto strokeThrough = [&] (const float* xy, size_t n, NVGcolor c, float width)
    {
        pathThrough (xy, n);
        nvgStrokeColor (vg, c);
        nvgStrokeWidth (vg, width);
        nvgStroke (vg);
    };
    auto concave = [&]
    {
        // Closing the steep curve down to y = 540 at both ends makes a concave polygon, which
        // nanovg fills through the stencil.
        pathThrough (curve.data(), curve.size());
        nvgLineTo (vg, 1023, 540);
        nvgLineTo (vg, 0, 540);
        nvgClosePath (vg);
        nvgFillPaint (vg, nvgLinearGradient (vg, 0, 100, 0, 540, nvgRGBA (62, 130, 166, 191), nvgRGBA (62, 130, 166, 0)));
        nvgFill (vg);
    };
    auto strip = [&]
    {
        nvgFillPaint (vg, nvgLinearGradient (vg, 0, 100, 0, 540, nvgRGBA (62, 130, 166, 191), nvgRGBA (62, 130, 166, 0)));
        // Takes the same curve and gradient as concave, passing a point count (size / 2) and the
        // baseline y = 540, so the two cases differ only in how the area under the curve is
        // filled.
        nvgFillToBaseline (vg, curve.data(), (int) curve.size() / 2, 540.0f);
    };
    auto curveStroke = [&] (float width, NVGcolor c) { strokeThrough (curve.data(), curve.size(), c, width); };
    // The editor's spectrum over its background from the clear: the component at
    // (24, 30), its traces scissored to the plot less the widest line, the input's
    // fade already blended over the background, then both outlines stroked; each
    // frame finished, as the editor's are.
    auto editorTraces = [&] (bool fill, bool strokes)
    {
        // The translation puts the component at (24, 30). The scissor then limits drawing to x 5
        // .. 995 and y 5 .. 515 in the component's coordinates.
        nvgSave (vg);
        nvgTranslate (vg, 24, 30);
        nvgScissor (vg, 5, 5, 990, 510);
        if (fill)
        {
            // The gradient starts at y = 95.5, the input trace's highest point, and ends at the
            // background colour at the baseline. The fade is therefore opaque, already blended,
            // instead of translucent.
            nvgFillPaint (vg, nvgLinearGradient (vg, 500, 95.5f, 500, 517, nvgRGBA (50, 103, 133, 255), nvgRGBA (14, 22, 33, 255)));
            nvgFillToBaseline (vg, inputTrace, (int) std::size (inputTrace) / 2, 517);
        }
        if (strokes)
        {
            strokeThrough (inputTrace, std::size (inputTrace), nvgRGBA (62, 130, 166, 255), 1.0f);
            strokeThrough (outputTrace, std::size (outputTrace), nvgRGBA (255, 204, 2, 255), 2.0f);
        }
        nvgRestore (vg);
    };
    // draw is captured by value so the wrapper outlives the argument. glFinish runs inside the
    // frame before nvgEndFrame submits nanovg's queued calls, so each frame waits for the clear
    // and the previous frame; subtracting "empty frame, finished" removes that wait.
    auto finished = [&] (std::function<void()> draw) { return [draw] { draw(); glFinish(); }; };

    const int frames = 200;
    // These warm-up frames are not measured. They pay for shader compiling and glyph rasterising,
    // so the first measured case does not carry them.
    msPerFrame (vg, 10, trace); // warm-up: shader compile, glyph rasterising
    msPerFrame (vg, 10, labels);
    // glGetString may return null, in which case "?" is printed.
    const char* renderer = reinterpret_cast<const char*> (glGetString (GL_RENDERER));
    std::printf ("GL renderer: %s, %d x %d, %d frames per case in 5 interleaved rounds\n", renderer != nullptr ? renderer : "?", W, H, frames);
    struct Case
    {
        const char* name;
        std::function<void()> draw;
    };
    // A case's position in this array is the number given on the command line to run it alone.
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
        { "empty frame, finished", finished ([] {}) },
        { "editor's traces of a tone (fill, 1 and 2 px strokes), finished", finished ([&] { editorTraces (true, true); }) },
        { "  their fill alone, finished", finished ([&] { editorTraces (true, false); }) },
        { "  their strokes alone, finished", finished ([&] { editorTraces (false, true); }) },
    };
    // Rounds interleave the cases so that load from other processes spreads over all.
    constexpr int rounds = 5;
    // Each case gets one wall time and one CPU time per round.
    std::vector<std::vector<double>> ms (std::size (cases)), cpu (std::size (cases));
    // An argument names one case (by its number from 0) to run alone, for profilers.
    if (argc > 1)
    {
        // atoi gives 0 for text that is not a number, which runs case 0. A negative number becomes
        // a huge size_t, fails the range check, and the program exits without measuring anything.
        const auto c = (size_t) std::atoi (argv[1]);
        if (c < std::size (cases))
        {
            double used = 0;
            // All 1000 frames run in one go, so a profiler sees one steady run of this case.
            const double wall = msPerFrame (vg, frames * 5, cases[c].draw, &used);
            std::printf ("%s: %.3f ms per frame, CPU %.3f ms\n", cases[c].name, wall, used);
        }
        nvgDeleteGL3 (vg);
        return 0;
    }
    // Each round runs every case once for 40 frames before the next round starts, so a burst of
    // outside load touches several cases instead of all rounds of one.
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
        // With 5 sorted rounds, index 2 is the median and index 0 the minimum. CPU times are
        // sorted on their own, so the CPU median may come from a different round than the wall
        // median.
        std::printf ("%-52s %9.3f %9.3f %11.3f\n", cases[c].name, ms[c][rounds / 2], ms[c][0], cpu[c][rounds / 2]);
    }

    // The nanovg context is deleted while the harness, and so the GL context, is still alive; both
    // are destroyed only when main returns.
    nvgDeleteGL3 (vg);
    return 0;
}
