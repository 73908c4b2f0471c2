#include "engine/Detuner.h"
#include "engine/ToneKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
// A fresh dither seed: rand() negated as an unsigned 32-bit value; only a
// rand() of 0 gives a result this small, so draw again then.
std::uint32_t drawDitherSeed() noexcept
{
    std::uint32_t seed = 0;

    while (seed < 16386u)
        seed = 0u - (std::uint32_t) std::rand();

    return seed;
}

// The tone loops of the current build; first asked for by the stage's constructor, so the
// choice is made at prepare rather than on the audio thread.
const tone_kernels::Kernels& toneKernels() noexcept
{
    return tone_kernels::forBuild (kernel_build::current());
}
} // namespace

//==============================================================================
template <typename FloatType>
Detuner<FloatType>::ToneStage::ToneStage (double rate)
    : sampleRate (rate)
{
    ditherStateL = drawDitherSeed();
    ditherStateR = drawDitherSeed();
    toneKernels();
}

template <typename FloatType>
double Detuner<FloatType>::ToneStage::bandAmount (float control) noexcept
{
    const auto amount = 6.0 * (double) control - 3.0;
    return amount < 0.0 ? amount / 3.0 : amount;
}

template <typename FloatType>
std::pair<double, double> Detuner<FloatType>::ToneStage::panGains (float control) noexcept
{
    const auto p = 2.0 * (double) control - 1.0;
    const auto room = 1.0 - std::abs (p);
    int steps = 16;

    // Halve the far side once more for every further step towards the edge.
    if (room > 0.0)
        steps = (int) std::min (std::max (std::floor (1.0 / room), 0.0), 17.0) - 1;

    const auto gain = steps < 16 ? std::ldexp (1.0, -(steps + 1)) : 0.0;

    return { p > 0.25 ? gain : 1.0, p < -0.25 ? gain : 1.0 };
}

