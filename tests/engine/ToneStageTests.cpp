/*
 * Tests the detuner's tone stage by running rendered buffers through it in blocks and measuring
 * the results with the signal tools. The measurements cover the neutral path, bounds under extreme
 * settings, pan gains, band cuts compared against transfer functions rebuilt from the filters'
 * difference equations, mono blocks, bass boost and non-finite input. PlainToneStage then restates
 * the stage in plain per-sample double arithmetic. A parametrised test requires the stage to match
 * it within one float step for each kernel build. Controls are written through setControls before
 * the process call that should see them, and dither seeds are copied across so that two runs can
 * be compared exactly.
 */
#include "tests/common/FloatSteps.h"
#include "tests/common/KernelBuilds.h"
#include "engine/Detuner.h"
#include "tests/engine/SignalTools.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace
{
using ToneStage = Detuner<float>::ToneStage;
using halvern_test::sineAmplitude;

// Parameter value (-100..100) to the stage's normalised control, as the processor converts it.
float control (float value)
{
    // Maps -100 to 0, 0 to 0.5 and 100 to 1; values past the range clamp, so 130 gives 1.15 and
    // then 1.
    return juce::jlimit (0.0f, 1.0f, (value + 100.0f) / 200.0f);
}

void setControls (ToneStage& stage, float bass, float mid, float treble, float pan)
{
    // Each control is stored with exchange and the previous value is discarded.
    stage.bassControl.exchange (control (bass));
    stage.midControl.exchange (control (mid));
    stage.trebleControl.exchange (control (treble));
    stage.panControl.exchange (control (pan));
}

// Runs the whole buffer through the stage in blocks of blockSize.
void runStage (ToneStage& stage, juce::AudioBuffer<float>& buffer, int blockSize = 512)
{
    juce::dsp::AudioBlock<float> block (buffer);

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        // The last block may be shorter: 4096 samples in blocks of 333 give twelve full blocks
        // (3996 samples) and a final block of 100.
        const auto n = std::min (blockSize, buffer.getNumSamples() - start);
        stage.process (block.getSubBlock ((size_t) start, (size_t) n));
    }
}

// Both channels carry the same sine, so the left and right results can be compared directly.
juce::AudioBuffer<float> stereoSine (double frequency, double sampleRate, int numSamples, float amplitude)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto v = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }

    return buffer;
}

// Transfer functions of the band-split filters at angular frequency w (radians per sample),
// derived from their difference equations independently of the stage's code.
std::complex<double> firStage (double w, int cycleEnd)
{
    // Each stage averages 2 * cycleEnd recent samples and subtracts one eighth of the next-older
    // run, matching the plain stage's loop with weight 1 / (2 * cycleEnd); at w = 0 both sums
    // equal width, giving (1.125 - 0.125) = 1, unity gain at DC.
    const int width = 2 * cycleEnd;
    std::complex<double> newer, older;

    for (int k = 0; k < width; ++k)
        newer += std::polar (1.0, -w * k);

    for (int k = width; k < 2 * width; ++k)
        older += std::polar (1.0, -w * k);

    return (1.125 * newer - 0.125 * older) / (double) width;
}

// State (A, B): A' = a u + (1 - a)(A + B), B' = a/2 (u - A + B); output A'.
// H(z) = z c (zI - M)^-1 b with c = (1, 0).
std::complex<double> iirStage (double w, double a)
{
    const std::complex<double> z = std::polar (1.0, w);
    // Entries are read off the update: A' = (1 - a) A + (1 - a) B + a u and B' = -a/2 A + a/2 B +
    // a/2 u.
    const double m00 = 1.0 - a, m01 = 1.0 - a, m10 = -0.5 * a, m11 = 0.5 * a;
    const double b0 = a, b1 = 0.5 * a;
    const auto det = (z - m00) * (z - m11) - m01 * m10;
    // The first row of the adjugate of (zI - M) is (z - m11, m01), giving the numerator; the extra
    // z is there because the output is the new A'. At z = 1 the numerator and det both equal 1.5a
    // - a^2, so DC passes unchanged.
    return z * ((z - m11) * b0 + m01 * b1) / det;
}

