// libFuzzer target: arbitrary bytes as a preset file, parsed as the preset
// manager parses a stored or dropped file and applied to the product's
// processor. A crash, a sanitizer report, a hang, or a preset that cannot be
// read back once written is a finding.

#include "engine/DetuneProcessor.h"
#include "ui/presets/PresetFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
    // Both live until the process ends: libFuzzer never returns to tear them down.
    juce::ScopedJuceInitialiser_GUI* runtime = nullptr;
    DetuneProcessor* processor = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    runtime = new juce::ScopedJuceInitialiser_GUI();
    processor = new DetuneProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto xml = cmn::PresetFile::parse (data, size);

    if (xml == nullptr)
        return 0;

    processor->restoreParamsFromXml (*xml);
    (void) processor->hasSameParamsAsXml (*xml);

    juce::MemoryOutputStream text;
    xml->writeTo (text, juce::XmlElement::TextFormat());

    if (cmn::PresetFile::parse (text.getData(), text.getDataSize()) == nullptr)
    {
        std::fprintf (stderr, "a preset read from the file cannot be read back once written:\n%s\n",
                      text.toString().toRawUTF8());
        std::abort();
    }

    return 0;
}
