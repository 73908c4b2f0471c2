/*
 * Tests a manager that drives registered 3D renderer components from an OpenGL render thread: it
 * initialises each one on one frame, draws it from the next, releases it when it is hidden,
 * unregistered, deleted or detached, and places and clips it by its component's position in the
 * target. The fixture opens a GlWindow, waits for its context and registers TestRenderers, whose
 * shared counters and the EventLog record inits, renders and releases. The tests change components
 * on the message thread, then use pumpUntil to poll a condition and report whether it came true.
 * Later tests cover a context that never comes alive or is held while being created, hooks around
 * the vector context's creation and destruction, and a fractional desktop scale.
 */
#include "tests/gpu/GlTestSupport.h"

#include "gpu/vg/nanovg.h"
#include "gpu/vg/nanovg_gl.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace gputest;

namespace
{
// Every test gets a fresh window and context. Renderers are owned here so that a test can end
// their lifetime at a chosen point by clearing the vector.
class Render3DManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Fails the test at once, with a message, when DISPLAY is unset, so the window is never
        // created.
        ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "these tests need an X display (Xvfb)";
        window = std::make_unique<GlWindow>();
        // An ASSERT in SetUp stops the test body from running, so no test starts without a live
        // context.
        ASSERT_TRUE (window->waitUntilAlive()) << "no OpenGL context came alive";
    }

    void TearDown() override
    {
        // Each TestRenderer keeps a pointer to the window's manager (OpaqueRenderer reads
        // manager->context), so the renderers have to be destroyed while the window and its
        // manager still exist.
        renderers.clear();
        window.reset();
    }

    // The bounds default to 160 x 120, the size the frame grab below expects. With inside false
    // the renderer is registered without a parent. unregisterOnDelete is handed to the
    // TestRenderer. The returned reference stays valid until renderers is cleared.
    TestRenderer& addRenderer (const std::string& name, bool inside = true, bool unregisterOnDelete = true,
                               juce::Rectangle<int> bounds = { 0, 0, 160, 120 })
    {
        renderers.push_back (std::make_unique<TestRenderer> (*window->manager, name, &log, unregisterOnDelete));
        auto& r = *renderers.back();
        r.setBounds (bounds); // before registering: frames read it without the message-manager lock

        if (inside)
            window->editor.addAndMakeVisible (r);

        // Registered last, after the bounds and the parent are set, so the first frame that sees
        // the entry reads final placement data.
        window->manager->register3DRenderer (&r);
        return r;
    }

    // Currently initialised (more inits than releases) and drawn at least once. For example, inits
    // 2, releases 1, renders 5 is active, while inits 1, releases 1 is not.
    static bool isActive (TestRenderer& r)
    {
        return r.counters->inits.load() > r.counters->releases.load() && r.counters->renders.load() > 0;
    }

    CountingManager& manager() { return *window->manager; }

    std::unique_ptr<GlWindow> window;
    // Shared by the fixture's renderers, so the order of their init and release calls can be read
    // back as one sequence of strings.
    EventLog log;
    // Each renderer sits behind its own unique_ptr, so references returned by addRenderer stay
    // valid when the vector grows.
    std::vector<std::unique_ptr<TestRenderer>> renderers; // go before the window
};

TEST_F (Render3DManagerTest, RegisteredRendererIsInitialisedOnTheNextFrameAndDrawnOnTheOneAfter)
{
    auto& r = addRenderer ("A");
    // Pumps until the first render. By then the init must already have happened, exactly once.
    ASSERT_TRUE (pumpUntil ([&] { return r.counters->renders.load() > 0; }));

    EXPECT_EQ (r.counters->inits.load(), 1);
    EXPECT_TRUE (r.counters->vectorContextAtInit.load());
    // Init and first render fall on consecutive frames, never the same one.
    EXPECT_EQ (r.counters->firstRenderAfterInit.load(), r.counters->lastInitFrame.load() + 1);
    EXPECT_EQ (r.counters->releases.load(), 0);
}

