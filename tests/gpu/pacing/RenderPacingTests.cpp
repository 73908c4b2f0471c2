#include "tests/gpu/GlTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace gputest;

namespace
{
// Continuous repainting runs the render thread flat out (thousands of passes in
// 2 s under Xvfb) unless it is held to 60 passes a second.
TEST (RenderPacing, ContinuousRepaintingIsHeldToSixtyPassesPerSecond)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (Xvfb)";
    GlWindow window;
    ASSERT_TRUE (window.waitUntilAlive()) << "no OpenGL context came alive";

    TestRenderer renderer (*window.manager, "A");
    renderer.setBounds (window.editor.getLocalBounds());
    window.editor.addAndMakeVisible (renderer);
    window.manager->register3DRenderer (&renderer);
    ASSERT_TRUE (pumpUntil ([&] { return renderer.counters->renders.load() > 0; }));

    const int before = window.manager->frames.load();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2000);
    const int frames = window.manager->frames.load() - before;

    EXPECT_GE (frames, 90);
    EXPECT_LE (frames, 125);
}
} // namespace
