#pragma once

// Loads a state block into the product's processor and checks that the state
// it then saves loads back to the same bytes. Shared by the state-block fuzz
// target and the reproducer tests of the normal build.
//
// Threads: the thread that created it, with no other thread using its
// processors (the message thread in the tests, the fuzzer's own thread).

#include "engine/DetuneProcessor.h"

#include <climits>
#include <memory>

namespace statecheck
{

// The XML text of a state block (the bytes between the header and the final zero).
inline juce::String xmlTextOf (const juce::MemoryBlock& block)
{
    if (block.getSize() < 9)
        return {};

    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

class StateBlockRoundTrip
{
public:
    StateBlockRoundTrip()
    {
        first.processor->getStateInformation (constructed);
    }

    // Loads the bytes into a processor in its constructed state, saves, loads
    // that into a second one and saves again: the two saved blocks must be
    // equal. A block the processor ignores leaves it unchanged, which is
    // trivially equal. On failure `report` holds both texts.
    bool roundTrips (const void* data, size_t size, juce::String& report)
    {
        if (! first.load (constructed, data, size))
            return true;

        const auto saved = first.save();
        second.load (constructed, saved.getData(), saved.getSize());
        const auto again = second.save();

        if (saved == again)
            return true;

        report = "saved:\n" + xmlTextOf (saved) + "\nloaded back and saved:\n" + xmlTextOf (again);
        return false;
    }

private:
    struct Slot
    {
        // Back to the constructed state first (loading the block a fresh
        // processor saves covers all a state block carries), but only when
        // the last block changed it: an ignored block changes nothing.
        bool load (const juce::MemoryBlock& constructedState, const void* data, size_t size)
        {
            if (changed)
                processor->restoreStateBlock (constructedState.getData(), (int) constructedState.getSize());

            changed = processor->restoreStateBlock (data, (int) juce::jmin (size, (size_t) INT_MAX));
            return changed;
        }

        juce::MemoryBlock save()
        {
            juce::MemoryBlock result;
            processor->getStateInformation (result);
            return result;
        }

        std::unique_ptr<DetuneProcessor> processor = std::make_unique<DetuneProcessor>();
        bool changed = false;
    };

    Slot first, second;
    juce::MemoryBlock constructed;
};

} // namespace statecheck
