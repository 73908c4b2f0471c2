// What the patched JUCE OpenGL context hands its renderer each frame, seen from
// a bare OpenGLRenderer (no renderer manager, no vector context).

#include "tests/gpu/GlTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace gputest;
using namespace juce::gl;

namespace
{
// Records GL state when the context is created and in every frame, under mutex. The callbacks run
// on the render thread, while the test reads the results on the message thread.
struct FrameProbe : public juce::OpenGLRenderer
{
    explicit FrameProbe (juce::OpenGLContext& c) : context (c) {}

    void newOpenGLContextCreated() override
    {
        // JUCE binds its own vertex array (core profile only) before telling us.
        GLint vao = 0;
        glGetIntegerv (GL_VERTEX_ARRAY_BINDING, &vao);
        const std::lock_guard<std::mutex> lock (mutex);
        vaoAtCreation = vao;
    }

    void renderOpenGL() override
    {
        GLint vao = 0, vp[4] {}, profile = 0;
        glGetIntegerv (GL_VERTEX_ARRAY_BINDING, &vao);
        glGetIntegerv (GL_VIEWPORT, vp);
        // Pending errors are drained so that the next glGetError reports only the profile query. A
        // context that rejects that query counts as not core.
        while (glGetError() != GL_NO_ERROR) {}
        glGetIntegerv (GL_CONTEXT_PROFILE_MASK, &profile);
        const bool core = glGetError() != GL_INVALID_ENUM && (profile & GL_CONTEXT_CORE_PROFILE_BIT) != 0;

        const std::lock_guard<std::mutex> lock (mutex);
        vaoInFrame = vao;
        coreProfile = core;
        glViewportArea = { vp[0], vp[1], vp[2], vp[3] };
        // The context's own viewport and valid area are kept alongside the raw GL viewport so the
        // two can be compared.
        viewport = context.getViewport();
        validArea = context.getValidArea();
        ++frames;
    }

    void openGLContextClosing() override {}

    juce::OpenGLContext& context;
    std::mutex mutex;
    GLint vaoAtCreation = -1, vaoInFrame = -1;
    bool coreProfile = false;
    juce::Rectangle<int> glViewportArea, viewport;
    juce::RectangleList<int> validArea;
    int frames = 0;
};

TEST (OpenGLContextFrame, RendererGetsItsOwnVertexArrayInACoreProfileAndTheFrameArea)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (Xvfb)";

    const struct
    {
        const char* name;
        juce::OpenGLContext::OpenGLVersion version;
        bool core;
    } cases[] = { { "3.2 core", juce::OpenGLContext::openGL3_2, true },
                  { "legacy", juce::OpenGLContext::defaultGLVersion, false } };

    for (auto& c : cases)
    {
        juce::Component editor;
        editor.setSize (160, 120);
        juce::OpenGLContext context;
        FrameProbe probe (context);
        context.setOpenGLVersionRequired (c.version);
        context.setRenderer (&probe);
        context.setContinuousRepainting (true);
        context.attachTo (editor);
        editor.addToDesktop (0);
        editor.setVisible (true);

        // More than 3 frames ensures several frames have stored their values, not just the first
        // one.
        ASSERT_TRUE (pumpUntil ([&]
        {
            const std::lock_guard<std::mutex> lock (probe.mutex);
            return probe.frames > 3;
        }, 10000)) << c.name;

        // The context is detached before the probe's values are checked.
        context.detach();
        editor.removeFromDesktop();

        const std::lock_guard<std::mutex> lock (probe.mutex);
        ASSERT_EQ (probe.coreProfile, c.core) << c.name;

        if (c.core)
        {
            // In a core profile the renderer is expected to see a nonzero vertex array in each
            // frame that differs from the one bound at creation.
            EXPECT_NE (probe.vaoAtCreation, 0) << c.name;
            EXPECT_NE (probe.vaoInFrame, 0) << c.name;
            EXPECT_NE (probe.vaoInFrame, probe.vaoAtCreation) << c.name;
        }
        else
        {
            EXPECT_EQ (probe.vaoAtCreation, 0) << c.name;
            EXPECT_EQ (probe.vaoInFrame, 0) << c.name;
        }

        // All three areas should be the full 160 by 120 editor, starting at the origin.
        EXPECT_EQ (probe.viewport, juce::Rectangle<int> (0, 0, 160, 120)) << c.name;
        EXPECT_EQ (probe.glViewportArea, juce::Rectangle<int> (0, 0, 160, 120)) << c.name;
        EXPECT_EQ (probe.validArea.getBounds(), juce::Rectangle<int> (0, 0, 160, 120)) << c.name;
    }
}
} // namespace