struct CutCase
{
    const char* band;
    double frequency;
    double sampleRate;
};

std::ostream& operator<< (std::ostream& os, const CutCase& c)
{
    return os << c.band << " at " << c.frequency << " Hz, " << c.sampleRate << " Hz";
}
} // namespace

//==============================================================================
// Silence, DC and the neutral path: the bands add up to the input, so only the
// feedback and the soft clip act; a steady level drops by about 14 per cent at 44.1 kHz.
TEST (ToneStage, NeutralControlsLowerDcByTheFeedbackAndTurnSilenceIntoTinyNoise)
{
    // 44100 samples hold one second, so the last sample read below lies well after the filters
    // have settled on the DC input.
    ToneStage stage (44100.0);
    juce::AudioBuffer<float> buffer (2, 44100);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        buffer.setSample (0, i, 0.1f);
        buffer.setSample (1, i, -0.1f);
    }

    runStage (stage, buffer);

    const auto left = buffer.getSample (0, 44099);
    const auto right = buffer.getSample (1, 44099);
    // Opposite signs on the two channels show the drop is symmetric and not an offset.
    EXPECT_NEAR (left / 0.1, 0.859, 0.004);
    EXPECT_NEAR (right / -0.1, 0.859, 0.004);

    ToneStage quiet (48000.0);
    juce::AudioBuffer<float> silence (2, 4800);
    silence.clear();
    // With all-zero input the stage substitutes scaled dither for each sample, so the output is
    // non-zero but tiny.
    runStage (quiet, silence);

    int nonZero = 0;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < silence.getNumSamples(); ++i)
        {
            const auto v = silence.getSample (ch, i);
            ASSERT_LT (std::abs (v), 1.0e-6f);
            nonZero += v != 0.0f ? 1 : 0;
        }

    // 2 channels of 4800 samples give 9600 values; more than 9000 of them must be non-zero.
    EXPECT_GT (nonZero, 9000);
}

// Every extreme setting on loud noise: the soft clip keeps the output inside +-0.86, never NaN.
TEST (ToneStage, ExtremeControlsOnLoudNoiseStayBoundedAndFinite)
{
    std::mt19937 rng (1234);
    std::uniform_real_distribution<float> noise (-2.0f, 2.0f);
    const float settings[] = { -100.0f, 0.0f, 100.0f };
    float loudest = 0.0f;

    // Two rates times 3^4 control combinations give 162 runs, each on fresh noise up to twice full
    // scale.
    for (auto rate : { 44100.0, 192000.0 })
        for (auto bass : settings)
            for (auto mid : settings)
                for (auto treble : settings)
                    for (auto pan : settings)
                    {
                        SCOPED_TRACE (testing::Message() << "rate " << rate << " bass " << bass << " mid " << mid
                                                         << " treble " << treble << " pan " << pan);
                        ToneStage stage (rate);
                        setControls (stage, bass, mid, treble, pan);
                        juce::AudioBuffer<float> buffer (2, 4096);

                        for (int ch = 0; ch < 2; ++ch)
                            for (int i = 0; i < buffer.getNumSamples(); ++i)
                                buffer.setSample (ch, i, noise (rng));

                        // A block size of 333 does not divide 4096, so a short final block is also
                        // exercised.
                        runStage (stage, buffer, 333);

                        for (int ch = 0; ch < 2; ++ch)
                            for (int i = 0; i < buffer.getNumSamples(); ++i)
                            {
                                const auto v = buffer.getSample (ch, i);
                                ASSERT_TRUE (std::isfinite (v));
                                ASSERT_LE (std::abs (v), 0.86f);
                                loudest = std::max (loudest, std::abs (v));
                            }
                    }

    // The bound is reached, not met by silence.
    EXPECT_GT (loudest, 0.85f);
}

