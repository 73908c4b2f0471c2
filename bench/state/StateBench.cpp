// Prints how long the product's processor takes to load state blocks of about
// 1 MB, and how long the XML reader alone takes on their text. Each figure is
// the best of several runs; on a shared machine absolute figures move with the load.
//
//   state_bench

#include "engine/DetuneProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace
{
    constexpr int runs = 7;

    double bestMs (const std::function<void()>& fn)
    {
        double best = 1e30;

        for (int i = 0; i < runs; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            fn();
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            best = std::min (best, took.count());
        }

        return best;
    }

    // The processor's own block with an A state grown to about `bytes` by
    // snapshots of the parameters (what a long-used A slot could carry).
    juce::MemoryBlock grownBlock (DetuneProcessor& p, size_t bytes)
    {
        for (int i = 0; ; ++i)
        {
            auto* snapshot = p.stateA.createNewChildElement ("snapshot");
            p.storeParamsToXml (*snapshot);
            snapshot->setAttribute ("note", "take " + juce::String (i) + " &amp; <more> \"quoted\" text");

            if (i % 256 == 255)
            {
                juce::MemoryBlock block;
                p.getStateInformation (block);

                if (block.getSize() >= bytes)
                    return block;
            }
        }
    }

    // A block of the same size whose A state holds one long text of entities.
    juce::MemoryBlock entityBlock (size_t bytes)
    {
        std::string xml = "<state><params/><otherState/><A>";
        while (xml.size() < bytes)
            xml += "a&amp;b&lt;c&#x20AC;d&#233; ";
        xml += "</A><B/></state>";

        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.write ("VC2!", 4);
        out.writeInt ((int) xml.size());
        out.write (xml.data(), xml.size());
        out.writeByte (0);
        out.flush();
        return block;
    }

    void report (const char* name, const juce::MemoryBlock& block)
    {
        DetuneProcessor target;
        const auto text = juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);

        const auto load = bestMs ([&] { target.setStateInformation (block.getData(), (int) block.getSize()); });
        const auto parse = bestMs ([&] { (void) juce::parseXML (text); });

        std::printf ("%-32s %8.2f MB   setStateInformation %7.2f ms   XML reader alone %7.2f ms\n",
                     name, (double) block.getSize() / (1024.0 * 1024.0), load, parse);
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI runtime;

    DetuneProcessor source;
    report ("A state of parameter snapshots", grownBlock (source, 1024 * 1024));
    report ("A state of text with entities", entityBlock (1024 * 1024));
    return 0;
}