TEST_F (Render3DManagerTest, HidingReleasesAndShowingInitialisesAgain)
{
    auto& r = addRenderer ("A");
    ASSERT_TRUE (pumpUntil ([&] { return isActive (r); }));

    r.setVisible (false);
    // Hiding alone, with no unregister, leads to exactly one release.
    ASSERT_TRUE (pumpUntil ([&] { return r.counters->releases.load() == 1; }));
    const int rendersWhileHidden = r.counters->renders.load();
    const int framesBefore = manager().frames.load();
    // Lets more than five more frames run. The render count must not move while the renderer is
    // hidden, and no new init may happen.
    ASSERT_TRUE (pumpUntil ([&] { return manager().frames.load() > framesBefore + 5; }));
    EXPECT_EQ (r.counters->renders.load(), rendersWhileHidden);
    EXPECT_EQ (r.counters->inits.load(), 1);

    r.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return r.counters->renders.load() > rendersWhileHidden; }));
    // Showing it again gives a second init, followed by a render on the next frame, with the
    // single earlier release unchanged.
    EXPECT_EQ (r.counters->inits.load(), 2);
    EXPECT_EQ (r.counters->releases.load(), 1);
    EXPECT_EQ (r.counters->firstRenderAfterInit.load(), r.counters->lastInitFrame.load() + 1);
}

TEST_F (Render3DManagerTest, RendererOutsideTheTargetWaitsUntilItIsPutInside)
{
    auto& r = addRenderer ("A", false);
    ASSERT_NE (manager().findEntry (r), nullptr);
    // With no parent the renderer is registered but its entry is marked not visible, so frames
    // skip it and it is never initialised.
    EXPECT_EQ (manager().findEntry (r)->visible, 0);

    const int framesBefore = manager().frames.load();
    ASSERT_TRUE (pumpUntil ([&] { return manager().frames.load() > framesBefore + 5; }));
    EXPECT_EQ (r.counters->inits.load(), 0);

    window->editor.addAndMakeVisible (r);
    // Checked before any pumping: adding the component to the editor updates the entry on the
    // message thread at once.
    EXPECT_EQ (manager().findEntry (r)->visible, 1);
    ASSERT_TRUE (pumpUntil ([&] { return r.counters->renders.load() > 0; }));
    EXPECT_EQ (r.counters->inits.load(), 1);
}

TEST_F (Render3DManagerTest, UnregisterReleasesBeforeItReturns)
{
    auto& r = addRenderer ("A");
    ASSERT_TRUE (pumpUntil ([&] { return isActive (r); }));

    // Wall time in high-resolution milliseconds around the call, to show that unregister blocks.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    manager().unregister3DRenderer (&r);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    // Checked without pumping, so the release ran before unregister returned, and the entry is
    // gone.
    EXPECT_EQ (r.counters->releases.load(), 1);
    EXPECT_EQ (manager().findEntry (r), nullptr);
    EXPECT_GE (elapsed, 20.0); // the settling wait after the release is part of the contract

    // Not registered any more: nothing happens, again or from the destructor.
    manager().unregister3DRenderer (&r);
    // Unregistering again, or passing null to either call, changes neither the release count nor
    // the entry list.
    manager().register3DRenderer (nullptr);
    manager().unregister3DRenderer (nullptr);
    EXPECT_EQ (r.counters->releases.load(), 1);
    EXPECT_EQ (manager().entries.size(), 0);
}

TEST_F (Render3DManagerTest, RegisteringTwiceOrANonRendererIsIgnored)
{
    auto& r = addRenderer ("A");
    // A second registration of the same renderer, and a plain Component that is not a renderer,
    // leave the single entry from addRenderer.
    manager().register3DRenderer (&r);

    juce::Component plain;
    window->editor.addAndMakeVisible (plain);
    manager().register3DRenderer (&plain);

    EXPECT_EQ (manager().entries.size(), 1);
    // Taken out of the editor before the local goes out of scope.
    window->editor.removeChildComponent (&plain);
}

