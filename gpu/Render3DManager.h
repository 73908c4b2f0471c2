#pragma once

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <memory>
#include <vector>

// The editor's OpenGL context and the components that draw into it with OpenGL.
//
// Threads:
//  - Message thread: construction, destruction, register3DRenderer,
//    unregister3DRenderer and the component-listener callbacks.
//  - OpenGL render thread ("OpenGL Renderer"): newOpenGLContextCreated,
//    renderOpenGL and the jobs queued by unregister3DRenderer and
//    componentBeingDeleted. JUCE 7.0.5 shuts the GL side down on the message
//    thread with the GL context current, so openGLContextClosing (and the
//    release3D calls it makes) runs there.
//  - updateRenderers runs only where the GL context is current.
// The first manager made sets the process's heap to keep freed memory for reuse
// (glibc): Mesa's software rasteriser frees and takes megabytes every frame.
// Lock order: the entries lock, then stateLock; no other nesting. release3D runs
// with both held, initialise3D and render3D with neither. Frames never touch the
// registered components: their placement is copied into the entries on the
// message thread whenever they or their parents move.

namespace juce
{
class Render3DManager;

// A component that draws with OpenGL in the editor's context. The manager calls
// the three operations with the GL context current (see Render3DManager).
// render3D gets the component's local bounds as the message thread last saw
// them (never read the component itself on the render thread) and draws through
// manager->context.nanoVGContext (null when no vector
// context could be made; its `nvg` handle may be null too), already clipped to
// the component and transformed so that (0, 0) is its top-left corner and one
// unit is one of its own pixels. An implementation must unregister from its
// manager in its own destructor: that runs release3D and waits for it.
class Renderer3D
{
public:
    virtual ~Renderer3D() = default;

    virtual void initialise3D() = 0;
    virtual void render3D (Rectangle<int> area) = 0;
    virtual void release3D() = 0;
    // Asked on the render thread once per frame, before the frame's render3D calls:
    // the opaque colour that render3D first fills its whole area with, or a
    // transparent one. The manager may make that colour the frame's clear; render3D
    // then skips its own fill when manager->hasFilledBackgroundOf (this).
    virtual Colour backgroundColour3D() { return {}; }

    // Set by the implementing component's constructor from the editor's manager.
    Render3DManager* manager = nullptr;
};

class Render3DManager : public ComponentListener,
                        public OpenGLRenderer
{
public:
    struct Entry
    {
        Renderer3D* renderer = nullptr;
        Component* component = nullptr; // null just before the entry goes
        int active = 0;                 // 1 while the renderer's GL resources exist
        int visible = 0;                // 1 while the component should be drawn

        // The component's bounds in the target's space and its own transform, kept
        // up to date by the message thread so that frames never read the component.
        Rectangle<float> area;
        AffineTransform transform;
        Rectangle<int> localBounds; // handed to render3D
    };

    explicit Render3DManager (Component& targetComponent);
    ~Render3DManager() override;

    // Ignores null, non-renderers and components already registered. The
    // renderer is initialised by the next frame that finds it visible.
    void register3DRenderer (Component* c);

    // Releases the renderer's GL resources on the render thread, waits for that,
    // then 20 ms more, and forgets the component. Message thread only.
    void unregister3DRenderer (Component* c);

    // Message thread. The pointer is valid until the next register/unregister.
    Entry* findEntry (Component& c);

    // Per-frame and per-event bookkeeping; GL context current.
    void updateRenderers (bool closing, bool render);

    // Render thread, inside render3D: true when this frame's clear already filled
    // the renderer's area with its backgroundColour3D.
    bool hasFilledBackgroundOf (const Renderer3D* r) const { return r != nullptr && r == frameFilledBackground; }

    OpenGLContext context;
    std::atomic<bool> contextAlive { false };

    // Copies taken at the start of each frame: render thread only.
    double frameScale = 1.0;
    Rectangle<int> frameViewport;
    RectangleList<int> frameValidArea;
    Component* target = nullptr;
    CriticalSection stateLock;
    Array<Entry, CriticalSection> entries;
    Colour clearColour { Colours::darkgrey };

    // ComponentListener
    void componentVisibilityChanged (Component& c) override;
    void componentParentHierarchyChanged (Component& c) override;
    void componentBeingDeleted (Component& c) override;

    // OpenGLRenderer
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

private:
    struct GeometryWatcher;

    bool liesInsideTarget (const Component& c) const;
    void setVisibleFlag (Component& c, int visible);
    void updateGeometry (Component& c);
    void stopWatching (Component& c);
    void removeEntry (Component& c);

    std::vector<std::unique_ptr<GeometryWatcher>> geometryWatchers; // message thread only

    // updateRenderers' working lists, reused by every call (never nested, always
    // where the GL context is current).
    struct Drawn
    {
        Renderer3D* renderer;
        Rectangle<float> area;
        AffineTransform transform;
        Rectangle<int> localBounds;
    };

    Array<Drawn> frameRenderList;
    Array<Renderer3D*> frameInitialiseList;
    RectangleList<int> frameClearArea;
    Renderer3D* frameFilledBackground = nullptr; // render thread
    Rectangle<int> frameBackgroundArea;           // its pixels, when set
    static Rectangle<int> innerPixels (Rectangle<float> area, float scale);

    // updateRenderers in two steps: the frame's clear goes between them.
    void collectRenderers (bool closing);
    void drawRenderers();
    // A whole-window clear costs llvmpipe next to nothing, a fill of the same pixels
    // does not: the largest renderer area with an opaque background (one that no
    // earlier renderer draws into) gets it from the clear, the rest of the window
    // the clear colour from fillAroundBackground.
    void clearFrame();
    void fillAroundBackground();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Render3DManager)
};

} // namespace juce
