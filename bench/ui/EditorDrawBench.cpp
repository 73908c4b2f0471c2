// Prints what the editor's OpenGL drawing costs on the current X display's GL
// (Mesa's llvmpipe under Xvfb): the spectrum display (both traces, live from the
// product's processor with a 440 Hz tone running through it at +7 semitones), its
// grid and legend, and both level faders' bars, in a 1024 x 600 window.
//
//  1. Frame cost: the renderer manager's whole pass (clear, spectrum, grid and
//     legend, bars), glFinish included, per frame; then the same at render scale 2
//     (JUCE's global scale factor 2, as on a high-density screen: four times the
//     pixels, the window partly beyond Xvfb's screen, which is drawn all the same),
//     each with the vector layer's count of per-pixel scissors and stroke passes.
//     The spectrum's background may come from the clear (the rest of the window
//     is then filled with the clear colour in the pass): every pixel is set as
//     before. The grid and legend are drawn as the editor has them: in JUCE's
//     component layer, painted once into a texture that is drawn over every frame
//     (see ComponentLayer).
//     A part timed in a pass of its own (glFinish on both sides) also pays what
//     any pass costs llvmpipe however little it draws (binning, handing the tiles
//     to the rasteriser threads); the pass of one pixel shows that share. What the
//     composite adds to a frame is measured apart: frames that draw it 11 times
//     against frames that draw it once, alternately.
//  2. The render thread's share of one core at 60 frames a second with audio
//     playing, from the kernel's CPU time of that thread (and of Mesa's
//     rasteriser threads, printed apart).
//  3. One 1024-point trace fill: stencil-then-cover path fill against the strip
//     from the curve to the baseline; strokes and a background apart, and JUCE's
//     composite of its component layer over the whole window.
//
// Run under a display: DISPLAY=:N bench_ui [seconds]

#include "engine/DetuneProcessor.h"
#include "tests/ui_spectrum/LiveAudio.h"
#include "framework/LevelMeasurer.h"
#include "gpu/NanoVGGraphicsContext.h"
#include "gpu/Render3DManager.h"
#include "gpu/vg/nanovg.h"
#include "gpu/vg/nanovg_gl.h"
#include "ui/meters/LevelFader.h"
#include "ui/product/DetuneEditor.h"
#include "ui/spectrum/SpectrumComp.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace juce::gl;