TEST_F (Render3DManagerTest, DetachReleasesEachActiveRendererOnceInRegistrationOrder)
{
    auto& a = addRenderer ("A");
    auto& b = addRenderer ("B");
    auto& hidden = addRenderer ("H");
    // Hidden after it was registered, so it may or may not have been initialised by the time
    // frames see it.
    hidden.setVisible (false);
    auto& c = addRenderer ("C");

    ASSERT_TRUE (pumpUntil ([&] { return isActive (a) && isActive (b) && isActive (c); }));
    // Either way it ends with no live initialisation, so detach has nothing of its own to release.
    ASSERT_TRUE (pumpUntil ([&] { return hidden.counters->inits.load() == hidden.counters->releases.load(); }));
    const int hiddenReleases = hidden.counters->releases.load();

    // Read right after the call without pumping, so detach releases synchronously and clears
    // contextAlive.
    manager().context.detach();

    EXPECT_FALSE (manager().contextAlive.load());
    EXPECT_EQ (a.counters->releases.load(), 1);
    EXPECT_EQ (b.counters->releases.load(), 1);
    EXPECT_EQ (c.counters->releases.load(), 1);
    EXPECT_EQ (hidden.counters->releases.load(), hiddenReleases);

    std::vector<std::string> releases;

    // rfind with position 0 only matches at the start, so this keeps the log entries that begin
    // with "release".
    for (auto& e : log.get())
        if (e.rfind ("release", 0) == 0)
            releases.push_back (e);

    // One release each for A, B and C, in the order they were registered, with H absent.
    EXPECT_EQ (releases, (std::vector<std::string> { "release A", "release B", "release C" }));

    // Renderers leaving afterwards find no context: no job, no second release.
    const auto ca = a.counters;
    renderers.clear();
    EXPECT_EQ (ca->releases.load(), 1);
}

TEST_F (Render3DManagerTest, DeletedComponentThatDidNotUnregisterIsNotReleasedThroughItsDeadRenderer)
{
    // unregisterOnDelete is false, so only the component's own deletion tells the manager it is
    // gone.
    auto& r = addRenderer ("A", true, false);
    const auto counters = r.counters;
    ASSERT_TRUE (pumpUntil ([&] { return counters->renders.load() > 0; }));

    renderers.clear(); // ~Component tells the manager after the Renderer3D part is gone

    // The dead renderer got no release call, yet its entry is removed.
    EXPECT_EQ (counters->releases.load(), 0);
    EXPECT_EQ (manager().entries.size(), 0);

    const int rendersAfter = counters->renders.load();
    const int framesBefore = manager().frames.load();
    // Frames keep running after the deletion and never draw it again.
    ASSERT_TRUE (pumpUntil ([&] { return manager().frames.load() > framesBefore + 5; }));
    EXPECT_EQ (counters->renders.load(), rendersAfter);
}

