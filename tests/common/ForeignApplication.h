#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testapp
{
// A JUCE application object that is not the product's: while it exists it is
// the running application, and it counts the quit requests that reach it.
// Message thread only.
struct ForeignApplication : juce::JUCEApplication
{
    const juce::String getApplicationName() override { return "Other"; }
    const juce::String getApplicationVersion() override { return "1"; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
    void systemRequestedQuit() override { ++quitRequests; }

    int quitRequests = 0;
};
} // namespace testapp
