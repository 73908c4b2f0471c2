#include "engine/DetuneProcessor.h"

// The engine tests run without the user interface; a generic editor stands in.
juce::AudioProcessorEditor* DetuneProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}