namespace
{
struct Constants
{
    double treble, a, panLeft, panRight, slewAmount, weight;
    int window;
};

// The stage over chunks of the block in four passes: band split (its filters feed back, so
// sample by sample), shaping, the sine feedback (sample by sample again) and the soft clip
// with dither, both sides of a sample side by side throughout. A one-sided block runs a
// silent right side along, whose results and filter states are not kept.
template <typename Stage, typename FloatType>
void runSamples (Stage& st, FloatType* const* data, int sides, int numSamples, const Constants& k) noexcept
{
    constexpr int ringSize = Stage::ringSize;
    constexpr int chunk = 256;
    // Room for up to 2 x 8 - 1 samples of FIR history in front of every stage's input.
    constexpr int headroom = 2 * 16;
    const auto& kernels = toneKernels();

    alignas (32) double stages[4][headroom + 2 * chunk];
    alignas (32) double bands[3][2 * chunk];  // treble, mid, bass
    alignas (32) double shaped[2 * chunk];    // the shaped sum, then z
    alignas (32) double midAmounts[2 * chunk], bassAmounts[2 * chunk];
    // The dither states before every sample, then after the last one, and padding.
    alignas (32) std::uint32_t dither[2 * chunk + 4];
    alignas (32) float unused[chunk];
    alignas (32) float silence[chunk];

    if (sides == 1)
        std::fill (silence, silence + chunk, 0.0f);

    double iir[5][2][2]; // [stage][A, B][side]
    double slew[3][2];

    for (int stage = 0; stage < 5; ++stage)
        for (int ch = 0; ch < 2; ++ch)
            for (int ab = 0; ab < 2; ++ab)
                iir[stage][ab][ch] = st.iirState[stage][ch][ab];

    std::memcpy (slew, st.slewState, sizeof (slew));

    const bool steadyAmounts = st.midA == st.midB && st.bassA == st.bassB;
    const int historyLength = 2 * k.window - 1;

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = std::min (chunk, numSamples - start);
        const int padded = (2 * n + tone_kernels::lanes - 1) & ~(tone_kernels::lanes - 1);
        const int firstPosition = st.ringPosition;

        // Each FIR stage's input gets its history in front, newest nearest: from the stage's
        // ring at the start of the block, then from the end of the previous chunk.
        for (int stage = 0; stage < 3; ++stage)
        {
            double* history = stages[stage] + headroom;

            if (start == 0)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int j = 1; j <= historyLength; ++j)
                        history[-2 * j + ch] = st.history[ch][stage][firstPosition + j - 1];
            }
            else
            {
                std::copy (history + 2 * (chunk - historyLength), history + 2 * chunk, history - 2 * historyLength);
            }
        }

        // The right dither state moves on even without a right side.
        std::uint32_t ditherState[2] = { st.ditherStateL, st.ditherStateR };
        const tone_kernels::SplitChunk split { data[0] + start, sides > 1 ? data[1] + start : silence, dither,
                                               ditherState,
                                               { stages[0] + headroom, stages[1] + headroom, stages[2] + headroom,
                                                 stages[3] + headroom },
                                               bands[0], bands[1], bands[2], &iir[0][0][0],
                                               n, k.window, k.weight, k.a };
        kernels.splitBands (split);
        st.ditherStateL = ditherState[0];
        st.ditherStateR = ditherState[1];
        dither[2 * n + 2] = dither[2 * n + 3] = 0;

        // The rings keep the block's last inputs; sample i of the chunk sits at
        // (firstPosition - 1 - i) modulo the ring size.
        const int firstKept = std::max (0, numSamples - ringSize - start);

        for (int stage = 0; stage < 3; ++stage)
        {
            for (int ch = 0; ch < sides; ++ch)
            {
                auto* ring = st.history[ch][stage];
                const double* in = stages[stage] + headroom;
                int position = ((firstPosition - 1 - firstKept) % ringSize + ringSize) % ringSize;

                for (int i = firstKept; i < n; ++i)
                {
                    ring[position] = ring[position + ringSize] = in[2 * i + ch];
                    position = position > 0 ? position - 1 : ringSize - 1;
                }
            }
        }

        st.ringPosition = ((firstPosition - n) % ringSize + ringSize) % ringSize;

        // Mid and bass glide over the block when they moved.
        if (steadyAmounts)
        {
            kernels.shapeBands (bands[0], bands[1], bands[2], k.treble, st.midB, st.bassB, k.panLeft, k.panRight,
                                shaped, padded);
        }
        else
        {
            for (int i = 0; i < padded / 2; ++i)
            {
                const auto t = (double) (numSamples - 1 - (start + i)) / (double) numSamples;
                midAmounts[2 * i] = midAmounts[2 * i + 1] = st.midA * t + st.midB * (1.0 - t);
                bassAmounts[2 * i] = bassAmounts[2 * i + 1] = st.bassA * t + st.bassB * (1.0 - t);
            }

            kernels.shapeGliding (bands[0], bands[1], bands[2], k.treble, midAmounts, bassAmounts, k.panLeft,
                                  k.panRight, shaped, padded);
        }

        kernels.feedback (shaped, n, k.slewAmount, &slew[0][0]);

        for (int i = 2 * n; i < padded; ++i)
            shaped[i] = 0.0;

        // A one-sided block's right results go to scratch.
        kernels.softClipAndDither (shaped, dither + 2, data[0] + start, sides > 1 ? data[1] + start : unused, n);
    }

    for (int stage = 0; stage < 5; ++stage)
        for (int ch = 0; ch < sides; ++ch)
            for (int ab = 0; ab < 2; ++ab)
                st.iirState[stage][ch][ab] = iir[stage][ab][ch];

    for (int stage = 0; stage < 3; ++stage)
        for (int ch = 0; ch < sides; ++ch)
            st.slewState[stage][ch] = slew[stage][ch];
}
} // namespace