TEST_F (Render3DManagerTest, PlacementFollowsTheComponentAndItsParents)
{
    juce::Component holder;
    // The holder sits at (5, 5) in the editor, and the renderer at (6, -2) inside it, so the
    // renderer's origin in the editor is (11, 3).
    holder.setBounds (5, 5, 100, 80);
    window->editor.addAndMakeVisible (holder);

    renderers.push_back (std::make_unique<TestRenderer> (manager(), "A", &log));
    auto& r = *renderers.back();
    r.setBounds (6, -2, 21, 10);
    holder.addAndMakeVisible (r);
    manager().register3DRenderer (&r);
    ASSERT_TRUE (pumpUntil ([&] { return r.counters->renders.load() > 0; }));

    // Runs a job on the render thread that reads the vector context's current transform. It packs
    // the translation into x, y and the scale factors into width, height.
    const auto placement = [&]
    {
        juce::Rectangle<int> result;
        const bool ran = r.runOnRenderThread ([&] (juce::NanoVGGraphicsContext& g)
        {
            EXPECT_EQ (manager().frameScale, 1.0);
            EXPECT_EQ (g.getClipBounds(), juce::Rectangle<int> (0, 0, 21, 10)); // the renderer's own units
            float xf[6] {};
            nvgCurrentTransform (g.nvg, xf);
            // The transform array is laid out a, b, c, d, e, f: entries 0 and 3 are the scale
            // factors and entries 4 and 5 the translation.
            result = { (int) xf[4], (int) xf[5], (int) xf[0], (int) xf[3] };
        });
        EXPECT_TRUE (ran);
        return result;
    };

    EXPECT_EQ (placement(), juce::Rectangle<int> (11, 3, 1, 1));

    // Moving a parent moves the renderer; frames never read the components themselves.
    holder.setTopLeftPosition (25, 37);
    // The holder at (25, 37) plus the renderer's (6, -2) gives (31, 35).
    EXPECT_EQ (placement(), juce::Rectangle<int> (31, 35, 1, 1));

    r.setTopLeftPosition (0, 0);
    // With the renderer at (0, 0), only the holder's offset remains: (25, 37).
    EXPECT_EQ (placement(), juce::Rectangle<int> (25, 37, 1, 1));

    // The renderer goes here, while holder, its local parent, still exists.
    renderers.clear();
}

//==============================================================================
// Manager whose target never reaches the screen: its context never comes alive.
TEST (Render3DManagerWithoutContext, LeavingRenderersNeitherBlockNorRelease)
{
    // Never added to the desktop, so the context of the manager built on it never comes alive.
    juce::Component offscreen;
    offscreen.setSize (100, 100);
    CountingManager m (offscreen);

    // No log is passed. A does not unregister itself on deletion and B does.
    auto a = std::make_unique<TestRenderer> (m, "A", nullptr, false);
    auto b = std::make_unique<TestRenderer> (m, "B", nullptr, true);
    offscreen.addAndMakeVisible (*a);
    offscreen.addAndMakeVisible (*b);
    m.register3DRenderer (a.get());
    m.register3DRenderer (b.get());

    const auto ca = a->counters, cb = b->counters;
    a.reset(); // not unregistered: componentBeingDeleted must not wait for a GL job
    b.reset(); // unregistered: no job, only the settling wait

    EXPECT_FALSE (m.contextAlive.load());
    EXPECT_EQ (m.entries.size(), 0);
    // None of the four counters moved: with no context, neither renderer was initialised or
    // released.
    EXPECT_EQ (ca->inits.load() + ca->releases.load() + cb->inits.load() + cb->releases.load(), 0);
}

// JUCE's OpenGL side exists (the target is on screen) but the GL context has not
// come alive: the render thread is held inside the context's creation, so it runs
// no queued GL job until that returns.
struct StalledManager : public CountingManager
{
    using CountingManager::CountingManager;

    // Holds the render thread inside context creation until proceed is signalled or 5 s pass.
    // entered tells the test the thread got this far, and timedOut records that the wait ran out.
    void newOpenGLContextCreated() override
    {
        // Set before the wait, so the test can poll for it while the thread is held.
        entered = true;

        // A message thread blocked on a GL job would keep this waiting to the end.
        if (! proceed.wait (5000))
            timedOut = true;

        // The base handler still runs afterwards, so the context does come alive once the test
        // lets it go.
        CountingManager::newOpenGLContextCreated();
    }

    juce::WaitableEvent proceed;
    std::atomic<bool> entered { false }, timedOut { false };
};

