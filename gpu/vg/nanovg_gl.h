#pragma once

// OpenGL 3.2 core back end of our vector renderer (gpu/vg/nanovg.h).
//
// Threads: create, use and delete on the thread whose GL context is current,
// with JUCE's GL functions loaded (juce::gl::loadFunctions(), done by JUCE when
// its OpenGLContext is current).

#include "gpu/vg/nanovg.h"

enum NVGcreateFlags
{
    NVG_ANTIALIAS = 1 << 0,       // one-pixel antialiased fringe on fills and strokes
    NVG_STENCIL_STROKES = 1 << 1, // strokes through the stencil (always done; accepted for compatibility)
    NVG_DEBUG = 1 << 2,           // check glGetError after each GL step (slow)
    // Opaque strokes in two passes, as on drivers whose shaders cannot set the
    // stencil reference (GL_ARB_shader_stencil_export); otherwise one pass.
    NVG_NO_STENCIL_EXPORT = 1 << 3,
    // Every scissor tested per pixel, also where the hardware scissor cuts the same
    // pixels (for comparing the two).
    NVG_PIXEL_SCISSOR = 1 << 4
};

// How the back end drew since the context was made: draws under a scissor and
// how many of those tested it per pixel (rotated, or off the device pixel grid:
// slower, and blended); strokes drawn in one pass and in two (antialiased ones
// that are translucent, under a per-pixel scissor, or without stencil export).
struct NVGglStats
{
    unsigned long scissoredDraws, pixelScissorDraws, onePassStrokes, twoPassStrokes;
};

// Returns null when the shaders cannot be built (no GL 3.2 core context current).
NVGcontext* nvgCreateGL3 (int flags);
// Zeros for a null context. Same thread as drawing.
NVGglStats nvgGL3Stats (NVGcontext* ctx);
// Frees the context's programs, buffers, textures and fonts. Needs the GL
// context current. Null is ignored.
void nvgDeleteGL3 (NVGcontext* ctx);
