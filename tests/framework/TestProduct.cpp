/*
 * Implements the test product: its two extra parameters, its editor, a process hook that fills
 * every channel with one constant in constant mode, and helpers that set and read parameters and
 * pump the message loop.
 */
#include "TestProduct.h"

// Adds semitones (-12 to 12 in steps of 1, default 0) and mix (0 to 100, default 100).
void addPluginParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "semitones", 1 }, "Semitones",
                                                             juce::NormalisableRange<float> (-12.0f, 12.0f, 1.0f), 0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "mix", 1 }, "Mix",
                                                             juce::NormalisableRange<float> (0.0f, 100.0f, 1.0f), 100.0f));
}

TestProcessor::TestProcessor() = default;

TestProcessor::~TestProcessor()
{
    // An editor nobody released goes while this product part still exists.
    deleteActiveEditor();
}

juce::AudioProcessorEditor* TestProcessor::createEditor()
{
    return new TestEditor (*this);
}

void TestProcessor::processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    ++processCalls;

    if (mode == Mode::constant)
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), constantValue, buffer.getNumSamples());
}

void TestProcessor::setParam (const juce::String& id, float value)
{
    auto* p = params.getParameter (id);
    // The plain value is normalised first, which clamps it to the parameter's range.
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

float TestProcessor::getParam (const juce::String& id)
{
    return params.getRawParameterValue (id)->load();
}

float TestProcessor::getNormalised (const juce::String& id)
{
    return params.getParameter (id)->getValue();
}

TestEditor::~TestEditor()
{
    ++destroyed;
    // The cast succeeds only while TestProcessor's destructor has not yet finished, because during
    // base-class destruction the object's dynamic type is no longer TestProcessor.
    productAliveAtDestruction = dynamic_cast<TestProcessor*> (getAudioProcessor()) != nullptr;
}

void pumpMessages (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}
