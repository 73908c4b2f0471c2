#pragma once

#include "engine/ChannelRenderer.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

/*  Phase-vocoder pitch shifter: frame 1024, oversampling 8, hop 128, one state per channel.

    Threads:
    - Construction, createChannelStates, destruction: message thread, while no block runs.
    - setPitch / mixPercent: any thread (atomic stores), usually the message thread.
    - renderChannel / render / process: the audio thread and the render pool's workers,
      each channel on one thread at a time. No allocation; rendering takes no lock, process
      takes the render pool's lock for a few pointer operations per block.
*/

namespace vocoder_kernels
{
struct Kernels;
}

namespace smb
{

// In-place complex FFT of frameSize interleaved (re, im) floats; frameSize a power of two.
// Forward uses e^-i, inverse e^+i; no scaling either way.
void fft (float* buffer, int frameSize, bool inverse) noexcept;

// The straightforward transform with the sine/cosine recurrence; kept as the reference
// that fft() is checked against.
void fftReference (float* buffer, int frameSize, bool inverse) noexcept;

template <typename FloatType>
class PitchShifterMono;

template <>
class PitchShifterMono<float>
{
public:
    static constexpr int fftFrameSize = 1024;
    static constexpr int osamp = 8;
    static constexpr int stepSize = fftFrameSize / osamp;            // 128
    static constexpr int fftFrameSize2 = fftFrameSize / 2;           // 512
    static constexpr int inFifoLatency = fftFrameSize - stepSize;    // 896: where rover restarts

    // The delay between input and output, measured: a frame's first output sample is the
    // frame's oldest input sample, so the signal comes out one frame length later.
    static constexpr int latencySamples = fftFrameSize;

    explicit PitchShifterMono (double sampleRate);

    PitchShifterMono (const PitchShifterMono&) = delete;
    PitchShifterMono& operator= (const PitchShifterMono&) = delete;

    void setPitch (float ratio) noexcept { pitch.exchange (ratio); }
    float getPitch() const noexcept { return pitch.load(); }
    int getLatencySamples() const noexcept { return latencySamples; }
    double getSampleRate() const noexcept { return sampleRate; }
    double getFreqPerBin() const noexcept { return freqPerBin; }

    // Reads the pitch once, then shifts numSamples samples. input and output may be the same.
    // A non-finite input sample enters as silence, so it cannot poison the phase memory.
    void render (const float* input, float* output, int numSamples) noexcept;

    static constexpr int numBins = fftFrameSize2 + 1;
    static constexpr int paddedBins = (numBins + 15) & ~15;  // for sixteen-wide loops
    // The half-length complex transform's values and a copy of the first; then padding.
    static constexpr int packedSize = 2 * paddedBins;

private:
    void processFrame (float ratio) noexcept;
    void mapBins (float ratio, const vocoder_kernels::Kernels& kernels) noexcept;

    // The per-bin arrays run to paddedBins; the bins past N / 2 stay silent. Aligned for
    // the vector loops and for FFTW, whose plans were made on arrays aligned alike.
    // The input FIFO and the overlap-add accumulator slide through buffers with eight hops of
    // room: each frame moves the start on by a hop, and only every ninth frame moves the live
    // part back to the front, rather than every frame. The accumulator keeps the finished hop,
    // which the output is read from, just before the frame, so it has one hop more.
    static constexpr int slideRoom = fftFrameSize + osamp * stepSize;
    static constexpr int accumRoom = slideRoom + stepSize;

