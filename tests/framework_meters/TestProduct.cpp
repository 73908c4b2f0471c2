/*
 * Gives the test processor its only parameter, "mix", ranging 0 to 100 with default 100.
 */
#include "TestProduct.h"

void addPluginParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "mix", 1 }, "Mix",
                                                             juce::NormalisableRange<float> (0.0f, 100.0f), 100.0f));
}
