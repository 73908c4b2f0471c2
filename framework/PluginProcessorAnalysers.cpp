#include "framework/PluginProcessor.h"

#include <mutex>

#include "framework/FftAnalyser.h"
#include "framework/LevelMeasurer.h"

namespace cmn
{

namespace
{
// Serialises the rebuilding of analysers (prepare, editor opening, release), so that the
// thread doing it may read the analyser pointers without analyserLock: it is then their
// only writer. Never taken by the audio thread.
std::mutex& analyserBuildMutex()
{
    static std::mutex m;
    return m;
}
} // namespace

// Analysers are built, prepared and stopped outside analyserLock (starting or stopping a
// thread can take long); under the lock only the pointers move. The audio thread only
// try-locks it, and the spectrum display sees either the old or the new analyser.
void PluginProcessor::prepareAnalysers (bool keepExisting)
{
    const std::lock_guard<std::mutex> building (analyserBuildMutex());

    const int flags = getAnalyserFlags();
    const double rate = currentSampleRate;
    const int blockSize = currentBlockSize;

    using Analyser = FftAnalyser<float>;
    std::unique_ptr<Analyser> newInput, newOutput;

    if (flags != 0)
    {
        if ((flags & Analyser::inputFlag) != 0 && ! (keepExisting && inputAnalyser != nullptr))
            newInput = std::make_unique<Analyser> (flags, rate);
        if ((flags & Analyser::outputFlag) != 0 && ! (keepExisting && outputAnalyser != nullptr))
            newOutput = std::make_unique<Analyser> (flags, rate);
    }

    if (newInput != nullptr)
        newInput->prepare (rate, blockSize);
    if (newOutput != nullptr)
        newOutput->prepare (rate, blockSize);

    // An analyser that is kept is taken out while it is prepared again: its FIFO is
    // reset, which must not meet a push.
    std::unique_ptr<Analyser> keptInput, keptOutput;
    {
        const juce::ScopedLock rl (analyserReadLock);
        const juce::ScopedLock sl (analyserLock);
        if (newInput != nullptr)
            std::swap (inputAnalyser, newInput);
        else
            keptInput = std::move (inputAnalyser);

        if (newOutput != nullptr)
            std::swap (outputAnalyser, newOutput);
        else
            keptOutput = std::move (outputAnalyser);
    }

    // Replaced analysers stop here, outside the lock.
    newInput.reset();
    newOutput.reset();

    if (keptInput == nullptr && keptOutput == nullptr)
        return;

    if (keptInput != nullptr)
        keptInput->prepare (rate, blockSize);
    if (keptOutput != nullptr)
        keptOutput->prepare (rate, blockSize);

    const juce::ScopedLock rl (analyserReadLock);
    const juce::ScopedLock sl (analyserLock);
    if (keptInput != nullptr)
        inputAnalyser = std::move (keptInput);
    if (keptOutput != nullptr)
        outputAnalyser = std::move (keptOutput);
}

void PluginProcessor::releaseAnalysers()
{
    const std::lock_guard<std::mutex> building (analyserBuildMutex());

    std::unique_ptr<FftAnalyser<float>> oldInput, oldOutput;
    {
        const juce::ScopedLock rl (analyserReadLock);
        const juce::ScopedLock sl (analyserLock);
        oldInput = std::move (inputAnalyser);
        oldOutput = std::move (outputAnalyser);
    }

    // Each destructor stops its thread (up to 1000 ms), outside the lock.
    oldInput.reset();
    oldOutput.reset();
}

void PluginProcessor::feedLevelMeasurers (const juce::AudioBuffer<float>& dry,
                                          const juce::AudioBuffer<float>& out) noexcept
{
    if (inputMeasurer != nullptr)
        inputMeasurer->measureBlock (dry, dry.getNumSamples());
    if (outputMeasurer != nullptr)
        outputMeasurer->measureBlock (out, out.getNumSamples());
}

void PluginProcessor::feedAnalysers (const juce::AudioBuffer<float>& dry,
                                     const juce::AudioBuffer<float>& out) noexcept
{
    // While the analysers are swapped or read by the display, this block is not fed.
    const juce::ScopedTryLock sl (analyserLock);
    if (! sl.isLocked())
    {
        droppedAnalyserBlocks.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    if (inputAnalyser != nullptr)
        inputAnalyser->pushSamples (dry, dry.getNumChannels());
    if (outputAnalyser != nullptr)
        outputAnalyser->pushSamples (out, out.getNumChannels());
}

} // namespace cmn
