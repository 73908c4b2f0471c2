#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The JUCE runtime is alive for the whole test run, as in the application:
// message manager on this thread, so tests can post and pump messages.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    return RUN_ALL_TESTS();
}
