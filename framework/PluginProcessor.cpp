/*
 * Host-facing processor shell: it declares the input level, bypass and output level parameters and
 * keeps a linear ramp per parameter. Each block goes through input gain, the derived processing, a
 * bypass crossfade and output gain, then feeds meters and analysers. Parameter changes arrive on
 * any thread in parameterChanged, which only flags the ramp entry. handleAsyncUpdate turns flagged
 * values into targets on the message thread and records them in the active A/B state, and the
 * audio thread picks those targets up at the start of each block or in prepareToPlay.
 */
#include "framework/PluginProcessor.h"

#include "framework/FftAnalyser.h"
#include "framework/LevelLaw.h"
#include "framework/LevelMeasurer.h"
#include "framework/SettingsOptions.h"

#include <cmath>

namespace cmn
{

namespace
{
    // At 48 kHz the bypass crossfade lasts floor (0.075 * 48000) = 3600 samples and each parameter
    // ramp floor (0.05 * 48000) = 2400 samples.
    constexpr double bypassRampSeconds = 0.075;
    constexpr double levelRampSeconds = 0.05;

    // Per-sample gain while the ramp moves, one vector gain otherwise.
    void applyRamp (LinearRamp& ramp,
                    juce::AudioBuffer<float>& buffer) noexcept
    {
        const int numSamples = buffer.getNumSamples();
        const int numChannels = buffer.getNumChannels();

        // A finished ramp, or one of zero length, applies its target as one gain over every
        // channel.
        if (! ramp.isSmoothing())
        {
            buffer.applyGain (ramp.getTargetValue());
            return;
        }

        float* const* channels = buffer.getArrayOfWritePointers();

        // Samples outer, channels inner: the ramp advances once per sample and every channel gets
        // the same gain at that sample.
        for (int i = 0; i < numSamples; ++i)
        {
            const float g = ramp.getNextValue();

            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] *= g;
        }
    }
}

//==============================================================================
juce::PropertiesFile::Options PluginProcessor::makeSettingsFileOptions (const juce::String& nameSuffix,
                                                                     const juce::String& fileSuffix)
{
    return cmn::makeSettingsFileOptions (nameSuffix, fileSuffix);
}

juce::AudioProcessorValueTreeState::ParameterLayout PluginProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Level text goes through the shared level law, so the default 0.7408182 displays as "0 dB".
    const auto levelText = [] (float value, int) { return LevelLaw::toText (value); };
    const auto levelValue = [] (const juce::String& text) { return LevelLaw::fromText (text); };

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { ParamIds::inLevel, 1 }, "Input", LevelLaw::makeRange(), LevelLaw::defaultLevel,
        juce::AudioParameterFloatAttributes().withLabel ("").withStringFromValueFunction (levelText).withValueFromStringFunction (levelValue).withCategory (juce::AudioProcessorParameter::inputGain)));

    layout.add (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { ParamIds::bypass, 1 }, "Bypass", false,
        juce::AudioParameterBoolAttributes()
            .withStringFromValueFunction ([] (bool on, int) { return juce::String (on ? "On" : "Off"); })
            .withValueFromStringFunction ([] (const juce::String& text) { return text == "On" || text == "on"; })));

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { ParamIds::outLevel, 1 }, "Output", LevelLaw::makeRange(), LevelLaw::defaultLevel,
        juce::AudioParameterFloatAttributes().withLabel ("").withStringFromValueFunction (levelText).withValueFromStringFunction (levelValue).withCategory (juce::AudioProcessorParameter::outputGain)));

    // Derived classes append their own parameters after the three shared ones.
    addPluginParameters (layout);
    return layout;
}