    alignas (64) std::array<float, slideRoom> inFifo {};        // frame at inStart
    alignas (64) std::array<float, fftFrameSize> frame {};
    alignas (64) std::array<float, accumRoom> outputAccum {};   // finished hop, then the frame at accumStart
    int inStart = 0, accumStart = stepSize;
    // The analysed spectra of this frame and the last, in turn (interleaved re, im): the last
    // one gives the phases of bins that start being analysed when the ratio changes.
    alignas (64) std::array<std::array<float, 2 * paddedBins>, 2> analysed {};
    int current = 0;
    alignas (64) std::array<float, 2 * paddedBins> spectrum {};  // synthesised, interleaved
    alignas (64) std::array<float, packedSize> packed {};  // the complex transform's side
    alignas (64) std::array<float, paddedBins> lastPhase {};
    // The running synthesis phase, wrapped to +-pi every frame, so float keeps its fraction.
    alignas (64) std::array<float, paddedBins> sumPhase {};
    alignas (64) std::array<float, paddedBins> anaMagn {};
    // True phase step of a bin per hop less its centre's k pi / 4, in radians (what the
    // plain vocoder holds as the bin's frequency in Hz, without the large whole part).
    alignas (64) std::array<float, paddedBins> anaDeviation {};
    alignas (64) std::array<float, paddedBins> synMagn {};
    alignas (64) std::array<float, paddedBins> synDeviation {};
    // Per target bin, the whole part of its phase step, ratio k pi / 4 modulo 2 pi for its
    // source bin k: depends on the ratio alone, so it is worked out when the ratio changes.
    alignas (64) std::array<float, paddedBins> binBase {};

    // The mapping of the current ratio: target i is bin targetBin[i] and takes the sources
    // targetFirst[i] .. targetFirst[i] + targetCount[i] - 1 (the mapping only grows with k).
    std::array<int, numBins> targetBin {}, targetFirst {}, targetCount {};
    int numTargets = 0;
    bool oneSourceEach = false;  // then target i's source is bin i
    // With one source each: per block of kernel lanes, which bins are targets and the source
    // of the first (vocoder_kernels::Kernels::spreadSources).
    static constexpr int numBlocks = paddedBins / 16;
    std::array<unsigned, numBlocks> spreadMasks {};
    std::array<int, numBlocks> spreadStarts {};
    // Bins analysed (the sources that land at or below N / 2) and bins synthesised (up to the
    // highest target), both rounded up to the vector width; the rest stay silent.
    int analysedBins = paddedBins, synthesisedBins = paddedBins;
    float mappedRatio = -1.0f;

    std::int64_t rover = inFifoLatency;
    std::atomic<float> pitch { 1.0f };
    double sampleRate;
    double freqPerBin;
};

template <typename FloatType>
class PitchShifter;

template <>
class PitchShifter<float> final : public IChannelRenderer<float>
{
public:
    using PostProcessHook = std::function<void (juce::dsp::AudioBlock<float>&)>;

    // Acquires a use of the render pool; no channel state yet.
    PitchShifter();
    // Deletes the mixer, releases the pool, deletes the channel states (last first).
    ~PitchShifter();

    // Message thread: replaces the channel states by numChannels fresh ones (pitch 1).
    void createChannelStates (int numChannels, double sampleRate);

    int getNumChannels() override;
    void renderChannel (int channel, const float* input, float* output, int numSamples) override;

    // Audio thread: shifts every channel of the block in place on the render pool. The
    // post-process hook is not called here; the chain calls it when it wants to.
    void process (const juce::dsp::AudioBlock<float>& block) noexcept { channelRenderer.process (block); }

    PitchShifterMono<float>* getChannelState (int channel) noexcept;
    // Writes the ratio into every channel state (atomic exchange each).
    void setPitch (float ratio) noexcept;
    // The delay of the shifted signal (0 with no channel).
    int getLatencySamples() const noexcept;

    ChannelRenderer<float>& getChannelRenderer() noexcept { return channelRenderer; }

    // Blocks from this many samples on are shared with the render pool's workers; shorter
    // ones are shifted on the calling thread. A channel of 4096 samples is some 30 frames,
    // about 50 us of work, well above what waking a worker costs; at 2048 and below the
    // workers cost more CPU than they save wall time (bench/engine, "Render pool").
    static constexpr int minSamplesToShare = 4096;

    // Owned in this order; destroyed in the reverse one.
    PostProcessHook postProcess;

private:
    juce::OwnedArray<PitchShifterMono<float>> channelStates;
    ChannelRenderer<float> channelRenderer;

public:
    std::unique_ptr<juce::dsp::DryWetMixer<float>> dryWetMixer;  // built by the chain's prepare
    std::atomic<float> mixPercent { 100.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetProportion;

    JUCE_DECLARE_NON_COPYABLE (PitchShifter)
};

} // namespace smb