// Pan attenuates one side in powers of two; -25..+25 leaves both alone.
TEST (ToneStage, PanGainsFollowTheStepTable)
{
    struct Row { float pan; double left, right; };
    const Row table[] = {
        { 0.0f, 1.0, 1.0 },     { 25.0f, 1.0, 1.0 },    { -25.0f, 1.0, 1.0 },
        { 26.0f, 0.5, 1.0 },    { 49.0f, 0.5, 1.0 },    { 50.0f, 0.25, 1.0 },
        { 60.0f, 0.25, 1.0 },   { 70.0f, 0.125, 1.0 },  { 93.0f, 1.0 / 16384.0, 1.0 },
        { 95.0f, 0.0, 1.0 },    { 100.0f, 0.0, 1.0 },   { -26.0f, 1.0, 0.5 },
        { -70.0f, 1.0, 0.125 }, { -100.0f, 1.0, 0.0 },
    };

    constexpr double rate = 48000.0;
    const auto reference = [&] (float pan)
    {
        ToneStage stage (rate);
        setControls (stage, 0.0f, 0.0f, 0.0f, pan);
        auto buffer = stereoSine (1000.0, rate, 24000, 0.05f);
        runStage (stage, buffer);
        return std::make_pair (sineAmplitude (buffer, 0, 1000.0, rate, 12000, 12000),
                               sineAmplitude (buffer, 1, 1000.0, rate, 12000, 12000));
    };

    const auto neutral = reference (0.0f);
    // Guards the ratios below against dividing by a near-silent reference.
    ASSERT_GT (neutral.first, 0.03);

    for (const auto& row : table)
    {
        SCOPED_TRACE (testing::Message() << "pan " << row.pan);
        // Gains are exact powers of two or zero, so they are compared exactly; for pan 26 the
        // normalised control is 0.63, p = 0.26, 1 / (1 - 0.26) floors to 1, steps = 0 and the gain
        // is 2^-1 = 0.5.
        const auto gains = ToneStage::panGains (control (row.pan));
        EXPECT_EQ (gains.first, row.left);
        EXPECT_EQ (gains.second, row.right);

        const auto measured = reference (row.pan);
        // At amplitude 0.05 the soft clip is close to linear, so the measured amplitude ratio
        // follows the pan gain; the 2e-6 absolute term lets zero gains pass despite dither
        // residue.
        EXPECT_NEAR (measured.first / neutral.first, row.left, 1.0e-3 * row.left + 2.0e-6);
        EXPECT_NEAR (measured.second / neutral.second, row.right, 1.0e-3 * row.right + 2.0e-6);
    }
}

// Cutting a band to -100 removes exactly that band: the remaining response matches the
// band-split filters' own transfer functions, and the named frequency is clearly lowered.
TEST (ToneStage, CuttingABandRemovesItsPartOfTheSpectrum)
{
    const CutCase cases[] = {
        { "bass", 40.0, 48000.0 },     { "bass", 40.0, 44100.0 },   { "bass", 40.0, 96000.0 },
        { "bass", 40.0, 192000.0 },    { "treble", 18000.0, 48000.0 }, { "treble", 18000.0, 44100.0 },
        { "treble", 18000.0, 96000.0 }, { "mid", 1000.0, 48000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c);
        // One second of signal, of which only the second half is measured so the filters have
        // settled.
        const auto numSamples = (int) c.sampleRate;
        const auto measure = [&] (bool cut)
        {
            ToneStage stage (c.sampleRate);
            const std::string band (c.band);
            // Only the named band is cut; amount(0) is -1, so shape multiplies that band by (1 -
            // 1) = 0 and removes it.
            setControls (stage, cut && band == "bass" ? -100.0f : 0.0f, cut && band == "mid" ? -100.0f : 0.0f,
                         cut && band == "treble" ? -100.0f : 0.0f, 0.0f);
            auto buffer = stereoSine (c.frequency, c.sampleRate, numSamples, 0.1f);
            runStage (stage, buffer);
            return sineAmplitude (buffer, 0, c.frequency, c.sampleRate, numSamples / 2, numSamples / 2);
        };

        const auto ratio = measure (true) / measure (false);

        // 44.1 and 48 kHz give cycleEnd 1, 96 kHz gives 2, and 192 kHz gives 4 (192000 / 44100
        // floors to 4); a is 0.024 except 0.012 at 2 and 0.006 at 3.
        const auto cycleEnd = juce::jlimit (1, 4, (int) std::floor (c.sampleRate / 44100.0));
        const double a = cycleEnd == 2 ? 0.012 : (cycleEnd == 3 ? 0.006 : 0.024);
        const auto w = 2.0 * juce::MathConstants<double>::pi * c.frequency / c.sampleRate;
        // Three FIR stages make the low band and five IIR stages more make the bass part; treble
        // is 1 - low and mid is low - bassLow.
        const auto low = std::pow (firStage (w, cycleEnd), 3);
        const auto bassLow = low * std::pow (iirStage (w, a), 5);
        const std::string band (c.band);
        // Cutting bass leaves treble plus mid, 1 - bassLow; cutting treble leaves low; cutting mid
        // leaves 1 - low + bassLow.
        const auto expected = band == "bass" ? std::abs (1.0 - bassLow)
                            : band == "treble" ? std::abs (low)
                            : std::abs (1.0 - low + bassLow);

        // Records the measured ratio in the test's report output under a name such as bass_48000.
        RecordProperty ((band + "_" + std::to_string ((int) c.sampleRate)).c_str(), std::to_string (ratio));
        EXPECT_NEAR (ratio, expected, 0.01 * expected + 1.0e-3);
        // The bass bound is looser, since at 40 Hz the bass cut leaves more residue.
        EXPECT_LT (ratio, band == "bass" ? 0.8 : 0.5);
    }
}