namespace
{
constexpr int W = 1024, H = 600;

double nowMs()
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time (user + system) of one thread of this process, in ms.
double threadCpuMs (long tid)
{
    std::ifstream f ("/proc/self/task/" + std::to_string (tid) + "/stat");
    std::string s ((std::istreambuf_iterator<char> (f)), std::istreambuf_iterator<char>());
    const auto close = s.rfind (')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest (s.substr (close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
    {
        if (i == 14)
            utime = std::stoull (field);
        if (i == 15)
            stime = std::stoull (field);
    }
    return 1000.0 * (double) (utime + stime) / (double) sysconf (_SC_CLK_TCK);
}

std::string threadName (long tid)
{
    std::ifstream f ("/proc/self/task/" + std::to_string (tid) + "/comm");
    std::string n;
    std::getline (f, n);
    return n;
}

std::vector<long> threadIds()
{
    std::vector<long> ids;
    if (auto* d = opendir ("/proc/self/task"))
    {
        while (auto* e = readdir (d))
            if (e->d_name[0] != '.')
                ids.push_back (std::atol (e->d_name));
        closedir (d);
    }
    return ids;
}

// Every other frame the parts are timed apart (their own glFinish calls stall the
// pipeline); the frame figure comes from the frames in between. Render thread only.
bool timePartsThisFrame = false;

// How many times this frame draws the component layer's composite (1 but while
// its in-frame cost is measured). Render thread.
int compositesThisFrame = 1;
constexpr int extraComposites = 10;

// Times passes of the manager (glFinish included) and notes the render thread.
class TimingManager : public juce::Render3DManager
{
public:
    using juce::Render3DManager::Render3DManager;
    ~TimingManager() override { context.detach(); }

    void renderOpenGL() override
    {
        renderThread = (long) syscall (SYS_gettid);
        timePartsThisFrame = ! timePartsThisFrame;
        const bool compare = comparing.load() && ! timePartsThisFrame;
        const bool many = compare && (++comparedFrames & 1) == 0;
        compositesThisFrame = many ? 1 + extraComposites : 1;
        glFinish(); // nothing of an earlier frame in this one
        const double t0 = nowMs();
        juce::Render3DManager::renderOpenGL();
        glFinish();
        const double t = nowMs() - t0;

        const std::lock_guard<std::mutex> l (lock);
        scale = frameScale;
        viewport = frameViewport;
        if (recording && ! timePartsThisFrame)
            times.push_back (t);
        if (compare)
            (many ? timesMany : timesOne).push_back (t);
        ++frames;
    }

    std::mutex lock;
    std::vector<double> times, timesOne, timesMany;
    bool recording = false;
    double scale = 0;              // of the last frame
    juce::Rectangle<int> viewport; // of the last frame
    std::atomic<bool> comparing { false };
    unsigned comparedFrames = 0; // render thread
    std::atomic<int> frames { 0 };
    std::atomic<long> renderThread { 0 };
};

// Keeps the time of its own drawing (glFinish on both sides) apart.
struct PartTimer
{
    template <typename F>
    void time (F&& f)
    {
        if (! timePartsThisFrame)
        {
            f();
            return;
        }
        glFinish();
        const double t0 = nowMs();
        f();
        glFinish();
        total += nowMs() - t0;
        ++count;
    }
    double mean() const { return count > 0 ? total / count : 0.0; }
    double total = 0; // render thread; read after the run
    int count = 0;
};

class TimedSpectrum : public cmn::SpectrumComp
{
public:
    using cmn::SpectrumComp::SpectrumComp;
    void render3D (juce::Rectangle<int> area) override
    {
        timer.time ([&] { cmn::SpectrumComp::render3D (area); });
    }
    PartTimer timer;
};

// The editor's component layer (the spectrum's grid and legend, the faders' labels
// and the bars' frames) drawn as JUCE draws it: painted once into a window-sized
// texture, transparent where no component paints, drawn over every frame after
// the renderers, and painted again only where something changed. JUCE's own copy
// of that step runs outside the manager's pass, so the bench switches JUCE's
// component painting off and does the same draw (JUCE's texture copy) itself, as
// the last renderer, inside the timed pass.
class ComponentLayer : public juce::Component, public juce::Renderer3D
{
public:
    // scale: the render scale, the image's pixels per editor unit
    ComponentLayer (juce::Render3DManager& m, juce::Component& editor, int scale)
        : image (juce::Image::ARGB, editor.getWidth() * scale, editor.getHeight() * scale, true)
    {
        // Not createComponentSnapshot: the editor is opaque, which would make the
        // layer an opaque picture.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        editor.paintEntireComponent (g, true);
        manager = &m;
        setInterceptsMouseClicks (false, false);
    }
    ~ComponentLayer() override { manager->unregister3DRenderer (this); }

    void initialise3D() override {}
    void release3D() override
    {
        texture.release();
        if (vertexArray != 0)
            glDeleteVertexArrays (1, &vertexArray);
        vertexArray = 0;
    }
    void render3D (juce::Rectangle<int>) override
    {
        if (texture.getWidth() == 0)
            texture.loadImage (image);
        if (vertexArray == 0)
            glGenVertexArrays (1, &vertexArray);

        // Its own vertex array: the vector renderer's must not change.
        GLint previous = 0;
        glGetIntegerv (GL_VERTEX_ARRAY_BINDING, &previous);
        glBindVertexArray (vertexArray);
        glActiveTexture (GL_TEXTURE0);
        texture.bind();
        const juce::Rectangle<int> all (image.getWidth(), image.getHeight());
        if (timePartsThisFrame) // only beside the other parts' timings, never in a measured frame
            onePixelTimer.time ([&] { manager->context.copyTexture ({ 1, 1 }, all, all.getWidth(), all.getHeight(), false); });
        timer.time ([&] {
            for (int i = 0; i < compositesThisFrame; ++i)
                manager->context.copyTexture (all, all, all.getWidth(), all.getHeight(), false);
        });
        texture.unbind();
        glBindVertexArray ((GLuint) previous);
    }

    const juce::Image image;
    juce::OpenGLTexture texture; // render thread
    GLuint vertexArray = 0;      // render thread
    PartTimer timer, onePixelTimer;
};

// Times one trace fill both ways, inside a frame, once asked.
class FillRenderer : public juce::Component, public juce::Renderer3D
{
public:
    explicit FillRenderer (juce::Render3DManager& m)
    {
        manager = &m;
        setInterceptsMouseClicks (false, false);
        for (int i = 0; i < 1024; ++i)
        {
            points.push_back ((float) i);
            points.push_back (300.0f + 200.0f * (float) std::sin (i * 0.05) * (float) std::sin (i * 0.0071));
        }
    }
    ~FillRenderer() override { manager->unregister3DRenderer (this); }

    void initialise3D() override {}
    void release3D() override {}
    void render3D (juce::Rectangle<int>) override
    {
        if (! wanted.exchange (false))
            return;
        auto* nvg = manager->context.nanoVGContext->nvg;
        const auto paint = nvgLinearGradient (nvg, 0, 100, 0, 540, nvgRGBA (62, 130, 166, 191), nvgRGBA (62, 130, 166, 0));
        constexpr int reps = 50;

        glFinish();
        double t0 = nowMs();
        for (int r = 0; r < reps; ++r)
        {
            nvgBeginPath (nvg);
            nvgMoveTo (nvg, 0, 540);
            for (size_t i = 0; i < points.size(); i += 2)
                nvgLineTo (nvg, points[i], points[i + 1]);
            nvgLineTo (nvg, 1023, 540);
            nvgClosePath (nvg);
            nvgFillPaint (nvg, paint);
            nvgFill (nvg);
        }
        glFinish();
        stencilMs = (nowMs() - t0) / reps;

        t0 = nowMs();
        for (int r = 0; r < reps; ++r)
        {
            nvgFillPaint (nvg, paint);
            nvgFillToBaseline (nvg, points.data(), (int) points.size() / 2, 540.0f);
        }
        glFinish();
        stripMs = (nowMs() - t0) / reps;

        auto timeIt = [&] (auto&& f)
        {
            glFinish();
            const double start = nowMs();
            for (int r = 0; r < reps; ++r)
                f();
            glFinish();
            return (nowMs() - start) / reps;
        };
        auto stroke = [&] (float width)
        {
            nvgBeginPath (nvg);
            nvgMoveTo (nvg, points[0], points[1]);
            for (size_t i = 2; i < points.size(); i += 2)
                nvgLineTo (nvg, points[i], points[i + 1]);
            nvgStrokeColor (nvg, nvgRGBA (255, 204, 2, 255));
            nvgStrokeWidth (nvg, width);
            nvgStroke (nvg);
        };
        stroke1Ms = timeIt ([&] { stroke (1.0f); });
        stroke2Ms = timeIt ([&] { stroke (2.0f); });
        const float edge[4] = { 0, 0, 1000, 0 };
        rectMs = timeIt ([&] {
            nvgFillColor (nvg, nvgRGBA (14, 22, 33, 255));
            nvgFillToBaseline (nvg, edge, 2, 540);
        });
        done = true;
    }

    std::vector<float> points;
    std::atomic<bool> wanted { false }, done { false };
    double stencilMs = 0, stripMs = 0, stroke1Ms = 0, stroke2Ms = 0, rectMs = 0;
};

void pump (double ms)
{
    const double end = nowMs() + ms;
    while (nowMs() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

int ignoreXError (Display*, XErrorEvent*) { return 0; }

NVGglStats vectorStats (juce::Render3DManager& manager)
{
    NVGglStats s {};
    manager.context.executeOnGLThread ([&] (juce::OpenGLContext& c) {
        if (c.nanoVGContext != nullptr)
            s = nvgGL3Stats (c.nanoVGContext->nvg);
    }, true);
    return s;
}

// What the vector layer did between two readings.
void printVectorStats (const NVGglStats& before, const NVGglStats& after)
{
    std::printf ("  vector layer meanwhile: %lu of %lu clipped draws with the per-pixel scissor (fractional clips: "
                 "the level bars' ends); strokes in one pass %lu, in two %lu\n",
                 after.pixelScissorDraws - before.pixelScissorDraws, after.scissoredDraws - before.scissoredDraws,
                 after.onePassStrokes - before.onePassStrokes, after.twoPassStrokes - before.twoPassStrokes);
}

// Frame times (sorted) recorded while the message loop runs for ms.
std::vector<double> recordFrames (TimingManager& manager, double ms)
{
    {
        const std::lock_guard<std::mutex> l (manager.lock);
        manager.times.clear();
        manager.recording = true;
    }
    pump (ms);
    std::vector<double> times;
    {
        const std::lock_guard<std::mutex> l (manager.lock);
        manager.recording = false;
        times = manager.times;
    }
    std::sort (times.begin(), times.end());
    return times;
}

void printFrameFigures (const std::vector<double>& times)
{
    double sum = 0;
    for (double t : times)
        sum += t;
    if (! times.empty())
        std::printf ("  mean %.3f ms   median %.3f ms   95th percentile %.3f ms   max %.3f ms\n",
                     sum / (double) times.size(), times[times.size() / 2], times[times.size() * 95 / 100], times.back());
}
} // namespace

int main (int argc, char** argv)
{
    XInitThreads();
    XSetErrorHandler (ignoreXError);
    const double seconds = argc > 1 ? std::atof (argv[1]) : 10.0;

    juce::ScopedJuceInitialiser_GUI gui;
    {
        DetuneProcessor processor;
        auto* semitones = processor.params.getParameter ("semitones");
        semitones->setValueNotifyingHost (semitones->convertTo0to1 (7.0f));

        juce::Component editor;
        editor.setSize (W, H);
        editor.setOpaque (true);
        TimingManager manager (editor);
        editor.addToDesktop (0);
        editor.setVisible (true);

        LiveAudio audio (processor, 48000.0, 440.0, 0.5f);
        processor.prepareAnalysers (false);

        TimedSpectrum spectrum (manager, processor);
        DetuneEditor::applyTraceStyles (spectrum);
        spectrum.setBounds (24, 30, W - 24, H - 80);
        editor.addAndMakeVisible (spectrum);

        std::unique_ptr<ComponentLayer> layer;

        cmn::HorzLevelFader input (&manager, &editor, "INP", juce::Colour (0xff3e82a6));
        cmn::HorzLevelFader output (&manager, &editor, "OUT", juce::Colour (0xffffcc02));
        input.setBounds (0, H - 30, 180, 30);
        output.setBounds (W - 210, H - 30, 180, 30);
        for (auto* f : { &input, &output })
        {
            f->setMeterBackground (juce::Colour (0xFF17212B).brighter (0.1f));
            editor.addAndMakeVisible (*f);
        }
        input.setLevelMeasurer (processor.inputMeasurer);
        output.setLevelMeasurer (processor.outputMeasurer);

        pump (1000); // laid out, bars made: the component layer goes over them all
        manager.context.setComponentPaintingEnabled (false);
        // The layer painted at a render scale, on top of the renderers; once the
        // frames have that scale.
        auto layerAt = [&] (int scale)
        {
            layer.reset();
            juce::Desktop::getInstance().setGlobalScaleFactor ((float) scale);
            editor.setSize (W, H); // its window kept its pixels: same size in editor units
            layer = std::make_unique<ComponentLayer> (manager, editor, scale);
            layer->setBounds (editor.getLocalBounds());
            editor.addAndMakeVisible (*layer);
            manager.register3DRenderer (layer.get());
            const double end = nowMs() + 10000;
            for (;;)
            {
                pump (20);
                const std::lock_guard<std::mutex> l (manager.lock);
                if (manager.scale == scale || nowMs() > end)
                    return manager.viewport;
            }
        };
        layerAt (1);
        pump (2000); // context alive, traces running
        if (manager.frames.load() < 10 || input.bars.size() != 2 || output.bars.size() != 2)
        {
            std::fprintf (stderr, "the GL context did not come up (frames %d, bars %d + %d)\n", manager.frames.load(),
                          input.bars.size(), output.bars.size());
            return 1;
        }

        const long renderTid = manager.renderThread.load();
        auto rasterThreads = [] {
            std::vector<long> ids;
            for (long id : threadIds())
                if (threadName (id).rfind ("llvmpipe", 0) == 0)
                    ids.push_back (id);
            return ids;
        };
        const auto raster = rasterThreads();
        double rasterBefore = 0;
        for (long id : raster)
            rasterBefore += threadCpuMs (id);

        const double cpu0 = threadCpuMs (renderTid);
        const int frames0 = manager.frames.load();
        const int rebuilds0 = spectrum.traceRebuilds.load();
        const auto points0 = spectrum.outlinePoints.load();
        const NVGglStats stats0 = vectorStats (manager);
        const double t0 = nowMs();
        const std::vector<double> times = recordFrames (manager, seconds * 1000.0);
        const double wall = nowMs() - t0;
        const double cpu = threadCpuMs (renderTid) - cpu0;
        const int frames = manager.frames.load() - frames0;
        double rasterCpu = -rasterBefore;
        for (long id : raster)
            rasterCpu += threadCpuMs (id);
        const NVGglStats stats1 = vectorStats (manager);

        const char* renderer = nullptr;
        std::string glRenderer = "?";
        manager.context.executeOnGLThread ([&] (juce::OpenGLContext&) {
            renderer = (const char*) glGetString (GL_RENDERER);
            if (renderer != nullptr)
                glRenderer = renderer;
        }, true);

        std::printf ("CPU: %s, %d processors online\n", juce::SystemStats::getCpuModel().toRawUTF8(),
                     juce::SystemStats::getNumCpus());
        std::printf ("GL renderer: %s, window %d x %d, LP_NUM_THREADS=%s\n", glRenderer.c_str(), W, H,
                     std::getenv ("LP_NUM_THREADS") != nullptr ? std::getenv ("LP_NUM_THREADS") : "(default)");
        const int rebuilds = spectrum.traceRebuilds.load() - rebuilds0;
        std::printf ("frame (both traces, grid and legend, both faders' bars; glFinish included), %zu frames, %d trace "
                     "rebuilds (%.0f outline points each on average):\n",
                     times.size(), rebuilds,
                     rebuilds > 0 ? (double) (spectrum.outlinePoints.load() - points0) / rebuilds : 0.0);
        printFrameFigures (times);
        printVectorStats (stats0, stats1);
        std::printf ("  of which the spectrum (background and traces) %.3f ms and the component layer with the grid and "
                     "legend %.3f ms (timed on other frames, each in a pass of its own; such a pass drawing one pixel "
                     "%.3f ms)\n",
                     spectrum.timer.mean(), layer->timer.mean(), layer->onePixelTimer.mean());
        std::printf ("render thread at %.1f frames/s with audio: %.1f %% of one core", frames * 1000.0 / wall,
                     100.0 * cpu / wall);
        std::printf ("  (Mesa rasteriser threads: %.1f %% more)\n", 100.0 * rasterCpu / wall);
        std::printf ("analyser blocks dropped by the audio thread: %lld\n",
                     (long long) processor.droppedAnalyserBlocks.load());

        // The same frames at render scale 2, then back to 1 for the figures below.
        const auto scaledViewport = layerAt (2);
        pump (1000);
        const NVGglStats before = vectorStats (manager);
        const std::vector<double> scaled = recordFrames (manager, seconds * 1000.0);
        const NVGglStats after = vectorStats (manager);
        std::printf ("frame at render scale 2 (%d x %d pixels), %zu frames:\n", scaledViewport.getWidth(),
                     scaledViewport.getHeight(), scaled.size());
        printFrameFigures (scaled);
        printVectorStats (before, after);
        if (! times.empty() && ! scaled.empty())
            std::printf ("  scale 2 median / scale 1 median: %.2f\n", scaled[scaled.size() / 2] / times[times.size() / 2]);
        layerAt (1);
        pump (500);

        // The composite's share of a frame: frames drawing it 1 + extraComposites
        // times against frames drawing it once, alternately (medians).
        manager.comparing = true;
        pump (std::max (2000.0, seconds * 500.0));
        manager.comparing = false;
        {
            std::vector<double> one, many;
            {
                const std::lock_guard<std::mutex> l (manager.lock);
                one = manager.timesOne;
                many = manager.timesMany;
            }
            if (! one.empty() && ! many.empty())
            {
                std::sort (one.begin(), one.end());
                std::sort (many.begin(), many.end());
                const double m1 = one[one.size() / 2], mn = many[many.size() / 2];
                std::printf ("the component layer's composite in a frame: %.3f ms (frame median %.3f ms with it once, "
                             "%.3f ms with it %d times; %zu + %zu frames)\n",
                             (mn - m1) / extraComposites, m1, mn, 1 + extraComposites, one.size(), many.size());
            }
        }

        FillRenderer fill (manager);
        fill.setBounds (0, 0, W, H);
        editor.addAndMakeVisible (fill);
        manager.register3DRenderer (&fill);
        pump (200);
        fill.wanted = true;
        const double end = nowMs() + 10000;
        while (! fill.done && nowMs() < end)
            pump (20);
        std::printf ("one 1024-point trace fill with gradient: stencil-then-cover %.3f ms, strip to baseline %.3f ms\n",
                     fill.stencilMs, fill.stripMs);
        std::printf ("the same curve stroked 1 px %.3f ms, 2 px %.3f ms; a 1000 x 540 background %.3f ms\n",
                     fill.stroke1Ms, fill.stroke2Ms, fill.rectMs);

        manager.unregister3DRenderer (&fill);
        input.setLevelMeasurer (nullptr);
        output.setLevelMeasurer (nullptr);
        editor.removeFromDesktop();
    }
    return 0;
}