//==============================================================================
PluginProcessor::PluginProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Stereo In", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Stereo Out", juce::AudioChannelSet::stereo(), true)),
      params (*this, &undoManager, "params", createParameterLayout()),
      otherState (dummyProcessor, nullptr, "otherState", {}),
      defaultPresetXml (makeSafeName (productName))
{
    // Every parameter gets a ramp entry and this processor as its listener. The
    // map is never changed after this, so the audio thread may walk it freely.
    for (const auto& child : params.state)
    {
        const auto id = child.getProperty ("id").toString();

        if (id.isEmpty())
            continue;

        params.addParameterListener (id, this);

        // Each entry starts at 0 with a zero-length ramp; the real starting value arrives only
        // through the dirty flag set by the parameterChanged call below.
        auto& entry = paramRamps[id];
        entry.dirty = false;
        entry.ramp.reset (0);
        entry.ramp.setCurrentAndTargetValue (0.0f);
        entry.pendingTarget = 0.0f;
        entry.targetPending = false;

        // Calling parameterChanged with the current value marks the entry dirty and schedules an
        // update, so each initial value reaches its ramp without a host change.
        if (auto* raw = params.getRawParameterValue (id))
            PluginProcessor::parameterChanged (id, raw->load());
    }

    // Cached so the audio thread reaches the two level ramps and the bypass value without a lookup
    // per block; each pointer stays null if no parameter has that id.
    if (auto it = paramRamps.find (ParamIds::inLevel); it != paramRamps.end())
        inLevelRamp = &it->second;
    if (auto it = paramRamps.find (ParamIds::outLevel); it != paramRamps.end())
        outLevelRamp = &it->second;
    bypassValue = params.getRawParameterValue (ParamIds::bypass);

    // The default preset and both A/B states start as a snapshot of the initial parameter values.
    storeParamsToXml (defaultPresetXml);
    stateA = defaultPresetXml;
    stateB = defaultPresetXml;

    inputMeasurer = new LevelMeasurer();
    outputMeasurer = new LevelMeasurer();
}

PluginProcessor::~PluginProcessor()
{
    // The asynchronous update and the timer are stopped first, before anything they could touch is
    // torn down.
    cancelPendingUpdate();
    stopTimer();

    deleteActiveEditor();

    inputMeasurer = nullptr;
    outputMeasurer = nullptr;

    releaseAnalysers();

    {
        const juce::ScopedLock sl (listenerLock);
        listeners.clear();
    }

    for (const auto& entry : paramRamps)
        params.removeParameterListener (entry.first, this);
}

void PluginProcessor::deleteActiveEditor()
{
    // getActiveEditor takes the processor's editor lock; the editor is deleted
    // after it is released, since the editor's destructor takes it again.
    if (auto* editor = getActiveEditor())
        delete editor;
}

//==============================================================================
const juce::String PluginProcessor::getName() const           { return productName; }
double PluginProcessor::getTailLengthSeconds() const           { return 0.0; }
bool PluginProcessor::acceptsMidi() const                      { return false; }
bool PluginProcessor::producesMidi() const                     { return false; }
bool PluginProcessor::isMidiEffect() const                     { return false; }
void PluginProcessor::reset()                                  { resetProcessing(); }
bool PluginProcessor::hasEditor() const                        { return true; }
int PluginProcessor::getNumPrograms()                          { return 1; }
int PluginProcessor::getCurrentProgram()                       { return 0; }
void PluginProcessor::setCurrentProgram (int)                  {}
const juce::String PluginProcessor::getProgramName (int)       { return {}; }
void PluginProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorParameter* PluginProcessor::getBypassParameter() const
{
    // Linear search by id; returns null when no parameter carries the bypass id.
    for (auto* p : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            if (withId->paramID == ParamIds::bypass)
                return p;

    return nullptr;
}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();

    // Only mono or stereo, with the input set equal to the output: mono in with stereo out is
    // rejected.
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}