// A one-channel block is the left side alone: channel 1 of the buffer is never touched and
// the left result equals that of a stereo run; the right dither keeps advancing.
TEST (ToneStage, MonoBlockLeavesChannelOneAlone)
{
    constexpr double rate = 48000.0;
    ToneStage mono (rate), stereo (rate);
    setControls (mono, 60.0f, -30.0f, 20.0f, 40.0f);
    setControls (stereo, 60.0f, -30.0f, 20.0f, 40.0f);
    // Copying the dither seeds makes both stages dither identically, so their left outputs can
    // match bit for bit.
    stereo.ditherStateL = mono.ditherStateL;
    stereo.ditherStateR = mono.ditherStateR;
    const auto rightSeed = mono.ditherStateR;

    auto monoBuffer = stereoSine (300.0, rate, 4800, 0.5f);
    // Channel 1 gets a distinct step pattern, so any write to it shows up as a change.
    for (int i = 0; i < monoBuffer.getNumSamples(); ++i)
        monoBuffer.setSample (1, i, 0.25f * (float) ((i % 7) - 3));

    const juce::AudioBuffer<float> untouched (monoBuffer);
    auto stereoBuffer = stereoSine (300.0, rate, 4800, 0.5f);

    juce::dsp::AudioBlock<float> monoBlock (monoBuffer);
    mono.process (monoBlock.getSubsetChannelBlock (0, 1));
    stereo.process (juce::dsp::AudioBlock<float> (stereoBuffer));

    for (int i = 0; i < monoBuffer.getNumSamples(); ++i)
    {
        ASSERT_EQ (monoBuffer.getSample (1, i), untouched.getSample (1, i)) << i;
        ASSERT_EQ (monoBuffer.getSample (0, i), stereoBuffer.getSample (0, i)) << i;
    }

    // Confirms that the left channel was actually processed.
    EXPECT_NE (monoBuffer.getSample (0, 4000), untouched.getSample (0, 4000));

    // Steps the right seed once per sample with the same 13, 17, 5 shifts the plain stage uses for
    // a channel it does not process.
    auto expectedRight = rightSeed;
    for (int i = 0; i < 4800; ++i)
    {
        expectedRight ^= expectedRight << 13;
        expectedRight ^= expectedRight >> 17;
        expectedRight ^= expectedRight << 5;
    }
    EXPECT_EQ (mono.ditherStateR, expectedRight);
    EXPECT_EQ (mono.ditherStateR, stereo.ditherStateR);
}

