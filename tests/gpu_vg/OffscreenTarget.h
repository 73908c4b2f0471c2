#pragma once

#include <juce_opengl/juce_opengl.h>

// An RGBA8 colour buffer with an 8-bit stencil (and depth) as the current draw
// target, the shape the vector renderer needs. Needs a current GL context with
// the functions loaded; deletes its objects while that context is still current.
struct OffscreenTarget
{
    OffscreenTarget (int width, int height)
    {
        using namespace juce::gl;
        glGenFramebuffers (1, &fbo);
        glGenRenderbuffers (2, rb);
        glBindFramebuffer (GL_FRAMEBUFFER, fbo);
        glBindRenderbuffer (GL_RENDERBUFFER, rb[0]);
        glRenderbufferStorage (GL_RENDERBUFFER, GL_RGBA8, width, height);
        glFramebufferRenderbuffer (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
        glBindRenderbuffer (GL_RENDERBUFFER, rb[1]);
        glRenderbufferStorage (GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glFramebufferRenderbuffer (GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
        glViewport (0, 0, width, height);
    }

    ~OffscreenTarget()
    {
        using namespace juce::gl;
        glDeleteFramebuffers (1, &fbo);
        glDeleteRenderbuffers (2, rb);
    }

    bool complete() const
    {
        using namespace juce::gl;
        return glCheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    OffscreenTarget (const OffscreenTarget&) = delete;
    OffscreenTarget& operator= (const OffscreenTarget&) = delete;

    GLuint fbo = 0, rb[2] {};
};
