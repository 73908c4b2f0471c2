/*
 * Builds the product's seven parameters, owns the detune chain, and passes each parameter change
 * to it once the base has handled it. The constructor replays default values before the chain
 * exists, so only the base sees them. prepareProcessing prepares the chain, reports its latency to
 * the host, then replays every current parameter value so the new chain starts in step with the
 * parameters. processAudio hands each block to the chain.
 */
#include "engine/DetuneProcessor.h"

using namespace DetuneParams;

// The product's parameters, appended after the base's own three.
void addPluginParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    // The order matches productIds. The empty suffix makes each id the tag's id alone, and every
    // parameter is automatable.
    layout.add (cmn::FloatParamBase<SemitonesParam>::get ({}, true));
    layout.add (cmn::FloatParamBase<CentsParam>::get ({}, true));
    layout.add (cmn::FloatParamBase<BassParam>::get ({}, true));
    layout.add (cmn::FloatParamBase<MidParam>::get ({}, true));
    layout.add (cmn::FloatParamBase<TrebleParam>::get ({}, true));
    layout.add (cmn::FloatParamBase<PanParam>::get ({}, true));
    layout.add (cmn::FloatParamBase<MixParam>::get ({}, true));
}

juce::AudioProcessor* createPluginFilter()
{
    return new DetuneProcessor();
}

//==============================================================================
DetuneProcessor::DetuneProcessor()
{
    // No chain yet, so only the base's part of each call runs.
    for (const auto& id : productIds)
        parameterChanged (id, id == mix ? 100.0f : 0.0f);

    // Created after the loop above, so those calls stop at the null check in parameterChanged.
    detuner = std::make_unique<Detuner<float>>();
}

DetuneProcessor::~DetuneProcessor()
{
    // An editor nobody released goes while this part of the object still exists.
    deleteActiveEditor();
    detuner.reset();
}

void DetuneProcessor::handleAsyncUpdate()
{
    cmn::PluginProcessor::handleAsyncUpdate();
}

int DetuneProcessor::getLogoResourceId()                      { return 6; }
juce::String DetuneProcessor::getPresetFileExtension()        { return ".sp_preset"; }
void DetuneProcessor::installFactoryPresets (const juce::File&) {}
int DetuneProcessor::getAnalyserFlags()                       { return 7; }

void DetuneProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    cmn::PluginProcessor::parameterChanged (parameterID, newValue);

    // Changes that arrive while the chain is absent are not lost to it: prepareProcessing replays
    // the parameters' current values.
    if (detuner == nullptr)
        return;

    // Maps the value through the tag's range and clamps it to 0..1. For example, bass 50 on
    // -100..100 gives 0.75. Without a tone stage the value is dropped until the next prepare
    // replays it.
    const auto setTone = [this, newValue] (std::atomic<float> Detuner<float>::ToneStage::*control,
                                           const juce::NormalisableRange<float>& range)
    {
        // Normalised 0..1, as the tone stage reads it.
        const auto n = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (newValue));

        if (auto* stage = detuner->getToneStage())
            (stage->*control).exchange (n);
    };

    // Semitones, cents and mix are rounded to integers. The detuner clamps them and ignores an
    // unchanged value.
    if (parameterID == semitones)
        detuner->setSemitones (juce::roundToInt (newValue));
    else if (parameterID == cents)
        detuner->setCents (juce::roundToInt (newValue));
    else if (parameterID == bass)
        setTone (&Detuner<float>::ToneStage::bassControl, cmn::FloatParamBase<BassParam>::range());
    else if (parameterID == mid)
        setTone (&Detuner<float>::ToneStage::midControl, cmn::FloatParamBase<MidParam>::range());
    else if (parameterID == treble)
        setTone (&Detuner<float>::ToneStage::trebleControl, cmn::FloatParamBase<TrebleParam>::range());
    else if (parameterID == pan)
        setTone (&Detuner<float>::ToneStage::panControl, cmn::FloatParamBase<PanParam>::range());
    else if (parameterID == mix)
        detuner->setMix (juce::roundToInt (newValue));
}

void DetuneProcessor::prepareProcessing (double sampleRate, int maximumBlockSize)
{
    // Mono in with stereo out gives 1, so the chain never touches a channel that lacks input.
    const auto channels = juce::jmin (getMainBusNumInputChannels(), getMainBusNumOutputChannels());

    if (detuner != nullptr)
        detuner->prepareToPlay (channels, sampleRate, maximumBlockSize);

    // The host compensates by the shifter's delay, and the dry path is delayed by the same amount.
    setLatencySamples (detuner != nullptr ? detuner->getLatencySamples() : 0);

    // A new chain starts with the current values.
    for (const auto& id : productIds)
        if (auto* parameter = params.getParameter (id))
            parameterChanged (id, parameter->convertFrom0to1 (parameter->getValue()));
}

void DetuneProcessor::releaseProcessing()
{
}

void DetuneProcessor::processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Longer buffers are split into chunks of the prepared maximum block size.
    if (detuner != nullptr)
        detuner->process (buffer);
}
