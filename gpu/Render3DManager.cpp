#include "gpu/Render3DManager.h"

#include "gpu/NanoVGGraphicsContext.h"
#include "gpu/vg/nanovg.h"

#include <cmath>
#include <mutex>

#if defined(__GLIBC__)
 #include <malloc.h>
#endif

namespace juce
{
namespace
{
// Mesa's software rasteriser frees megabytes of binning storage after every frame
// and allocates them again on the next. With glibc's default thresholds those
// pages go back to the kernel each time (madvise or munmap) and return as page
// faults, which cost the render thread more than its own drawing. Keeping freed
// memory in the heap makes each frame reuse the last frame's pages.
void keepFreedMemoryForReuse()
{
   #if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once (once, [] {
        mallopt (M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        mallopt (M_MMAP_THRESHOLD, 32 * 1024 * 1024); // glibc's largest
    });
   #endif
}
} // namespace

// Follows a renderer's component and its parents and refreshes the entry's placement.
struct Render3DManager::GeometryWatcher : public ComponentMovementWatcher
{
    GeometryWatcher (Render3DManager& m, Component& c)
        : ComponentMovementWatcher (&c), manager (m), watched (c)
    {
    }

    void componentMovedOrResized (bool, bool) override { manager.updateGeometry (watched); }
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override {}
    using ComponentMovementWatcher::componentMovedOrResized;
    using ComponentMovementWatcher::componentVisibilityChanged;

    Render3DManager& manager;
    Component& watched;
};

Render3DManager::Render3DManager (Component& targetComponent)
    : target (&targetComponent)
{
    NanoVGGraphicsContext::installContextHooks();
    keepFreedMemoryForReuse();

    OpenGLPixelFormat pixelFormat (8, 8, 16, 8);
    pixelFormat.multisamplingLevel = 0;
    context.setPixelFormat (pixelFormat);
    context.setMultisamplingEnabled (false);
    context.setOpenGLVersionRequired (OpenGLContext::openGL3_2);
    context.setRenderer (this);
    context.setContinuousRepainting (true);
    context.setComponentPaintingEnabled (true);

    if (context.getTargetComponent() != target)
        context.attachTo (*target);
}

Render3DManager::~Render3DManager()
{
    geometryWatchers.clear();

    {
        const ScopedLock sl (entries.getLock());

        for (auto& e : entries)
            if (e.component != nullptr)
                e.component->removeComponentListener (this);
    }

    // Detaching runs openGLContextClosing, which releases the renderers still active.
    context.detach();
    context.setRenderer (nullptr);
    entries.clear();
    frameValidArea.clear();
}

bool Render3DManager::liesInsideTarget (const Component& c) const
{
    return target != nullptr && target->isParentOf (&c);
}

Render3DManager::Entry* Render3DManager::findEntry (Component& c)
{
    const ScopedLock sl (entries.getLock());

    for (auto& e : entries)
        if (e.component == &c)
            return &e;

    return nullptr;
}

void Render3DManager::setVisibleFlag (Component& c, int visible)
{
    const ScopedLock el (entries.getLock());
    const ScopedLock sl (stateLock);

    for (auto& e : entries)
        if (e.component == &c)
            e.visible = visible;
}

void Render3DManager::updateGeometry (Component& c)
{
    const auto area = target->getLocalArea (&c, c.getLocalBounds().toFloat());
    const auto transform = c.getTransform();
    const auto local = c.getLocalBounds();

    const ScopedLock el (entries.getLock());
    const ScopedLock sl (stateLock);

    for (auto& e : entries)
    {
        if (e.component == &c)
        {
            e.area = area;
            e.transform = transform;
            e.localBounds = local;
        }
    }
}

void Render3DManager::stopWatching (Component& c)
{
    for (auto it = geometryWatchers.begin(); it != geometryWatchers.end(); ++it)
    {
        if (&(*it)->watched == &c)
        {
            geometryWatchers.erase (it);
            return;
        }
    }
}

void Render3DManager::removeEntry (Component& c)
{
    const ScopedLock el (entries.getLock());

    for (int i = 0; i < entries.size(); ++i)
    {
        if (entries.getReference (i).component == &c)
        {
            {
                const ScopedLock sl (stateLock);
                entries.getReference (i).component = nullptr;
            }

            entries.remove (i);
            return;
        }
    }
}