TEST (Render3DManagerWithoutContext, DeletedRendererDoesNotWaitForAContextStillComingAlive)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (Xvfb)";

    juce::Component editor;
    editor.setSize (100, 100);
    editor.setOpaque (false);
    StalledManager m (editor);
    // Putting the editor on the desktop starts the context's creation on the render thread, which
    // then stops in StalledManager.
    editor.addToDesktop (0);
    editor.setVisible (true);

    // Wait without pumping: the held creation needs nothing from the message thread.
    for (int i = 0; i < 1000 && ! m.entered.load(); ++i)
        juce::Thread::sleep (5);

    ASSERT_TRUE (m.entered.load()) << "the render thread never started creating the GL context";
    ASSERT_FALSE (m.contextAlive.load());

    auto r = std::make_unique<TestRenderer> (m, "A", nullptr, false);
    r->setBounds (editor.getLocalBounds());
    editor.addAndMakeVisible (*r);
    m.register3DRenderer (r.get());
    const auto counters = r->counters;
    // The deletion happens while the render thread is held. If componentBeingDeleted waited for a
    // GL job, this reset would block until the 5 s wait ran out, and timedOut would then be set.
    r.reset(); // not unregistered: componentBeingDeleted runs

    // Releases the render thread only after the deletion has returned.
    m.proceed.signal();
    EXPECT_FALSE (m.timedOut.load());
    EXPECT_EQ (m.entries.size(), 0);

    // Waits up to 10000 for the context to come alive and run more than two frames. The deleted
    // renderer must never have been initialised or released.
    ASSERT_TRUE (pumpUntil ([&] { return m.contextAlive.load() && m.frames.load() > 2; }, 10000));
    EXPECT_EQ (counters->inits.load() + counters->releases.load(), 0);

    // Detached before the editor leaves the desktop and before the manager is destroyed at the end
    // of scope.
    m.context.detach();
    editor.removeFromDesktop();
}

//==============================================================================
// The vector context's lifetime, watched through hooks wrapped around ours.
struct LifetimeRecord
{
    // Guards both lists and both counters: the hooks run on the render thread while the test reads
    // the record on its own thread.
    std::mutex mutex;
    std::vector<juce::NanoVGGraphicsContext*> created, destroyed;
    int destroyedWithoutCurrentContext = 0;
    int createdWithoutCurrentContext = 0;
};

LifetimeRecord& lifetime()
{
    // A function-local static: one record for the whole process. It is never cleared, so it counts
    // every context made while these hooks are installed.
    static LifetimeRecord r;
    return r;
}

// Calls the library's own create, records the result, and counts a creation made while owner was
// not the current, active context.
juce::NanoVGGraphicsContext* recordingCreate (juce::OpenGLContext& owner)
{
    auto* c = juce::NanoVGGraphicsContext::createForContext (owner);
    const std::lock_guard<std::mutex> lock (lifetime().mutex);
    lifetime().created.push_back (c);

    if (juce::OpenGLContext::getCurrentContext() != &owner || ! owner.isActive())
        ++lifetime().createdWithoutCurrentContext;

    return c;
}

void recordingDestroy (juce::NanoVGGraphicsContext* c) noexcept
{
    {
        const std::lock_guard<std::mutex> lock (lifetime().mutex);
        lifetime().destroyed.push_back (c);
        auto* current = juce::OpenGLContext::getCurrentContext();

        // Counts a destroy made with no current context, an inactive one, or one other than the
        // context that owns c. c->ownerContext is read here, before the real destroy below frees
        // c.
        if (current == nullptr || ! current->isActive() || current != &c->ownerContext)
            ++lifetime().destroyedWithoutCurrentContext;
    }

    // Runs after the inner scope has released the lock. Only c's address stays in the record.
    juce::NanoVGGraphicsContext::destroy (c);
}