// A boosted band is bent by the sine: a low-level bass boost at +100 raises 40 Hz,
// while the stage's output never leaves the soft clip's range.
TEST (ToneStage, BoostingBassRaisesLowFrequencies)
{
    constexpr double rate = 48000.0;
    const auto measure = [&] (float bass)
    {
        ToneStage stage (rate);
        setControls (stage, bass, 0.0f, 0.0f, 0.0f);
        auto buffer = stereoSine (40.0, rate, 48000, 0.05f);
        runStage (stage, buffer);
        return sineAmplitude (buffer, 0, 40.0, rate, 24000, 24000);
    };

    const auto neutral = measure (0.0f);
    // At +100 the control is 1 and amount is 3, so shape gives 3 sin(x pi/2), about 4.7x for small
    // x; at +50 amount is 1.5, about 2.4x. This is why the bounds are 2.5 and 1.5.
    const auto boosted = measure (100.0f);
    const auto half = measure (50.0f);
    EXPECT_GT (boosted / neutral, 2.5);
    EXPECT_GT (half / neutral, 1.5);
    EXPECT_LT (half, boosted);
}

// A NaN or infinite sample counts as silence: the stage goes on exactly as if it had been 0,
// instead of carrying the value in its filters for good.
TEST (ToneStage, NonFiniteSamplesCountAsSilence)
{
    constexpr double rate = 48000.0;
    ToneStage clean (rate), dirty (rate);
    setControls (clean, 40.0f, -20.0f, 60.0f, 0.0f);
    setControls (dirty, 40.0f, -20.0f, 60.0f, 0.0f);
    // Equal dither seeds matter because a zero sample is replaced by dither, and a junk sample
    // must get that same value.
    dirty.ditherStateL = clean.ditherStateL;
    dirty.ditherStateR = clean.ditherStateR;

    auto withZeros = stereoSine (500.0, rate, 4800, 0.5f);
    auto withJunk = withZeros;
    const float junk[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity() };

    // NaN, +inf and -inf land at samples 100, 800 and 1500 on both channels, with zeros at the
    // same places in the clean copy.
    for (int k = 0; k < 3; ++k)
        for (int ch = 0; ch < 2; ++ch)
        {
            withZeros.setSample (ch, 100 + 700 * k, 0.0f);
            withJunk.setSample (ch, 100 + 700 * k, junk[k]);
        }

    runStage (clean, withZeros, 256);
    runStage (dirty, withJunk, 256);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < withJunk.getNumSamples(); ++i)
        {
            ASSERT_TRUE (std::isfinite (withJunk.getSample (ch, i))) << i;
            // Exact equality shows that no trace of the junk value remains in any filter state.
            ASSERT_EQ (withJunk.getSample (ch, i), withZeros.getSample (ch, i)) << i;
        }
}

//==============================================================================
namespace
{
// The stage written out plainly, one sample and channel at a time, with the library's sin and
// cos, frexpf and the dither factor in extended precision.
struct PlainToneStage
{
    explicit PlainToneStage (double rate) : sampleRate (rate) {}

    // Maps the control 0..1 onto -1..3: 0 gives -1, 0.5 gives 0 and 1 gives 3, with the negative
    // side scaled down by three.
    static double amount (float c)
    {
        const auto a = 6.0 * (double) c - 3.0;
        return a < 0.0 ? a / 3.0 : a;
    }

    // For k above zero it blends the input with k sin(x pi/2), turning purely sinusoidal once k
    // reaches 1. For k below zero it clamps x and bends it with a cosine, scaled by (1 - m), which
    // is zero at k = -1. At k = 0 it returns x unchanged.
    static double shape (double x, double k)
    {
        if (k > 0.0)
            return x * (1.0 - std::min (k, 1.0)) + k * std::sin (x * juce::MathConstants<double>::halfPi);

        if (k < 0.0)
        {
            x = juce::jlimit (-1.0, 1.0, x);
            const auto m = std::min (-k, 1.0);
            return x > 0.0 ? (1.0 - m) * (x + 1.0 - std::cos (m * x)) : (1.0 - m) * (x + std::cos (-m * x) - 1.0);
        }

        return x;
    }