//==============================================================================
void PluginProcessor::timerCallback()                          {}
void PluginProcessor::resetProcessing()                        {}
void PluginProcessor::processAudioBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
juce::String PluginProcessor::getProductName()                 { return productName; }
// 6 is outputFlag | spectrumFlag of FftAnalyser.
int PluginProcessor::getAnalyserFlags()                        { return 6; }
juce::XmlElement& PluginProcessor::getDefaultPresetXml()       { return defaultPresetXml; }

//==============================================================================
void PluginProcessor::addListener (Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (listener);
}

void PluginProcessor::removeListener (Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.removeFirstMatchingValue (listener);
}

void PluginProcessor::notifyListeners()
{
    const juce::ScopedLock sl (listenerLock);

    // Walking backwards under the re-entrant lock lets a listener remove itself in its callback
    // without the loop skipping or repeating an entry.
    for (int i = listeners.size(); --i >= 0;)
        listeners.getUnchecked (i)->processorStateChanged();
}

//==============================================================================
// Parameter updates

void PluginProcessor::parameterChanged (const juce::String& parameterID, float)
{
    // Any thread: this only flags the entry and schedules the message-thread update, so no ramp is
    // touched here; ids without an entry are ignored.
    auto it = paramRamps.find (parameterID);

    if (it == paramRamps.end())
        return;

    it->second.dirty.store (true);
    triggerAsyncUpdate();
}

void PluginProcessor::handleAsyncUpdate()
{
    for (auto& [id, entry] : paramRamps)
    {
        // The flag is cleared before the value is read, so a change arriving during this pass sets
        // it again and triggers another update.
        if (! entry.dirty.exchange (false))
            continue;

        auto* param = params.getParameter (id);

        if (param == nullptr)
            continue;

        const float value = params.getRawParameterValue (id)->load();
        // Level values become linear gains: the default 0.7408182 is 0 dB, gain 1, and 0 gives
        // gain 0.
        const float target = getRampTargetForParam (id, value);

        // The audio thread owns the ramp: hand the target over, it is applied
        // at the start of the next block (or at prepare).
        entry.pendingTarget.store (target, std::memory_order_relaxed);
        // This release store, paired with the acquire exchange in applyPendingRampTargets, makes
        // the audio thread see the new target whenever it sees the flag.
        entry.targetPending.store (true, std::memory_order_release);

        (isStateB ? stateB : stateA).setAttribute (juce::Identifier (id), (double) param->getValue());
    }
}

float PluginProcessor::getRampTargetForParam (const juce::String& parameterID, float value)
{
    if (parameterID == ParamIds::inLevel || parameterID == ParamIds::outLevel)
        return LevelLaw::valueToGain (value);

    return value;
}

float PluginProcessor::getRampTarget (const juce::String& parameterID) const
{
    auto it = paramRamps.find (parameterID);
    // The last published target, which the ramp may not have taken yet; 0 for an unknown id.
    return it != paramRamps.end() ? it->second.pendingTarget.load() : 0.0f;
}

void PluginProcessor::applyPendingRampTargets() noexcept
{
    for (auto& [id, entry] : paramRamps)
    {
        juce::ignoreUnused (id);

        // Each flag is consumed once: a target published twice before a block is applied once,
        // with its latest value.
        if (entry.targetPending.exchange (false, std::memory_order_acquire))
            entry.ramp.setTargetValue (entry.pendingTarget.load (std::memory_order_relaxed));
    }
}

//==============================================================================
// Block frame

void PluginProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate = sampleRate;
    currentBlockSize = maximumExpectedSamplesPerBlock;

    prepareAnalysers (false);

    bypassRamp.setCurrentAndTargetValue (0.0f);
    // The bypass ramp starts at 0 (dry) and reset keeps it there; the first block then sets its
    // target from the bypass parameter.
    bypassRamp.reset ((int) std::floor (bypassRampSeconds * sampleRate));

    // No block runs during prepare: take any published target, then jump to it.
    applyPendingRampTargets();
    // Because reset jumps each ramp to its target, the targets just taken hold from the first
    // sample, with no ramp.
    const int levelSteps = (int) std::floor (levelRampSeconds * sampleRate);

    for (auto& entry : paramRamps)
        entry.second.ramp.reset (levelSteps);

    // Sized for the largest block here, so the audio thread never reallocates.
    const int numChannels = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels(), 1);
    // At least one channel and one sample, even for a zero-size prepare.
    dryBuffer.setSize (numChannels, juce::jmax (1, maximumExpectedSamplesPerBlock), false, true, false);

    prepareProcessing (sampleRate, maximumExpectedSamplesPerBlock);

    prepared = true;
    notifyListeners();
}