TEST (VectorContextLifetime, DeletedExactlyOnceWithItsContextCurrent)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (Xvfb)";
    // From here on every GlWindow's vector context goes through the recording hooks.
    juce::NanoVGContextHooks::install (&recordingCreate, &recordingDestroy);

    {
        GlWindow window;
        ASSERT_TRUE (window.waitUntilAlive());

        {
            const std::lock_guard<std::mutex> lock (lifetime().mutex);
            // One vector context after the first start, and it is the one the manager holds.
            ASSERT_EQ (lifetime().created.size(), 1u);
            EXPECT_NE (lifetime().created[0]->nvg, nullptr);
            EXPECT_EQ (window.manager->context.nanoVGContext.get(), lifetime().created[0]);
        }

        // Hiding the window shuts the GL side down; showing it makes a new one.
        window.editor.setVisible (false);
        // Waits until hiding has shut the GL side down, after which the manager holds no vector
        // context.
        ASSERT_TRUE (pumpUntil ([&] { return ! window.manager->contextAlive.load(); }));
        EXPECT_EQ (window.manager->context.nanoVGContext, nullptr);
        window.editor.setVisible (true);
        ASSERT_TRUE (window.waitUntilAlive());

        // Destroy while frames are running.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    const std::lock_guard<std::mutex> lock (lifetime().mutex);
    // Two contexts, one per time the GL side came alive. The destroyed list equals the created
    // list, so each was destroyed exactly once, in creation order.
    ASSERT_EQ (lifetime().created.size(), 2u);
    EXPECT_EQ (lifetime().destroyed, lifetime().created);
    EXPECT_EQ (lifetime().createdWithoutCurrentContext, 0);
    EXPECT_EQ (lifetime().destroyedWithoutCurrentContext, 0);
}
} // namespace

namespace
{
// A vector context whose renderer could not be made: null handle.
juce::NanoVGGraphicsContext* createWithoutRenderer (juce::OpenGLContext& owner)
{
    // Creates a real context, deletes its renderer and nulls the handle, leaving a context object
    // with no renderer behind it.
    auto* c = juce::NanoVGGraphicsContext::createForContext (owner);
    nvgDeleteGL3 (c->nvg);
    c->nvg = nullptr;
    return c;
}

// Gives the manager no vector context at all.
juce::NanoVGGraphicsContext* createNothing (juce::OpenGLContext&)
{
    return nullptr;
}

struct HookCase
{
    // Added to every failure message, so it is clear which hook case failed.
    const char* name;
    juce::NanoVGContextHooks::CreateFunction create;
};

TEST (VectorContextLifetime, FramesRunWithoutAVectorRendererOrContext)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (Xvfb)";

    const HookCase cases[] = { { "null renderer handle", &createWithoutRenderer }, { "no vector context", &createNothing } };

    for (auto& c : cases)
    {
        // Each case pairs its create with the library's own destroy.
        juce::NanoVGContextHooks::install (c.create, &juce::NanoVGGraphicsContext::destroy);

        {
            GlWindow window;
            ASSERT_TRUE (window.waitUntilAlive()) << c.name;
            TestRenderer r (*window.manager, "A");
            r.setBounds (window.editor.getLocalBounds());
            window.editor.addAndMakeVisible (r);
            window.manager->register3DRenderer (&r);
            // More than three renders prove frames keep running without a working vector renderer.
            ASSERT_TRUE (pumpUntil ([&] { return r.counters->renders.load() > 3; })) << c.name;

            // Starts non-empty, so an empty result below shows that getClipBounds really wrote it.
            juce::Rectangle<int> clip { 1, 1, 1, 1 };
            bool drew = false;
            const bool ran = r.runOnRenderThread ([&] (juce::NanoVGGraphicsContext& g)
            {
                // Every operation is a no-op; the clip is empty at the origin.
                juce::Graphics gr (g);
                gr.fillAll (juce::Colours::red);
                gr.strokePath (juce::Path(), juce::PathStrokeType (2.0f));
                gr.drawImageAt (juce::Image (juce::Image::ARGB, 4, 4, true), 0, 0);
                g.drawTextLayout (juce::AttributedString ("x"), { 0, 0, 10, 10 });
                clip = g.getClipBounds();
                drew = true;
            });

            EXPECT_TRUE (ran) << c.name;

            // With no context the job body never runs, although runOnRenderThread still reports
            // that the job ran. With a null handle the body runs, every call does nothing, and the
            // clip is empty.
            if (window.manager->context.nanoVGContext == nullptr)
            {
                EXPECT_FALSE (drew) << c.name; // nothing to draw with
            }
            else
            {
                EXPECT_TRUE (drew) << c.name;
                EXPECT_EQ (clip, juce::Rectangle<int>()) << c.name;
            }

            // Both cases initialise the renderer exactly once.
            EXPECT_EQ (r.counters->inits.load(), 1) << c.name;
        }
    }

