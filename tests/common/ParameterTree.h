#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

// The value-tree state copies parameter changes into its tree, where the undo manager
// records them, on its own timer: 20 to 500 ms later, and later still on a loaded
// machine. True once the tree holds the parameter's current value. Message thread.
inline bool treeHoldsParameter (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    const auto* p = state.getParameter (id);
    const auto v = state.state.getChildWithProperty ("id", id).getProperty ("value");
    return p != nullptr && ! v.isVoid() && std::abs ((float) v - p->convertFrom0to1 (p->getValue())) < 1.0e-6f;
}