template <typename FloatType>
void Detuner<FloatType>::ToneStage::process (juce::dsp::AudioBlock<FloatType> block) noexcept
{
    const auto numChannels = (int) block.getNumChannels();
    const auto numSamples = (int) block.getNumSamples();

    if (numChannels == 0 || numSamples == 0)
        return;

    FloatType* const data[2] = { block.getChannelPointer (0),
                                 numChannels > 1 ? block.getChannelPointer (1) : nullptr };
    const int sides = numChannels > 1 ? 2 : 1;

    const auto overallscale = sampleRate * (1.0 / 44100.0);
    const auto cycleEnd = (int) juce::jlimit (1.0, 4.0, std::floor (overallscale));

    const auto treble = bandAmount (trebleControl.load (std::memory_order_relaxed));
    midA = midB;
    midB = bandAmount (midControl.load (std::memory_order_relaxed));
    bassA = bassB;
    bassB = bandAmount (bassControl.load (std::memory_order_relaxed));

    // 0.024 again at cycleEnd 4: the coefficient does not keep halving.
    static constexpr double iirCoefficients[4] = { 0.024, 0.012, 0.006, 0.024 };
    const auto a = iirCoefficients[cycleEnd - 1];

    const auto gains = panGains (panControl.load (std::memory_order_relaxed));
    const double panGain[2] = { gains.first, gains.second };

    const auto slewAmount = 0.0011 / overallscale;
    const auto weight = 1.0 / (2.0 * cycleEnd);
    const auto window = 2 * cycleEnd;

    const Constants k { treble, a, panGain[0], panGain[1], slewAmount, weight, window };

    runSamples (*this, data, sides, numSamples, k);
}

//==============================================================================
template <typename FloatType>
Detuner<FloatType>::Detuner() = default;

template <typename FloatType>
Detuner<FloatType>::~Detuner()
{
    toneStage.reset();
    pitchShifter.reset();
}

template <typename FloatType>
double Detuner<FloatType>::pitchRatio (int semis, int centsValue) noexcept
{
    return std::pow (2.0, (double) centsValue / 1200.0 + (double) semis / 12.0);
}

template <typename FloatType>
int Detuner<FloatType>::getLatencySamples() const noexcept
{
    return pitchShifter != nullptr ? pitchShifter->getLatencySamples() : 0;
}

template <typename FloatType>
void Detuner<FloatType>::writeRatio() noexcept
{
    if (pitchShifter != nullptr)
        pitchShifter->setPitch ((float) pitchRatio (semitones, cents));
}

template <typename FloatType>
bool Detuner<FloatType>::setSemitones (int newSemitones)
{
    newSemitones = juce::jlimit (-12, 12, newSemitones);

    if (newSemitones == semitones)
        return false;

    semitones = newSemitones;
    writeRatio();
    return true;
}

template <typename FloatType>
bool Detuner<FloatType>::setCents (int newCents)
{
    newCents = juce::jlimit (-100, 100, newCents);

    if (newCents == cents)
        return false;

    cents = newCents;
    writeRatio();
    return true;
}

template <typename FloatType>
bool Detuner<FloatType>::setMix (int newMix)
{
    newMix = juce::jlimit (0, 100, newMix);

    if (newMix == mix)
        return false;

    mix = newMix;

    if (pitchShifter != nullptr)
        pitchShifter->mixPercent.exchange ((float) mix);

    return true;
}

