#pragma once

#include "gpu/NanoVGGraphicsContext.h"
#include "gpu/Render3DManager.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gputest
{
// Bound of the waits for a condition: it only keeps a broken build from hanging, and
// a thread-sanitizer run on a loaded machine takes many times as long as a plain one.
constexpr int generousMs = 30000;

// Pumps the message loop until pred holds or timeoutMs pass; returns pred().
bool pumpUntil (const std::function<bool()>& pred, int timeoutMs = generousMs);

// Ordered record of renderer callbacks ("init A", "release B", ...).
class EventLog
{
public:
    void add (std::string e);
    std::vector<std::string> get() const;

private:
    mutable std::mutex mutex;
    std::vector<std::string> events;
};

// Counts the frames of the manager's render callback.
class CountingManager : public juce::Render3DManager
{
public:
    using juce::Render3DManager::Render3DManager;

    // Stops the render thread before this override goes away.
    ~CountingManager() override { context.detach(); }

    void renderOpenGL() override;

    std::atomic<int> frames { 0 };
};

// Callback counts live outside the renderer so they can be read after it is gone.
struct Counters
{
    std::atomic<int> inits { 0 }, renders { 0 }, releases { 0 };
    std::atomic<int> lastInitFrame { -1 }, firstRenderAfterInit { -1 };
    std::atomic<bool> vectorContextAtInit { false };
};

class TestRenderer : public juce::Component, public juce::Renderer3D
{
public:
    TestRenderer (CountingManager& m, std::string name, EventLog* log = nullptr, bool unregisterOnDelete = true);
    ~TestRenderer() override;

    void initialise3D() override;
    void render3D (juce::Rectangle<int> area) override;
    void release3D() override;

    // Runs fn once inside render3D (GL context current, frame open) and waits for it.
    bool runOnRenderThread (std::function<void (juce::NanoVGGraphicsContext&)> fn, int timeoutMs = generousMs);

    std::shared_ptr<Counters> counters = std::make_shared<Counters>();
    // The area the last render3D was given.
    juce::Rectangle<int> getLastArea();

private:
    CountingManager& countingManager;
    std::string name;
    EventLog* log;
    bool unregisterOnDelete;

    std::mutex jobMutex;
    std::function<void (juce::NanoVGGraphicsContext&)> job;
    std::atomic<bool> jobDone { false };
    juce::Rectangle<int> lastArea; // under jobMutex
};

// A window on the display with a renderer manager attached to it.
struct GlWindow
{
    explicit GlWindow (int width = 160, int height = 120);
    ~GlWindow();

    // True once the GL context is alive and frames are running.
    bool waitUntilAlive();

    juce::Component editor;
    std::unique_ptr<CountingManager> manager;
};

struct Pixels;

// Reads the window's framebuffer inside a frame, after every renderer registered
// before the first grab has drawn (a probe renderer registered then goes last).
class FrameGrabber
{
public:
    explicit FrameGrabber (GlWindow& window);
    ~FrameGrabber();

    // The last of `frames` frames: the first one after a change may still show
    // the previous state.
    Pixels grab (int frames = 2);

private:
    GlWindow& window;
    std::unique_ptr<TestRenderer> probe;
};

// RGBA pixels of the current framebuffer, top row first.
struct Pixels
{
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;

    juce::Colour at (int x, int y) const;
};

Pixels readFramebuffer (int width, int height);

// Channel-wise distance, for checks that allow for rounding in blending.
int colourDistance (juce::Colour a, juce::Colour b);
} // namespace gputest
