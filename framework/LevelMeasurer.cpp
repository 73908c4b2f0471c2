/*
 * Per-channel peak metering: the audio thread finds each channel's block peak in dB and raises
 * every registered reader's stored peak to it, while readers take and reset those peaks one
 * channel at a time. A critical section guards the client list and is only try-locked on the audio
 * thread; each reader record has its own spin lock, shared by the audio-thread writer and that
 * reader.
 */
#include "framework/LevelMeasurer.h"

#include <cmath>

namespace cmn
{

LevelMeasurer::Client::Client() noexcept
{
    // -100 lies below the -96 of a silent block, so a reader can tell "nothing measured since the
    // last take" from silence.
    for (auto& p : peakDb)
        p = noValueDb;
}

float LevelMeasurer::Client::takePeakDb (int channel) noexcept
{
    if (channel < 0 || channel >= maxChannels)
        return noValueDb;

    const juce::SpinLock::ScopedLockType sl (lock);
    const float v = peakDb[channel];
    peakDb[channel] = noValueDb;
    return v;
}

int LevelMeasurer::Client::getNumChannels() const noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return numChannels;
}

void LevelMeasurer::Client::resetPeaks() noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    for (auto& p : peakDb)
        p = noValueDb;
}

//==============================================================================
float LevelMeasurer::findPeak (const float* samples, int numSamples) noexcept
{
    if (numSamples < 1)
        return 0.0f;

    // For a minimum of -0.8 and a maximum of 0.5 the result is 0.8, the larger magnitude of the
    // two ends.
    const auto range = juce::FloatVectorOperations::findMinAndMax (samples, numSamples);
    return std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
}

void LevelMeasurer::measureBlock (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    // Never wait on the audio thread: while a reader joins or leaves, skip this block.
    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked() || clients.isEmpty())
        return;

    const int n = std::min (buffer.getNumChannels(), maxChannels);
    const int len = std::min (numSamples, buffer.getNumSamples());
    const bool cleared = buffer.hasBeenCleared();

    // A cleared buffer or an all-zero channel reports -96 dB; a peak of 0.5 gives 20 * log10
    // (0.5), about -6.0 dB.
    for (int c = n - 1; c >= 0; --c)
    {
        float level = silentDb;
        if (! cleared)
        {
            const float peak = findPeak (buffer.getReadPointer (c), len);
            if (peak > 0.0f)
                level = 20.0f * std::log10 (peak);
        }

        for (auto* client : clients)
        {
            const juce::SpinLock::ScopedLockType cl (client->lock);
            // Keeps the largest level since the reader's last take, so several blocks between
            // reads give their maximum; >= lets -96 replace the -100 mark.
            if (level >= client->peakDb[c])
                client->peakDb[c] = level;
        }
    }

    for (auto* client : clients)
    {
        const juce::SpinLock::ScopedLockType cl (client->lock);
        // Channels past maxChannels are never measured, so readers see at most 6 channels.
        client->numChannels = n;
    }
}

void LevelMeasurer::reset() noexcept
{
    const juce::ScopedLock sl (lock);
    for (auto* client : clients)
        client->resetPeaks();
}

void LevelMeasurer::addClient (Client* client)
{
    if (client == nullptr)
        return;
    const juce::ScopedLock sl (lock);
    clients.add (client);
}

void LevelMeasurer::removeClient (Client* client)
{
    const juce::ScopedLock sl (lock);
    clients.removeFirstMatchingValue (client);
}

int LevelMeasurer::getNumClients() const
{
    const juce::ScopedLock sl (lock);
    return clients.size();
}

} // namespace cmn
