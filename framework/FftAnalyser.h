#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <functional>
#include <vector>

#include "framework/RealFft.h"

namespace cmn
{

// Running mean of the last five magnitude frames, divided by the frame length.
// slots channel 0 is the running sum, channels 1..5 the latest scaled frames.
// The sum is kept in float, so it can drift a hair below zero between the rebuilds
// done once per round of slots: read it through read() / copyTo(), which clamp at 0.
struct MovingAverage
{
    static constexpr int numSlots = 6;

    void setSize (int frameLength);
    void clear() noexcept;
    void add (const float* frame, int length) noexcept;

    float read (int bin) const noexcept;                  // clamped at 0
    void copyTo (float* dest, int numValues) const noexcept; // clamped at 0
    float rawSum (int bin) const noexcept { return slots.getSample (0, bin); }

    juce::AudioBuffer<float> slots;
    int index = 1;
};

// Smoothed magnitude spectrum of one signal, computed on the analyser's own thread
// ("Oscilloscope").
//
// Threads:
//  - constructor, prepare, destructor: message thread, while no pushSamples can reach
//    this analyser (the processor swaps analysers in and out under its analyserLock and
//    prepares / deletes them outside it).
//  - pushSamples: audio thread only (the single producer of the FIFO). Never blocks:
//    a block that does not fit is dropped.
//  - run: the analyser thread only (the single consumer of the FIFO). When no input
//    arrives for the idle time-out it treats the missing input as zeros on its own
//    side; it never writes the FIFO.
//  - readers (spectrum display, tests): take getSpectrumLock() and read through
//    getSpectrumValue(), or call copySpectrum(); takeNewData() is atomic.
template <typename SampleType>
class FftAnalyser : public juce::Thread
{
public:
    enum FlagBits
    {
        inputFlag = 1,    // the processor has an input analyser
        outputFlag = 2,   // the processor has an output analyser
        spectrumFlag = 4  // this analyser computes a spectrum (FIFO, thread, FFT)
    };

    FftAnalyser (int flags, double sampleRate);
    ~FftAnalyser() override;

    // (Re)starts for a rate and block size: one-second FIFO emptied, first frame skipped,
    // idle time-out = one block, at least 100 ms.
    void prepare (double sampleRate, int blockSize);

    // Sum of the first numChannels channels into the FIFO; dropped whole when it does not fit
    // (every block is dropped before the first prepare).
    void pushSamples (const juce::AudioBuffer<SampleType>& buffer, int numChannels) noexcept;

    void run() override;

    // Wall clock in milliseconds used for the idle time-out; tests replace it. Call before
    // prepare (the thread must not be running).
    void setClock (std::function<juce::int64()> nowMs);

    static int fftSizeForRate (double sampleRate) noexcept { return sampleRate > 48000.0 ? 16384 : 4096; }

    int getFlags() const noexcept { return flags; }
    bool computesSpectrum() const noexcept { return (flags & spectrumFlag) != 0; }
    int getFftSize() const noexcept { return fftSize; }
    int getNumBins() const noexcept { return numBins; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getIdleTimeoutMs() const noexcept { return idleTimeoutMs; }
    int getFifoSize() const noexcept { return fifo.getTotalSize(); }
    const std::vector<float>& getWindow() const noexcept { return window; }

    juce::CriticalSection& getSpectrumLock() const noexcept { return spectrumLock; }
    // Bin k (0 .. numBins - 1) of the averaged spectrum, never below 0. Hold getSpectrumLock().
    float getSpectrumValue (int bin) const noexcept;
    // Copies up to maxBins bins under the spectrum lock; returns the number copied.
    int copySpectrum (float* dest, int maxBins) const;

    // True once per new spectrum (atomic exchange).
    bool takeNewData() noexcept { return newData.exchange (false); }

    // Counters for tests and benchmarks (any thread).
    juce::int64 getNumSamplesPushed() const noexcept { return samplesPushed.load(); }
    juce::int64 getNumSamplesTaken() const noexcept { return samplesTaken.load(); }
    juce::int64 getNumFramesTaken() const noexcept { return framesTaken.load(); }
    juce::int64 getNumSpectra() const noexcept { return spectraDone.load(); }
    juce::int64 getNumDroppedBlocks() const noexcept { return droppedBlocks.load(); }
    juce::int64 getNumZerosAdded() const noexcept { return zerosAdded.load(); }

    std::atomic<bool> newData { false };

private:
    void stopAnalysing();
    bool drainFifo() noexcept;
    void processFrame() noexcept;

    const int flags;
    double sampleRate = 44100.0;
    const int fftSize;
    int numBins = 0;
    FftImpl fft;
    std::vector<float> window;

    std::vector<float> fifoBuffer;
    juce::AbstractFifo fifo { 2 };
    juce::WaitableEvent dataReady; // auto reset

    std::vector<float> history; // samples taken from the FIFO, the next frame being built
    int historyCount = 0;
    std::vector<float> frame;
    std::vector<float> magnitudes;

    MovingAverage average;
    mutable juce::CriticalSection spectrumLock;

    bool skipNextFrame = true;
    std::function<juce::int64()> clock { [] { return juce::Time::currentTimeMillis(); } };
    juce::int64 lastActivityTime = 0; // last frame or last input taken, wall clock ms
    int idleTimeoutMs = 100;
    int blockSize = 512;

    std::atomic<juce::int64> samplesPushed { 0 }, samplesTaken { 0 }, framesTaken { 0 }, spectraDone { 0 }, droppedBlocks { 0 },
                              zerosAdded { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FftAnalyser)
};

extern template class FftAnalyser<float>;

} // namespace cmn
