#include "engine/DetuneProcessor.h"

// The fuzz targets never open the editor; linking ui/ would only lengthen the build.
juce::AudioProcessorEditor* DetuneProcessor::createEditor()
{
    return nullptr;
}
