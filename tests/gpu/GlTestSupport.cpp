/*
 * Test helpers that run code inside the GL render callback and wait for it from the message
 * thread. pumpUntil spins the message loop while a condition is polled. TestRenderer hands one
 * queued job at a time to its render3D call, where the vector context is usable, and reports
 * completion through jobDone. GlWindow owns the editor and the CountingManager whose frame counter
 * renderers read at init. FrameGrabber adds a probe renderer and reads the framebuffer from inside
 * its job. Counters, the job and the last area are read across threads, so they are atomics or
 * guarded by jobMutex.
 */
#include "tests/gpu/GlTestSupport.h"

#include <cstdlib>

namespace gputest
{
bool pumpUntil (const std::function<bool()>& pred, int timeoutMs)
{
    // Deadline in milliseconds. Each pass runs the message loop for 5 ms so that callbacks posted
    // from the render thread can be delivered.
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! pred())
    {
        // On timeout pred is asked once more, so a condition that became true during the last
        // dispatch still counts as success.
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return pred();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void EventLog::add (std::string e)
{
    const std::lock_guard<std::mutex> lock (mutex);
    events.push_back (std::move (e));
}

std::vector<std::string> EventLog::get() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return events;
}

void CountingManager::renderOpenGL()
{
    // Counted before the base class renders, so an initialise3D that runs inside this frame sees
    // this frame's number.
    ++frames;
    juce::Render3DManager::renderOpenGL();
}

TestRenderer::TestRenderer (CountingManager& m, std::string n, EventLog* l, bool unregister)
    : countingManager (m), name (std::move (n)), log (l), unregisterOnDelete (unregister)
{
    manager = &m;
    setInterceptsMouseClicks (false, false);
}

TestRenderer::~TestRenderer()
{
    if (unregisterOnDelete)
        manager->unregister3DRenderer (this);
}

void TestRenderer::initialise3D()
{
    counters->vectorContextAtInit = countingManager.context.nanoVGContext != nullptr;
    counters->lastInitFrame = countingManager.frames.load();
    // Reset so that the first render3D after this init stores its own frame number.
    counters->firstRenderAfterInit = -1;
    ++counters->inits;

    if (log != nullptr)
        log->add ("init " + name);
}

void TestRenderer::render3D (juce::Rectangle<int> area)
{
    if (counters->firstRenderAfterInit.load() < 0)
        counters->firstRenderAfterInit = countingManager.frames.load();

    ++counters->renders;

    std::function<void (juce::NanoVGGraphicsContext&)> fn;

    {
        const std::lock_guard<std::mutex> lock (jobMutex);
        // The job is taken under the lock and run outside it. A new job can then be queued while
        // fn runs, and each queued job runs at most once.
        fn = std::move (job);
        job = nullptr;
        lastArea = area;
    }

    if (fn)
    {
        if (auto* g = countingManager.context.nanoVGContext.get())
            fn (*g);

        // Set even when there is no vector context and fn was skipped.
        jobDone = true;
    }
}

juce::Rectangle<int> TestRenderer::getLastArea()
{
    const std::lock_guard<std::mutex> lock (jobMutex);
    return lastArea;
}

void TestRenderer::release3D()
{
    ++counters->releases;

    if (log != nullptr)
        log->add ("release " + name);
}

bool TestRenderer::runOnRenderThread (std::function<void (juce::NanoVGGraphicsContext&)> fn, int timeoutMs)
{
    // Cleared before queuing, so a completion left over from an earlier job cannot end this wait.
    jobDone = false;

    {
        const std::lock_guard<std::mutex> lock (jobMutex);
        job = std::move (fn);
    }

    return pumpUntil ([this] { return jobDone.load(); }, timeoutMs);
}

GlWindow::GlWindow (int width, int height)
{
    // The manager comes first, while the editor is off screen: its context
    // attaches only when the editor shows, after CountingManager is complete.
    editor.setSize (width, height);
    editor.setOpaque (false);
    manager = std::make_unique<CountingManager> (editor);
    editor.addToDesktop (0);
    editor.setVisible (true);
}

GlWindow::~GlWindow()
{
    // The manager is destroyed first, so its destructor detaches the context while the editor is
    // still on the desktop.
    manager.reset();
    editor.removeFromDesktop();
}

bool GlWindow::waitUntilAlive()
{
    return pumpUntil ([this] { return manager->contextAlive.load() && manager->frames.load() > 2; }, 10000);
}

FrameGrabber::FrameGrabber (GlWindow& w) : window (w) {}

FrameGrabber::~FrameGrabber() = default;

Pixels FrameGrabber::grab (int frames)
{
    // The probe is created on the first grab only. Renderers registered after that point draw
    // after it.
    if (probe == nullptr)
    {
        probe = std::make_unique<TestRenderer> (*window.manager, "probe");
        probe->setBounds (0, 0, 1, 1);
        window.editor.addAndMakeVisible (*probe);
        window.manager->register3DRenderer (probe.get());
    }

    const int w = window.editor.getWidth(), h = window.editor.getHeight();
    Pixels px;
    // Each frame overwrites px, and only the last read is returned. A frame that times out makes
    // the whole grab return empty Pixels.
    for (int i = 0; i < frames; ++i)
        if (! probe->runOnRenderThread ([&] (juce::NanoVGGraphicsContext&) { px = readFramebuffer (w, h); }))
            return {};
    return px;
}

juce::Colour Pixels::at (int x, int y) const
{
    // glReadPixels stores the bottom row first, so y is flipped: with height 120, y = 0 reads row
    // 119.
    const auto* p = rgba.data() + ((size_t) (height - 1 - y) * (size_t) width + (size_t) x) * 4;
    return juce::Colour (p[0], p[1], p[2]); // the window's alpha is not ours to check
}

Pixels readFramebuffer (int width, int height)
{
    using namespace juce::gl;

    Pixels px;
    px.width = width;
    px.height = height;
    px.rgba.resize ((size_t) width * (size_t) height * 4);
    // glFinish waits for queued drawing before the read. A pack alignment of 1 keeps rows at
    // exactly width * 4 bytes, whatever earlier code set.
    glFinish();
    glPixelStorei (GL_PACK_ALIGNMENT, 1);
    glReadPixels (0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.rgba.data());
    return px;
}

int colourDistance (juce::Colour a, juce::Colour b)
{
    // The largest single-channel difference, alpha included. For example, (128, 0, 127) against
    // (130, 0, 125) gives 2.
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()),
                       std::abs ((int) a.getAlpha() - (int) b.getAlpha()));
}
} // namespace gputest