template <typename FloatType>
void Detuner<FloatType>::prepareToPlay (int channels, double sampleRate, int maximumBlockSize)
{
    channels = juce::jmax (0, channels);
    maximumBlockSize = juce::jmax (1, maximumBlockSize);

    auto shifter = std::make_unique<smb::PitchShifter<FloatType>>();
    shifter->createChannelStates (channels, sampleRate);

    // The dry path is delayed by the shifter's true delay, so that dry and wet
    // line up at every mix setting. The delay is a whole number of samples, so it is a
    // plain delay line here rather than the mixer's interpolating one: the same samples
    // (the mixer's Thiran line gives the plain delayed sample at a whole delay) for a
    // tenth of its cost; the mixer itself then only blends, with no wet latency.
    const auto latency = shifter->getLatencySamples();
    shifter->dryWetMixer = std::make_unique<juce::dsp::DryWetMixer<FloatType>> (0);

    if (channels > 0)
        shifter->dryWetMixer->prepare ({ sampleRate, (juce::uint32) maximumBlockSize, (juce::uint32) channels });

    shifter->dryWetMixer->setWetLatency (0);
    dryDelay.setSize (channels, juce::jmax (1, latency));
    dryDelay.clear();
    dryDelayPosition = 0;
    dryDelayed.setSize (channels, maximumBlockSize);

    // Swap first: the old shifter still holds the render pool.
    std::swap (pitchShifter, shifter);
    shifter.reset();

    numChannels = channels;
    maxBlockSize = maximumBlockSize;

    pitchShifter->setPitch ((float) pitchRatio (semitones, cents));
    pitchShifter->mixPercent.exchange ((float) mix);

    toneStage = std::make_unique<ToneStage> (sampleRate);

    pitchShifter->postProcess = [this] (juce::dsp::AudioBlock<FloatType>& block)
    {
        if (auto* stage = toneStage.get())
            stage->process (block);
    };
}

template <typename FloatType>
void Detuner<FloatType>::process (juce::AudioBuffer<FloatType>& buffer) noexcept
{
    if (pitchShifter == nullptr || numChannels == 0)
        return;

    const auto channels = juce::jmin (numChannels, buffer.getNumChannels());
    const auto numSamples = buffer.getNumSamples();

    if (channels == 0 || numSamples == 0)
        return;

    juce::dsp::AudioBlock<FloatType> block (buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) numSamples);

    // The mixer's buffers hold one prepared block: split anything longer.
    for (int start = 0; start < numSamples; start += maxBlockSize)
        processChunk (block.getSubBlock ((size_t) start, (size_t) juce::jmin (maxBlockSize, numSamples - start)));
}

template <typename FloatType>
void Detuner<FloatType>::processChunk (juce::dsp::AudioBlock<FloatType> block) noexcept
{
    auto& shifter = *pitchShifter;
    auto& mixer = *shifter.dryWetMixer;

    mixer.pushDrySamples (delayDry (block));
    shifter.process (block);

    if (shifter.postProcess)
        shifter.postProcess (block);

    // No shift and a mix below 100: only the delayed dry signal is heard.
    const auto percent = shifter.mixPercent.load();
    auto target = (FloatType) percent / (FloatType) 100;

    if (shifter.getNumChannels() > 0 && shifter.getChannelState (0)->getPitch() == 1.0f && percent != 100.0f)
        target = 0;

    shifter.wetProportion.setTargetValue (target);
    mixer.setWetMixProportion (juce::jlimit ((FloatType) 0, (FloatType) 1, shifter.wetProportion.getTargetValue()));
    mixer.mixWetSamples (block);
}

template <typename FloatType>
juce::dsp::AudioBlock<const FloatType> Detuner<FloatType>::delayDry (juce::dsp::AudioBlock<FloatType> block) noexcept
{
    const auto numSamples = (int) block.getNumSamples();
    const auto length = dryDelay.getNumSamples();
    int position = dryDelayPosition;

    for (int done = 0; done < numSamples;)
    {
        const auto run = juce::jmin (numSamples - done, length - position);

        for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
        {
            auto* ring = dryDelay.getWritePointer ((int) ch, position);
            const auto* in = block.getChannelPointer (ch) + done;
            std::copy (ring, ring + run, dryDelayed.getWritePointer ((int) ch, done));
            std::copy (in, in + run, ring);
        }

        done += run;
        position = position + run == length ? 0 : position + run;
    }

    dryDelayPosition = position;
    return juce::dsp::AudioBlock<const FloatType> (dryDelayed).getSubsetChannelBlock (0, block.getNumChannels())
                                                              .getSubBlock (0, (size_t) numSamples);
}

template class Detuner<float>;