void Render3DManager::register3DRenderer (Component* c)
{
    if (c == nullptr)
        return;

    auto* renderer = dynamic_cast<Renderer3D*> (c);

    if (renderer == nullptr || findEntry (*c) != nullptr)
        return;

    entries.add ({ renderer, c, 0, liesInsideTarget (*c) ? 1 : 0, {}, {}, {} });
    updateGeometry (*c);
    geometryWatchers.push_back (std::make_unique<GeometryWatcher> (*this, *c));
    c->addComponentListener (this);
}

void Render3DManager::unregister3DRenderer (Component* c)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (c == nullptr || findEntry (*c) == nullptr)
        return;

    setVisibleFlag (*c, 0);
    c->removeComponentListener (this);
    stopWatching (*c);

    if (contextAlive.load())
        context.executeOnGLThread ([this] (OpenGLContext&) { updateRenderers (false, false); }, true);

    Thread::sleep (20);
    removeEntry (*c);
}

void Render3DManager::componentVisibilityChanged (Component& c)
{
    if (findEntry (c) != nullptr)
        setVisibleFlag (c, (liesInsideTarget (c) && c.isVisible()) ? 1 : 0);
}

void Render3DManager::componentParentHierarchyChanged (Component& c)
{
    componentVisibilityChanged (c);

    if (findEntry (c) != nullptr)
        updateGeometry (c);
}

void Render3DManager::componentBeingDeleted (Component& c)
{
    // This fires from ~Component, after the Renderer3D part of the object is gone:
    // its release3D can no longer be called. Renderers release through
    // unregister3DRenderer in their own destructors; here the entry is only made
    // inert so that no frame touches it again.
    {
        const ScopedLock el (entries.getLock());
        const ScopedLock sl (stateLock);
        bool found = false;

        for (auto& e : entries)
        {
            if (e.component == &c)
            {
                e.visible = 0;
                e.active = 0;
                e.component = nullptr;
                found = true;
            }
        }

        if (! found)
            return;
    }

    c.removeComponentListener (this);
    stopWatching (c);

    // Wait out a frame that may still be drawing it; a context that never came
    // alive runs no frames and would never run the job.
    if (contextAlive.load())
        context.executeOnGLThread ([] (OpenGLContext&) {}, true);

    const ScopedLock el (entries.getLock());

    for (int i = entries.size(); --i >= 0;)
        if (entries.getReference (i).component == nullptr)
            entries.remove (i);
}

void Render3DManager::updateRenderers (bool closing, bool render)
{
    collectRenderers (closing);

    if (render)
        drawRenderers();
}

void Render3DManager::collectRenderers (bool closing)
{
    // Kept between frames, so that a frame allocates nothing once they have grown.
    auto& toRender = frameRenderList;
    auto& toInitialise = frameInitialiseList;
    toRender.clearQuick();
    toInitialise.clearQuick();

    {
        const ScopedLock el (entries.getLock());
        const ScopedLock sl (stateLock);

        for (auto& e : entries)
        {
            if (e.component == nullptr)
                continue;

            const int want = closing ? 0 : e.visible;

            if (e.active != 0 && want != 0)
                toRender.add ({ e.renderer, e.area, e.transform, e.localBounds });
            else if (e.active != 0)
                e.renderer->release3D();
            else if (want != 0)
                toInitialise.add (e.renderer);

            e.active = want;
        }
    }

    // Initialised now, first drawn on the next frame.
    for (auto* r : toInitialise)
        r->initialise3D();
}

void Render3DManager::drawRenderers()
{
    auto* g = context.nanoVGContext.get();
    const auto s = (float) context.getRenderingScale();

    for (auto& d : frameRenderList)
    {
        if (g == nullptr)
        {
            d.renderer->render3D (d.localBounds);
            continue;
        }

        const auto& r = d.area;
        const auto px = (int) std::floor (r.getX() * s);
        const auto py = (int) std::floor (r.getY() * s);
        const auto pw = (int) std::ceil (r.getX() * s + r.getWidth() * s) - px;
        const auto ph = (int) std::ceil (r.getY() * s + r.getHeight() * s) - py;

        auto t = d.transform;
        t.mat02 += (float) px;
        t.mat12 += (float) py;

        g->saveState();
        g->clipToRectangle ({ px, py, pw, ph });
        g->addTransform (t);
        g->addTransform (AffineTransform::scale (s, s));
        d.renderer->render3D (d.localBounds);
        g->restoreState();
    }
}

