// libFuzzer target: arbitrary bytes as a state block for the product's
// processor. A crash, a sanitizer report, a hang, or a saved state that does
// not load back to the same bytes is a finding.

#include "fuzz/StateBlockCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
    // Both live until the process ends: libFuzzer never returns to tear them down.
    juce::ScopedJuceInitialiser_GUI* runtime = nullptr;
    statecheck::StateBlockRoundTrip* check = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The processors post their parameter updates to the message queue; they
    // are never delivered here, and each updater posts at most one.
    runtime = new juce::ScopedJuceInitialiser_GUI();
    check = new statecheck::StateBlockRoundTrip();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::String report;

    if (! check->roundTrips (data, size, report))
    {
        std::fprintf (stderr, "state does not round-trip\n%s\n", report.toRawUTF8());
        std::abort();
    }

    return 0;
}
