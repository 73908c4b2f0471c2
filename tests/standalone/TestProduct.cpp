#include <juce_audio_processors/juce_audio_processors.h>

// The product hook of the processor base: these tests add no parameters.
void addPluginParameters (juce::AudioProcessorValueTreeState::ParameterLayout&) {}
