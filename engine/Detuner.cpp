#include "engine/Detuner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr double halfPi = 1.5707963267948966;

// A fresh dither seed: rand() negated as an unsigned 32-bit value; only a
// rand() of 0 gives a result this small, so draw again then.
std::uint32_t drawDitherSeed() noexcept
{
    std::uint32_t seed = 0;

    while (seed < 16386u)
        seed = 0u - (std::uint32_t) std::rand();

    return seed;
}

inline std::uint32_t xorshift (std::uint32_t s) noexcept
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// 5.5e-36 x 2^(e + 62) in extended precision for every exponent a float can have. Scaling by
// a power of two is exact, so the table gives the same products as computing it per sample.
struct DitherScale
{
    static constexpr int lowest = -149, highest = 128;
    long double factor[highest - lowest + 1];

    DitherScale() noexcept
    {
        for (int e = lowest; e <= highest; ++e)
            factor[e - lowest] = 5.5e-36L * std::ldexp (1.0L, e + 62);
    }

    long double operator() (int e) const noexcept { return factor[e - lowest]; }
};

const DitherScale ditherScale;

// The exponent frexpf gives, read from the bits for normal numbers.
inline int floatExponent (float f) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &f, sizeof (bits));
    const auto biased = (int) ((bits >> 23) & 0xffu);

    if (biased == 0 || biased == 0xff)
    {
        int e = 0;
        std::frexp (f, &e);
        return juce::jlimit (DitherScale::lowest, DitherScale::highest, e);
    }

    return biased - 126;
}

inline double clampUnit (double x, double limit) noexcept
{
    return x < -limit ? -limit : (x > limit ? limit : x);
}

// Boost by sine saturation, cut by attenuation with a cosine bend; an amount of
// -1 removes the band, +3 replaces it by 3 sin(x pi / 2).
inline double shapeBand (double x, double amount) noexcept
{
    if (amount > 0.0)
        return x * (1.0 - std::min (amount, 1.0)) + amount * std::sin (x * halfPi);

    if (amount < 0.0)
    {
        x = clampUnit (x, 1.0);
        const auto m = std::min (-amount, 1.0);

        if (x > 0.0)
            return (1.0 - m) * (x + 1.0 - std::cos (m * x));

        return (1.0 - m) * (x + std::cos (-m * x) - 1.0);
    }

    return x;
}
} // namespace

//==============================================================================
template <typename FloatType>
Detuner<FloatType>::ToneStage::ToneStage (double rate)
    : sampleRate (rate)
{
    ditherStateL = drawDitherSeed();
    ditherStateR = drawDitherSeed();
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

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = (double) (numSamples - 1 - i) / (double) numSamples;
        const auto mid = midA * t + midB * (1.0 - t);
        const auto bass = bassA * t + bassB * (1.0 - t);

        ringPosition = ringPosition > 0 ? ringPosition - 1 : ringPosition + (ringSize - 1);
        const auto p = ringPosition;

        for (int ch = 0; ch < 2; ++ch)
        {
            auto& dither = ch == 0 ? ditherStateL : ditherStateR;

            if (ch >= sides)
            {
                // The right dither runs on even without a right channel.
                dither = xorshift (dither);
                continue;
            }

            auto x = (double) data[ch][i];

            // A non-finite sample would stay in the rings and filters for good: take it as silence.
            if (! std::isfinite (x))
                x = 0.0;

            // Keep denormals out of the filters: near-silence becomes tiny noise.
            if (std::abs (x) < 1.18e-23)
                x = (double) dither * 1.18e-17;

            // Low band: three short FIR stages, each 1.125 x the mean of the
            // newest inputs minus 0.125 x the mean of the ones before them.
            auto low = x;

            for (int stage = 0; stage < 3; ++stage)
            {
                auto* ring = history[ch][stage];
                ring[p] = low;
                ring[p + ringSize] = low;

                double sum = 0.0;

                for (int k = 0; k < window; ++k)
                    sum += ring[p + k];

                auto s = 1.125 * (sum * weight);

                for (int k = window; k < 2 * window; ++k)
                    s += -0.125 * weight * ring[p + k];

                low = s;
            }

            const auto trebleBand = x - low;

            auto bassLow = low;

            for (int stage = 0; stage < 5; ++stage)
            {
                auto& A = iirState[stage][ch][0];
                auto& B = iirState[stage][ch][1];
                const auto newB = ((bassLow - A) + B) * a * 0.5;
                const auto newA = a * bassLow + (A + B) * (1.0 - a);
                A = newA;
                B = newB;
                bassLow = newA;
            }

            const auto midBand = clampUnit (low - bassLow, 1.0);
            const auto bassBand = clampUnit (bassLow, 1.0);

            auto out = (shapeBand (trebleBand, treble) + shapeBand (midBand, mid) + shapeBand (bassBand, bass))
                       * panGain[ch];

            // Three-stage sine feedback.
            auto& s1 = slewState[0][ch];
            auto& s2 = slewState[1][ch];
            auto& s3 = slewState[2][ch];

            const auto d = slewAmount * out;
            auto g = std::abs (d) * 0.5 + 0.5;
            const auto y1 = s1 + g * std::sin (s1 - d);
            s1 = g * y1;
            g = std::abs (y1) * 0.5 + 0.5;
            const auto y2 = s2 + g * std::sin (s2 - y1);
            s2 = g * y2;
            g = std::abs (y2) * 0.5 + 0.5;
            const auto y3 = s3 + g * std::sin (s3 - y2);
            s3 = g * y3;

            auto z = clampUnit (out + 16.0 * clampUnit (y3, 0.25), 1.097);

            // Soft clip.
            const auto magnitude = std::abs (z);
            const auto q = std::sin (z * magnitude) / (magnitude == 0.0 ? 1.0 : magnitude);
            auto result = 0.8 * q + 0.2 * std::sin (z);

            // 32-bit float dither scaled to the result's exponent.
            const auto exponent = floatExponent ((float) result);
            dither = xorshift (dither);
            const long double noise = (long double) ((double) dither - 2147483647.0) * ditherScale (exponent);
            result = (double) ((long double) result + noise);

            data[ch][i] = (FloatType) result;
        }
    }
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
    // line up at every mix setting.
    const auto latency = shifter->getLatencySamples();
    shifter->dryWetMixer = std::make_unique<juce::dsp::DryWetMixer<FloatType>> (juce::jmax (4 * maximumBlockSize, latency));

    if (channels > 0)
        shifter->dryWetMixer->prepare ({ sampleRate, (juce::uint32) maximumBlockSize, (juce::uint32) channels });

    shifter->dryWetMixer->setWetLatency ((FloatType) latency);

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

    mixer.pushDrySamples (block);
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

template class Detuner<float>;