    // Puts the library's own create and destroy back for the tests that follow.
    juce::NanoVGContextHooks::install (&juce::NanoVGGraphicsContext::createForContext, &juce::NanoVGGraphicsContext::destroy);
}
} // namespace

namespace
{
TEST (Render3DManagerScaled, FractionalRenderScaleRoundsTheClipOutwards)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (Xvfb)";
    juce::Desktop::getInstance().setGlobalScaleFactor (1.5f);
    // The guard puts the scale back to 1 even when an ASSERT below returns early.
    const juce::ScopeGuard restoreScale { [] { juce::Desktop::getInstance().setGlobalScaleFactor (1.0f); } };

    {
        GlWindow window;
        ASSERT_TRUE (window.waitUntilAlive());
        TestRenderer r (*window.manager, "A");
        // At scale 1.5 the bounds (11, 3, 21, 10) cover device x 16.5 to 48 and y 4.5 to 19.5.
        r.setBounds (11, 3, 21, 10);
        window.editor.addAndMakeVisible (r);
        window.manager->register3DRenderer (&r);
        ASSERT_TRUE (pumpUntil ([&] { return r.counters->renders.load() > 0; }));

        double scale = 0.0;
        float xf[6] {};
        float sx = -1, sy = -1, sw = -1, sh = -1;
        ASSERT_TRUE (r.runOnRenderThread ([&] (juce::NanoVGGraphicsContext& g)
        {
            scale = window.manager->frameScale;
            nvgCurrentTransform (g.nvg, xf);
            // Save, reset and restore: the scissor is read in identity space, which is physical
            // pixels, and the renderer's transform is left as it was.
            nvgSave (g.nvg);
            nvgResetTransform (g.nvg);
            nvgCurrentScissor (g.nvg, sx, sy, sw, sh); // in physical pixels
            nvgRestore (g.nvg);
        }));

        EXPECT_EQ (scale, 1.5);
        // Rounded outwards: x floor(16.5) = 16, y floor(4.5) = 4, right ceil(48) = 48, bottom
        // ceil(19.5) = 20, giving 32 x 16.
        EXPECT_EQ (juce::Rectangle<float> (sx, sy, sw, sh), juce::Rectangle<float> (16, 4, 32, 16));
        EXPECT_FLOAT_EQ (xf[0], 1.5f);
        EXPECT_FLOAT_EQ (xf[3], 1.5f);
        // The translation is the rounded-down corner (16, 4) rather than (16.5, 4.5), with the
        // scale 1.5 on both axes.
        EXPECT_FLOAT_EQ (xf[4], 16.0f);
        EXPECT_FLOAT_EQ (xf[5], 4.0f);
    }
}
} // namespace

TEST_F (Render3DManagerTest, RendererIsGivenItsOwnAreaAndFollowsResizes)
{
    auto& r = addRenderer ("A", true, true, { 11, 3, 21, 10 });
    ASSERT_TRUE (pumpUntil ([&] { return r.counters->renders.load() > 0; }));
    // The area is in the renderer's own coordinates, always at (0, 0), whatever its position in
    // the editor.
    EXPECT_EQ (r.getLastArea(), juce::Rectangle<int> (0, 0, 21, 10));

    r.setBounds (5, 6, 70, 40);
    // After a resize the area follows within some frames. On a timeout the last area is printed.
    ASSERT_TRUE (pumpUntil ([&] { return r.getLastArea() == juce::Rectangle<int> (0, 0, 70, 40); }))
        << r.getLastArea().toString();
}

