/*
 * Sets up a bare GLX context for the pixel tests: it opens the X display, picks a pbuffer-capable
 * RGBA8 configuration with depth and stencil, creates a 3.2 core-profile context through the ARB
 * entry point and makes it current on a 16 x 16 pbuffer. Each failure stores a message in error
 * and returns early, which ok() and failure() report. The destructor releases the context and
 * pbuffer but leaves the display open.
 */
#include "GlxHarness.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

namespace
{
// Swallows X errors, so a refused context request leaves the context null instead of ending the
// program through Xlib's default handler.
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

using CreateContextAttribs = GLXContext (*) (Display*, GLXFBConfig, GLXContext, Bool, const int*);
// Attribute keys for the context request, paired with their values in ctxAttribs.
constexpr int contextMajor = 0x2091, contextMinor = 0x2092, contextProfileMask = 0x9126, coreProfileBit = 0x1;
} // namespace

struct GlxHarness::Impl
{
    Display* display = nullptr;
    GLXContext context = nullptr;
    GLXPbuffer pbuffer = 0;
};

GlxHarness::GlxHarness() : impl (new Impl())
{
    impl->display = XOpenDisplay (nullptr);
    if (impl->display == nullptr)
    {
        error = "no X display (is DISPLAY set and Xvfb running?)";
        return;
    }
    const int fbAttribs[] = { GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                              GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8,
                              GLX_DEPTH_SIZE, 16, GLX_STENCIL_SIZE, 8, None };
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig (impl->display, DefaultScreen (impl->display), fbAttribs, &count);
    if (configs == nullptr || count == 0)
    {
        error = "no GLX frame-buffer configuration with RGBA8, depth and stencil";
        return;
    }
    // The first matching configuration is copied before XFree releases the array.
    const GLXFBConfig config = configs[0];
    XFree (configs);

    auto create = reinterpret_cast<CreateContextAttribs> (
        glXGetProcAddressARB (reinterpret_cast<const GLubyte*> ("glXCreateContextAttribsARB")));
    if (create == nullptr)
    {
        error = "glXCreateContextAttribsARB missing";
        return;
    }
    const int ctxAttribs[] = { contextMajor, 3, contextMinor, 2, contextProfileMask, coreProfileBit, None };
    auto* previous = XSetErrorHandler (ignoreXErrors);
    impl->context = create (impl->display, config, nullptr, True, ctxAttribs);
    // The sync delivers any error from the creation while the ignoring handler is still installed.
    // Only then is the previous handler restored.
    XSync (impl->display, False);
    XSetErrorHandler (previous);
    if (impl->context == nullptr)
    {
        error = "no OpenGL 3.2 core context";
        return;
    }
    const int pbAttribs[] = { GLX_PBUFFER_WIDTH, 16, GLX_PBUFFER_HEIGHT, 16, None };
    impl->pbuffer = glXCreatePbuffer (impl->display, config, pbAttribs);
    // makeCurrent is not tried when the pbuffer could not be made.
    if (impl->pbuffer == 0 || ! makeCurrent())
        error = "cannot make the GL context current";
}

GlxHarness::~GlxHarness()
{
    if (impl->display != nullptr)
    {
        // Unbinds first, so neither object is current when it is destroyed.
        glXMakeContextCurrent (impl->display, None, None, nullptr);
        if (impl->pbuffer != 0)
            glXDestroyPbuffer (impl->display, impl->pbuffer);
        if (impl->context != nullptr)
            glXDestroyContext (impl->display, impl->context);
        // The display stays open: closing it unloads the GL driver, which leaves
        // a few of its own allocations unreferenced (leak reports in sanitizer runs).

    }
    delete impl;
}

bool GlxHarness::makeCurrent()
{
    // False when no context was made. Otherwise it binds the pbuffer as both the draw and the read
    // surface.
    return impl->context != nullptr
        && glXMakeContextCurrent (impl->display, impl->pbuffer, impl->pbuffer, impl->context) == True;
}
