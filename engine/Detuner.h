#pragma once

#include "engine/PitchShifter.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

// The product's signal chain: a pitch shifter over the render pool, the tone
// and pan stage on the shifted first two channels, and a dry/wet mixer whose
// dry path is delayed exactly as long as the shifted one.
//
// Threads:
// - prepareToPlay, the setters and the destructor: the thread that prepares the
//   processor (the message thread in the standalone application), never while a
//   block is being processed.
// - process: the audio thread only. It allocates nothing and takes no lock
//   other than the render pool's.
// - The pitch ratio, the mix percent and the tone controls are single floats
//   that the message thread writes with atomic exchanges; the audio thread
//   reads each once per block.
template <typename FloatType>
class Detuner
{
public:
    // Band split (treble / mid / bass), shaping, stepped pan, sine feedback,
    // soft clip and dither on channels 0 and 1. All arithmetic in double.
    // process() runs on the audio thread; the four controls are written by the
    // message thread with atomic exchanges and read once per block.
    struct ToneStage
    {
        explicit ToneStage (double sampleRate);

        // In place. A one-channel block is processed as the left side alone;
        // channels beyond 1 are not touched.
        void process (juce::dsp::AudioBlock<FloatType> block) noexcept;

        static constexpr int ringSize = 60;

        // Filter and dither state: the audio thread's once the stage is in use.
        double sampleRate;
        std::uint32_t ditherStateL = 0, ditherStateR = 0;
        double slewState[3][2] {};
        double history[2][3][2 * ringSize] {}; // [channel][stage][position], each value stored at p and p + 60
        int ringPosition = 1;
        double iirState[5][2][2] {};            // [stage][channel][A, B]
        double midA = 0.0, midB = 0.0;
        double bassA = 0.0, bassB = 0.0;

        // Parameters normalised to 0..1; 0.5 is neutral.
        std::atomic<float> trebleControl { 0.5f }, midControl { 0.5f },
                           bassControl { 0.5f }, panControl { 0.5f };

        // (left gain, right gain) for a normalised pan control.
        static std::pair<double, double> panGains (float panControl) noexcept;
        // Amount of a band for a normalised control: -1 (band removed) .. 3.
        static double bandAmount (float control) noexcept;

        JUCE_DECLARE_NON_COPYABLE (ToneStage)
    };

    Detuner();
    // Deletes the tone stage, then the pitch shifter.
    ~Detuner();

    // Builds a new chain for this format: a new pitch shifter with fresh channel
    // states and mixer, then a new tone stage. The previous shifter goes only
    // after its successor exists, so the render pool survives. channels may be 0.
    void prepareToPlay (int channels, double sampleRate, int maximumBlockSize);

    // Runs one block in place over the prepared channels: dry into the mixer,
    // shift, tone and pan, wet/dry mix. Before the first prepare the block
    // passes unchanged. Audio thread.
    void process (juce::AudioBuffer<FloatType>& buffer) noexcept;

    // Integer copies of the parameters; message thread and prepare only.
    int getSemitones() const noexcept { return semitones; }
    int getCents() const noexcept     { return cents; }
    int getMix() const noexcept       { return mix; }

    // Each stores the value and, when a chain exists, hands it to the audio
    // thread with an atomic exchange. Values outside the range are limited.
    // Returns false (and writes nothing) when the stored value is unchanged.
    bool setSemitones (int newSemitones);
    bool setCents (int newCents);
    bool setMix (int newMix);

    // 2^(cents / 1200 + semitones / 12), computed in double.
    static double pitchRatio (int semitones, int cents) noexcept;

    // Delay of the shifted path in samples (0 without a chain or channel): the
    // latency the processor reports and the delay of the dry path.
    int getLatencySamples() const noexcept;
    int getNumChannels() const noexcept { return numChannels; }

    smb::PitchShifter<FloatType>* getPitchShifter() const noexcept { return pitchShifter.get(); }
    ToneStage* getToneStage() const noexcept                         { return toneStage.get(); }

private:
    void writeRatio() noexcept;
    void processChunk (juce::dsp::AudioBlock<FloatType> block) noexcept;
    // The block's dry signal delayed by the shifter's latency (into dryDelayed).
    juce::dsp::AudioBlock<const FloatType> delayDry (juce::dsp::AudioBlock<FloatType> block) noexcept;

    std::unique_ptr<smb::PitchShifter<FloatType>> pitchShifter;
    std::unique_ptr<ToneStage> toneStage;
    int semitones = 0;
    int cents = 0;
    int mix = 50;
    int numChannels = 0;
    int maxBlockSize = 0;

    // The dry path's delay line (one latency long per channel) and its output; sized by
    // prepare, used by the audio thread.
    juce::AudioBuffer<FloatType> dryDelay, dryDelayed;
    int dryDelayPosition = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Detuner)
};