    void process (float* const* data, int numChannels, int n, float bassC, float midC, float trebleC, float panC)
    {
        const auto overallscale = sampleRate * (1.0 / 44100.0);
        const auto cycleEnd = (int) juce::jlimit (1.0, 4.0, std::floor (overallscale));
        const auto treble = amount (trebleC);
        // Mid and bass keep the previous block's amount in A and the new one in B for the in-block
        // glide; treble is not glided.
        midA = midB; midB = amount (midC);
        bassA = bassB; bassB = amount (bassC);
        const double a = cycleEnd == 2 ? 0.012 : (cycleEnd == 3 ? 0.006 : 0.024);

        const auto p = 2.0 * (double) panC - 1.0;
        int steps = 16;
        // At p = 0.93, 1 / 0.07 floors to 14, giving steps 13 and a gain of 2^-14; at p = 0.95 the
        // value 20 caps at 17, giving steps 16 and a gain of zero.
        if (1.0 - std::abs (p) > 0.0)
            steps = (int) std::min (std::max (std::floor (1.0 / (1.0 - std::abs (p))), 0.0), 17.0) - 1;
        const auto step = steps < 16 ? std::pow (2.0, -(steps + 1)) : 0.0;
        // The gain is applied only beyond 0.25 either way, so pans from -25 to +25 leave both
        // sides at 1.
        const double gain[2] = { p > 0.25 ? step : 1.0, p < -0.25 ? step : 1.0 };

        const auto slewAmount = 0.0011 / overallscale;
        const auto weight = 1.0 / (2.0 * cycleEnd);

        for (int i = 0; i < n; ++i)
        {
            // t falls from (n - 1) / n at the first sample to 0 at the last, so the block ends
            // exactly on the new value; a one-sample block jumps at once.
            const auto t = (double) (n - 1 - i) / (double) n;
            const auto mid = midA * t + midB * (1.0 - t);
            const auto bass = bassA * t + bassB * (1.0 - t);
            // pos counts down through 59..0, and the first sample moves it from 1 to 0.
            pos = pos > 0 ? pos - 1 : pos + 59;

            for (int ch = 0; ch < 2; ++ch)
            {
                auto& d = dither[ch];

                // A channel that is absent still advances its dither, keeping the right-hand state
                // in step with a stereo run.
                if (ch >= numChannels)
                {
                    d ^= d << 13; d ^= d >> 17; d ^= d << 5;
                    continue;
                }

                auto x = (double) data[ch][i];
                // Near-zero input, including exact zero, becomes dither times 1.18e-17, at most
                // about 5e-8.
                if (std::abs (x) < 1.18e-23)
                    x = (double) d * 1.18e-17;

                auto low = x;
                for (int s = 0; s < 3; ++s)
                {
                    auto* r = ring[ch][s];
                    // Each value is written at pos and pos + 60, so reads at pos + k for k up to 4
                    // * cycleEnd - 1 need no wrap; because pos decreases, pos + k is k samples
                    // older.
                    r[pos] = low;
                    r[pos + 60] = low;
                    double sum = 0.0;
                    for (int k = 0; k < 2 * cycleEnd; ++k)
                        sum += r[pos + k];
                    auto v = 1.125 * (sum * weight);
                    for (int k = 2 * cycleEnd; k < 4 * cycleEnd; ++k)
                        v += -0.125 * weight * r[pos + k];
                    low = v;
                }

                const auto trebleBand = x - low;
                auto bassLow = low;
                for (int s = 0; s < 5; ++s)
                {
                    auto& A = iir[s][ch][0];
                    auto& B = iir[s][ch][1];
                    // newB and newA are both computed from the old A and B before either is
                    // overwritten.
                    const auto newB = ((bassLow - A) + B) * a * 0.5;
                    const auto newA = a * bassLow + (A + B) * (1.0 - a);
                    A = newA; B = newB;
                    bassLow = newA;
                }

                // The mid and bass bands are clamped to -1..1 before shaping; the treble band is
                // not.
                const auto midBand = juce::jlimit (-1.0, 1.0, low - bassLow);
                const auto bassBand = juce::jlimit (-1.0, 1.0, bassLow);
                const auto out = (shape (trebleBand, treble) + shape (midBand, mid) + shape (bassBand, bass)) * gain[ch];

                auto& s1 = slew[0][ch];
                auto& s2 = slew[1][ch];
                auto& s3 = slew[2][ch];
                // slewAmount is divided by overallscale, so the per-sample drive shrinks as the
                // rate rises.
                const auto dd = slewAmount * out;
                auto g = std::abs (dd) * 0.5 + 0.5;
                const auto y1 = s1 + g * std::sin (s1 - dd);
                s1 = g * y1;
                g = std::abs (y1) * 0.5 + 0.5;
                const auto y2 = s2 + g * std::sin (s2 - y1);
                s2 = g * y2;
                g = std::abs (y2) * 0.5 + 0.5;
                const auto y3 = s3 + g * std::sin (s3 - y2);
                s3 = g * y3;

                // The output is summed with 16 times the clamped third slew stage and then limited
                // to plus or minus 1.097.
                const auto z = juce::jlimit (-1.097, 1.097, out + 16.0 * juce::jlimit (-0.25, 0.25, y3));
                // The z == 0 guard avoids dividing by zero; for small z, sin(z|z|)/|z| is close to
                // z, so the result is close to z near silence.
                const auto q = std::sin (z * std::abs (z)) / (z == 0.0 ? 1.0 : std::abs (z));
                auto result = 0.8 * q + 0.2 * std::sin (z);

                int e = 0;
                std::frexp ((float) result, &e);
                d ^= d << 13; d ^= d >> 17; d ^= d << 5;
                // frexp gives the exponent e of the float result, and the noise scales as 2^(e+62)
                // * 5.5e-36 * (d - 2^31 + 1), roughly plus or minus 5.4e-8 * 2^e. That is just
                // under one float step, 2^(e-24).
                result = (double) ((long double) result
                                   + (long double) ((double) d - 2147483647.0) * 5.5e-36L * std::ldexp (1.0L, e + 62));
                data[ch][i] = (float) result;
            }
        }
    }

