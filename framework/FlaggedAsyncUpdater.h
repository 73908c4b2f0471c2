#pragma once

#include <juce_events/juce_events.h>

// Common base for classes that collect changes from any thread and handle them
// together on the message thread. Each derived class keeps its own dirty flags:
// set a flag (any thread), call triggerAsyncUpdate(); handleAsyncUpdate() runs
// later on the message thread, handles and clears what is flagged. Several
// triggers before the update runs give one call. Destruction cancels a pending
// update.
class FlaggedAsyncUpdater : public juce::AsyncUpdater
{
public:
    FlaggedAsyncUpdater() = default;
    ~FlaggedAsyncUpdater() override = default;

    void handleAsyncUpdate() override = 0;

    JUCE_DECLARE_NON_COPYABLE (FlaggedAsyncUpdater)
};

namespace cmn
{
    using ::FlaggedAsyncUpdater;
}