Rectangle<int> Render3DManager::innerPixels (Rectangle<float> r, float s)
{
    const auto x0 = (int) std::ceil (r.getX() * s), y0 = (int) std::ceil (r.getY() * s);
    const auto x1 = (int) std::floor (r.getRight() * s), y1 = (int) std::floor (r.getBottom() * s);
    return x1 > x0 && y1 > y0 ? Rectangle<int> (x0, y0, x1 - x0, y1 - y0) : Rectangle<int>();
}

void Render3DManager::clearFrame()
{
    using namespace juce::gl;

    const auto& v = frameViewport;
    const Rectangle<int> window (v.getWidth(), v.getHeight());
    const auto s = (float) frameScale;
    auto* g = context.nanoVGContext.get();

    // The background filled by the clear: needs the vector renderer for the rest of
    // the window, an opaque clear colour, an untransformed renderer whose area's
    // whole pixels are exactly what its clip holds, and no earlier renderer there.
    frameFilledBackground = nullptr;
    Colour colour = clearColour;

    if (g != nullptr && g->nvg != nullptr && g->frameDepth == 0 && clearColour.isOpaque())
    {
        int best = 0;

        for (int i = 0; i < frameRenderList.size(); ++i)
        {
            const auto& d = frameRenderList.getReference (i);
            if (! d.transform.isIdentity())
                continue;

            const auto inner = innerPixels (d.area, s);
            if (inner.isEmpty() || inner.toFloat() != d.area * s || inner.getWidth() * inner.getHeight() <= best)
                continue;

            const auto bg = d.renderer->backgroundColour3D();
            if (! bg.isOpaque())
                continue;

            bool drawnInto = false;
            for (int j = 0; j < i && ! drawnInto; ++j)
                drawnInto = (frameRenderList.getReference (j).area * s).intersects (inner.toFloat());

            if (drawnInto)
                continue;

            best = inner.getWidth() * inner.getHeight();
            frameFilledBackground = d.renderer;
            frameBackgroundArea = inner.getIntersection (window);
            colour = bg;
        }
    }

    glViewport (v.getX(), v.getY(), v.getWidth(), v.getHeight());
    glClearColor (colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue(), colour.getFloatAlpha());
    glDisable (GL_SCISSOR_TEST);

    // Depth and stencil too, every frame: a driver need not keep them across a swap,
    // and the vector renderer needs a zero stencil. Clears cost next to nothing.
    glDepthMask (GL_TRUE);
    glStencilMask (0xff);
    glClearStencil (0);
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void Render3DManager::fillAroundBackground()
{
    auto* nvg = context.nanoVGContext->nvg;
    const auto& v = frameViewport;

    frameClearArea.clear();
    frameClearArea.add (Rectangle<int> (v.getWidth(), v.getHeight()));
    frameClearArea.subtract (frameBackgroundArea);

    // Without antialiasing: whole pixels, exactly what a clear would set.
    nvgFillColor (nvg, nvgRGBA (clearColour.getRed(), clearColour.getGreen(), clearColour.getBlue(), 255));

    for (const auto& c : frameClearArea)
    {
        const float edge[4] = { (float) c.getX(), (float) c.getY(), (float) c.getRight(), (float) c.getY() };
        nvgFillToBaseline (nvg, edge, 2, (float) c.getBottom());
    }
}

void Render3DManager::newOpenGLContextCreated()
{
    contextAlive = true;
    updateRenderers (false, false);
}

void Render3DManager::openGLContextClosing()
{
    updateRenderers (true, false);
    contextAlive = false;
}

void Render3DManager::renderOpenGL()
{
    using namespace juce::gl;

    frameScale = context.getRenderingScale();
    frameViewport = context.getViewport();
    frameValidArea.clear(); // keeps its storage, unlike assigning a copy

    for (const auto& r : context.getValidArea())
        frameValidArea.addWithoutMerging (r);

    collectRenderers (false);
    frameFilledBackground = nullptr;

    if (context.isAttached())
        clearFrame();

    auto* g = context.nanoVGContext.get();

    if (g != nullptr && g->frameDepth == 0)
    {
        g->fill = FillType();
        g->font = Font();

        if (g->nvg != nullptr)
        {
            nvgReset (g->nvg);
            nvgBeginFrame (g->nvg, (float) frameViewport.getWidth(), (float) frameViewport.getHeight(), (float) frameScale);

            if (frameFilledBackground != nullptr)
                fillAroundBackground();
        }
    }

    if (g != nullptr)
        ++g->frameDepth;

    drawRenderers();

    if (g != nullptr && --g->frameDepth == 0 && g->nvg != nullptr)
        nvgEndFrame (g->nvg);
}

} // namespace juce