namespace
{
// Fills its whole area with one opaque colour, as the spectrum fills its background,
// unless the frame's clear did.
class OpaqueRenderer : public TestRenderer
{
public:
    using TestRenderer::TestRenderer;

    // Reports the current colour and remembers, on the render thread, what it reported. render3D
    // compares against that.
    juce::Colour backgroundColour3D() override { return reported = juce::Colour (colour.load()); }

    // Counts the render through the base class, then asks whether the frame's clear already filled
    // this renderer's background. It fills the area itself unless there is no vector context or
    // handle, or the clear filled it with the colour it last reported. A colour changed since it
    // was reported is therefore still drawn.
    void render3D (juce::Rectangle<int> area) override
    {
        TestRenderer::render3D (area);
        auto* g = manager->context.nanoVGContext.get();
        filledByClear = manager->hasFilledBackgroundOf (this);
        if (g == nullptr || g->nvg == nullptr || (filledByClear && reported == juce::Colour (colour.load())))
            return;
        const juce::Colour c (colour.load());
        // A flat top edge from (0, 0) to (width, 0). Filling it down to the baseline at the area's
        // height covers the whole area.
        const float edge[4] = { 0.0f, 0.0f, (float) area.getWidth(), 0.0f };
        nvgFillColor (g->nvg, nvgRGBA (c.getRed(), c.getGreen(), c.getBlue(), 255));
        nvgFillToBaseline (g->nvg, edge, 2, (float) area.getHeight());
    }

    // Atomic because the test thread writes it while the render thread reads it.
    std::atomic<juce::uint32> colour { 0xff00ff00 };
    juce::Colour reported; // render thread
    // Set on the render thread and read by the test.
    std::atomic<bool> filledByClear { false };
};
} // namespace

// Whatever an opaque renderer stops covering (it shrinks, moves or hides) shows the
// clear colour again on the next frames, and its own area shows none of the old colour.
TEST_F (Render3DManagerTest, AreaAnOpaqueRendererLeavesIsClearedAgain)
{
    OpaqueRenderer r (manager(), "opaque");
    // Starts covering the whole editor, so every pixel shows its colour.
    r.setBounds (window->editor.getLocalBounds());
    window->editor.addAndMakeVisible (r);
    manager().register3DRenderer (&r);
    FrameGrabber grabber (*window);
    const auto clear = manager().clearColour;

    auto px = grabber.grab (3);
    ASSERT_EQ (px.width, 160);
    // Only a live vector context takes the clear path. Without one only the pixel checks apply.
    if (manager().context.nanoVGContext != nullptr)
    {
        EXPECT_TRUE (r.filledByClear.load()); // the path under test
    }
    EXPECT_EQ (px.at (0, 0), juce::Colour (0xff00ff00));
    EXPECT_EQ (px.at (159, 119), juce::Colour (0xff00ff00));

    r.colour = 0xffff0000;
    // The renderer now covers x 10 to 89 and y 20 to 79. The first list is just outside each edge
    // or far away, the second is its corners and centre.
    r.setBounds (10, 20, 80, 60);
    ASSERT_TRUE (pumpUntil ([&] { return r.getLastArea() == juce::Rectangle<int> (0, 0, 80, 60); }));
    px = grabber.grab (3);
    for (auto [x, y] : { std::pair { 9, 20 }, { 10, 19 }, { 90, 50 }, { 50, 80 }, { 159, 119 }, { 0, 0 } })
        EXPECT_EQ (px.at (x, y), clear) << x << ", " << y;
    for (auto [x, y] : { std::pair { 10, 20 }, { 89, 20 }, { 10, 79 }, { 89, 79 }, { 50, 50 } })
        EXPECT_EQ (px.at (x, y), juce::Colour (0xffff0000)) << x << ", " << y;

    r.setVisible (false);
    px = grabber.grab (3);
    // Once hidden, the centre it covered shows the clear colour again.
    EXPECT_EQ (px.at (50, 50), clear);
}
