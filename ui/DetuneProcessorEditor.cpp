#include "engine/DetuneProcessor.h"

// A generic editor until the product's own editor exists.
juce::AudioProcessorEditor* DetuneProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}