    double sampleRate;
    std::uint32_t dither[2] {};
    double slew[3][2] {};
    // Per channel, three FIR stages with 120 slots each hold two copies of a 60-sample history.
    double ring[2][3][120] {};
    int pos = 1;
    // Per IIR stage and channel, the pair A and B of the state update.
    double iir[5][2][2] {};
    double midA = 0, midB = 0, bassA = 0, bassB = 0;
};

class MatchesThePlainComputation : public testing::TestWithParam<kernel_build::Build>
{
protected:
    // Enters the kernel build named by the test parameter before each test body runs.
    void SetUp() override { build.enter (GetParam()); }
    halvern_test::KernelBuildScope build;
};
} // namespace

// The stage gives the plain computation's samples: every control setting and rate, loud,
// quiet and silent input, mono and stereo, odd block sizes with controls moving between blocks.
TEST_P (MatchesThePlainComputation, EveryControlRateAndBlockSize)
{
    struct Setting { double rate; float bass, mid, treble, pan; int channels; float level; };
    // 132300 Hz is three times 44100 and so exercises cycleEnd 3; level 3.0 drives the clip hard,
    // 1e-4 stays tiny, and one case is mono.
    const Setting settings[] = {
        { 44100.0, 0, 0, 0, 0, 2, 0.5f },           { 48000.0, 100, -100, 37, -60, 2, 0.8f },
        { 48000.0, -100, 100, -100, 30, 2, 1.5f },  { 96000.0, -45, 20, 100, 95, 2, 0.3f },
        { 192000.0, 70, -70, -10, -26, 2, 0.6f },   { 48000.0, 10, -30, 80, 0, 1, 0.7f },
        { 44100.0, -20, 60, -60, 50, 2, 1.0e-4f },  { 132300.0, 100, 100, 100, 0, 2, 3.0f },
    };

    std::mt19937 rng (77);
    long samples = 0, identical = 0;

    for (const auto& s : settings)
    {
        SCOPED_TRACE (testing::Message() << "rate " << s.rate << " bass " << s.bass << " mid " << s.mid
                                         << " treble " << s.treble << " pan " << s.pan << " channels " << s.channels);
        ToneStage stage (s.rate);
        PlainToneStage plain (s.rate);
        plain.dither[0] = stage.ditherStateL;
        plain.dither[1] = stage.ditherStateR;

        constexpr int length = 24000;
        juce::AudioBuffer<float> buffer (2, length);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        for (int i = 0; i < length; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto tone = std::sin (juce::MathConstants<double>::twoPi * (110.0 * (ch + 1)) * i / s.rate);
                auto v = s.level * (float) (0.6 * tone + 0.4 * noise (rng));
                // A stretch of silence and one of near-silence.
                if (i >= 6000 && i < 7000) v = 0.0f;
                // Scaling by 1e-22 pushes samples near the 1.18e-23 dither threshold, on either
                // side of it depending on the level.
                if (i >= 7000 && i < 8000) v *= 1.0e-22f;
                buffer.setSample (ch, i, v);
            }

        auto expected = buffer;
        int start = 0, block = 0;

        while (start < length)
        {
            // The sizes cycle through 1, 7, 480, 333 and 2048, 2869 samples per round, so block
            // boundaries fall at uneven positions.
            static constexpr int blockSizes[] = { 1, 7, 480, 333, 2048 };
            const auto n = std::min (blockSizes[block % 5], length - start);
            // Bass and mid glide within a block when they move.
            const auto wobble = (float) (block % 3) * 15.0f;
            const auto bass = juce::jlimit (-100.0f, 100.0f, s.bass + wobble);
            const auto mid = juce::jlimit (-100.0f, 100.0f, s.mid - wobble);
            setControls (stage, bass, mid, s.treble, s.pan);

            juce::dsp::AudioBlock<float> whole (buffer);
            stage.process (whole.getSubsetChannelBlock (0, (size_t) s.channels).getSubBlock ((size_t) start, (size_t) n));

            float* ptrs[2] = { expected.getWritePointer (0, start), expected.getWritePointer (1, start) };
            // The plain stage receives the same control values, converted the same way, on the
            // same block boundaries.
            plain.process (ptrs, s.channels, n, control (bass), control (mid), control (s.treble), control (s.pan));

            start += n;
            ++block;
        }

        double level = 0.0;

        for (int ch = 0; ch < s.channels; ++ch)
            for (int i = 0; i < length; ++i)
            {
                const auto got = buffer.getSample (ch, i), want = expected.getSample (ch, i);
                // floatSteps counts representable floats between the two values; more than one
                // step apart fails the test.
                ASSERT_LE (floatSteps (got, want), 1) << "channel " << ch << " sample " << i << ": " << got << " vs " << want;
                identical += got == want ? 1 : 0;
                ++samples;
                level = std::max (level, (double) std::abs (want));
            }

        // Guards against a near-silent output passing trivially; the min handles loud inputs that
        // the clip limits below 1.
        EXPECT_GT (level, 0.1 * std::min (s.level, 1.0f));
        // The right dither must end at the same state, mono case included.
        EXPECT_EQ (stage.ditherStateR, plain.dither[1]);
    }

    // One float step apart at most, and only where the last bits of the double computation
    // decide the float's rounding: the stage's fitted sine and cosine series, its fused
    // multiply-adds and the feedback's left-out x^5/120 (below 8e-15) all lie some seven
    // decimal orders below a float step of the output.
    RecordProperty ("samples_one_step_off", std::to_string (samples - identical) + " of " + std::to_string (samples));
    // More than 99.9 per cent of all compared samples must be bit-identical.
    EXPECT_GT ((double) identical / (double) samples, 0.999);
}

// The tone stage has no AVX-512 build of its own; that build runs the AVX2 loops.
INSTANTIATE_TEST_SUITE_P (Builds, MatchesThePlainComputation,
                          testing::Values (kernel_build::Build::sse2, kernel_build::Build::avx2Fma),
                          halvern_test::kernelBuildName);