void PluginProcessor::releaseResources()
{
    releaseProcessing();

    // Peaks go back to "nothing measured", so readers do not keep showing levels from before the
    // release.
    if (inputMeasurer != nullptr)
        inputMeasurer->reset();
    if (outputMeasurer != nullptr)
        outputMeasurer->reset();

    releaseAnalysers();

    prepared = false;
    notifyListeners();
}

void PluginProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Routes this block through processAudioBypassed; processBlock clears the flag when it ends.
    bypassedCall = true;
    processBlock (buffer, midi);
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    const int numInputs = juce::jmin (getTotalNumInputChannels(), numChannels);
    const int numOutputs = getTotalNumOutputChannels();

    // Outputs without a matching input are cleared before processing; for example, 1 input with 2
    // outputs clears channel 1.
    if (numInputs < numOutputs && ! buffer.hasBeenCleared())
        for (int ch = numInputs; ch < juce::jmin (numOutputs, numChannels); ++ch)
            buffer.clear (ch, 0, numSamples);

    applyPendingRampTargets();

    // Never shrinks the allocation made at prepare.
    if (dryBuffer.getNumChannels() != numChannels || dryBuffer.getNumSamples() != numSamples)
        dryBuffer.setSize (numChannels, numSamples, false, false, true);

    // Input gain comes before the dry copy, so the dry path carries the input level too.
    if (inLevelRamp != nullptr)
        applyRamp (inLevelRamp->ramp, buffer);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (ch < numInputs)
            dryBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);
        else
            dryBuffer.clear (ch, 0, numSamples); // no input: the dry signal is silence
    }

    // Target 1 means processed and 0 means dry, so a bypass value above 0.5 fades to dry.
    if (bypassValue != nullptr)
        bypassRamp.setTargetValue (bypassValue->load() > 0.5f ? 0.0f : 1.0f);

    // The derived processing runs while the bypass ramp is above 0 and the host did not use the
    // bypassed path; otherwise processAudioBypassed runs, which is empty in this class.
    if (bypassRamp.getCurrentValue() > 0.0f && ! bypassedCall)
        processAudio (buffer, midi);
    else
        processAudioBypassed (buffer, midi);

    // During the crossfade each sample mixes output and dry by the ramp value g: g = 0.25 gives
    // 25% processed and 75% dry. Once the ramp ends, no mixing is done.
    if (bypassRamp.isSmoothing())
    {
        float* const* out = buffer.getArrayOfWritePointers();
        const float* const* dry = dryBuffer.getArrayOfReadPointers();

        for (int i = 0; i < numSamples; ++i)
        {
            const float g = bypassRamp.getNextValue();

            for (int ch = 0; ch < numChannels; ++ch)
                out[ch][i] = out[ch][i] * g + dry[ch][i] * (1.0f - g);
        }
    }

    // Output gain follows the crossfade, so it scales dry and processed signal alike.
    if (outLevelRamp != nullptr)
        applyRamp (outLevelRamp->ramp, buffer);

    // Meters and analysers receive the dry signal after input gain, and the final output.
    feedLevelMeasurers (dryBuffer, buffer);
    feedAnalysers (dryBuffer, buffer);

    // Only the block that came through processBlockBypassed takes the bypassed path.
    bypassedCall = false;
}

} // namespace cmn
