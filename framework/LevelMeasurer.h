#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace cmn
{

// Per-channel peak levels in dB, handed to every registered reader.
//
// Threads:
//  - measureBlock: audio thread. It only try-locks the client list; while a reader
//    joins or leaves (message thread) that block is simply not measured.
//  - addClient / removeClient / reset: any thread other than the audio thread
//    (message thread in practice); they take the client-list lock.
//  - A Client record is written under its own spin lock by the audio thread and read
//    and cleared under the same spin lock by the reader.
class LevelMeasurer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LevelMeasurer>;

    static constexpr int maxChannels = 6;
    static constexpr float silentDb = -96.0f;  // level of an all-zero or cleared block
    static constexpr float noValueDb = -100.0f; // "nothing measured since the last read"

    // Reader record, embedded by a reader as a base. No virtual functions.
    struct Client
    {
        Client() noexcept;

        // Takes the peak of one channel and marks it read (-100). Any thread but audio.
        float takePeakDb (int channel) noexcept;
        int getNumChannels() const noexcept;
        // All six peaks back to -100, under the record's lock.
        void resetPeaks() noexcept;

        float peakDb[maxChannels];
        int numChannels = 0;
        mutable juce::SpinLock lock;
    };

    LevelMeasurer() = default;
    ~LevelMeasurer() override = default;

    void measureBlock (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void reset() noexcept;

    void addClient (Client* client);
    void removeClient (Client* client);
    int getNumClients() const;

    // Largest absolute value of the first numSamples samples (0 when numSamples < 1).
    static float findPeak (const float* samples, int numSamples) noexcept;

private:
    juce::Array<Client*> clients;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeasurer)
};

} // namespace cmn
