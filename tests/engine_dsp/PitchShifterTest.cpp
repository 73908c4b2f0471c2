/*
 * Checks the pitch shifter's output frequency, level and latency, and compares it with a plain
 * phase vocoder written out in this file. Most tests push a generated signal through the shift
 * helper, which renders a fresh mono state block by block, then compare spectra, levels or whole
 * sample vectors. PlainShifter uses the same FIFO, frame and overlap-add layout as the shifter.
 * The parametrised suites run both on every kernel build and ratio, and their difference must stay
 * under 5e-4 of the signal level. Several tests use exact vector equality, so block size, in-place
 * buffers and per-channel processing must not change a single bit.
 */
#include "engine/PitchShifter.h"
#include "tests/common/KernelBuilds.h"
#include "tests/engine_dsp/SignalTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace halvern_test;
using Mono = smb::PitchShifterMono<float>;

namespace
{
// Denormals flushed, as every render on the pool is.
std::vector<float> shift (const std::vector<float>& in, double sampleRate, float ratio, int blockSize)
{
    const juce::ScopedNoDenormals noDenormals;
    // A new state for each call, so the result depends only on the input, the ratio and the block
    // size.
    auto state = std::make_unique<Mono> (sampleRate);
    state->setPitch (ratio);
    std::vector<float> out (in.size());

    for (size_t i = 0; i < in.size(); i += (size_t) blockSize)
    {
        // The last block may be shorter: 60000 samples in blocks of 7 leave a final block of 60000
        // - 8571 * 7 = 3 samples.
        const auto n = (int) std::min ((size_t) blockSize, in.size() - i);
        state->render (in.data() + i, out.data() + i, n);
    }

    return out;
}

// One case: a sine's frequency, the sample rate and the pitch ratio to apply.
struct RatioCase { double inputHz; double sampleRate; double ratio; };

class ShiftsSineByRatio : public ::testing::TestWithParam<RatioCase> {};
} // namespace

TEST_P (ShiftsSineByRatio, OutputFrequencyIsInputTimesRatio)
{
    const auto c = GetParam();
    // The input is 1.5 s long, and the analysis covers 0.25 s to 1.25 s.
    const int total = (int) (c.sampleRate * 1.5);
    const auto out = shift (sine (c.inputHz, c.sampleRate, total), c.sampleRate, (float) c.ratio, 512);

    const int start = (int) (c.sampleRate * 0.25);  // well past the latency
    const int len = (int) c.sampleRate;
    const double want = c.inputHz * c.ratio;
    const double got = peakHz (out, start, len, c.sampleRate);

    // peakHz must be within 0.5 Hz of inputHz * ratio; for example, 1000 Hz at ratio 0.75 should
    // read 750 Hz.
    EXPECT_NEAR (got, want, 0.5) << "in " << c.inputHz << " Hz, ratio " << c.ratio;
    // Not silence, and mostly the one shifted partial.
    EXPECT_GT (rms (out, start, len), 0.1);
    EXPECT_GT (sineFitSnrDb (out, start, len, got, c.sampleRate), 12.0);
}

INSTANTIATE_TEST_SUITE_P (Ratios, ShiftsSineByRatio,
                          ::testing::Values (RatioCase { 440.0, 48000.0, 1.0 },
                                             RatioCase { 440.0, 48000.0, 1.4983070768766815 },   // +7 st
                                             RatioCase { 440.0, 48000.0, 2.0 },                  // +12 st
                                             RatioCase { 440.0, 48000.0, 0.47193715634084676 },  // -13 st
                                             RatioCase { 440.0, 48000.0, 1.0293022366434921 },   // +50 ct
                                             RatioCase { 440.0, 48000.0, 0.5 },
                                             RatioCase { 1000.0, 44100.0, 0.75 },
                                             RatioCase { 3000.0, 96000.0, 1.2599210498948732 },  // +4 st
                                             RatioCase { 5000.0, 48000.0, 0.9438743126816935 })); // -1 st

// The wet path must have the dry path's level at ratio 1, or the mix and the bypass
// crossfade jump. Tones low and high in the band, on a bin and between bins.
TEST (PitchShifterMono, UnityGainAtRatioOne)
{
    constexpr double sr = 48000.0, amplitude = 0.5;

    for (double hz : { 97.0, 440.0, 1000.0, 2345.6, 4700.0, 11000.0 })
    {
        // Two seconds per tone; the window below starts at sample 24000 (half a second) and spans
        // 48000 samples.
        const auto out = shift (sine (hz, sr, 2 * 48000, amplitude), sr, 1.0f, 512);

        // One second well past the latency; the level of a sine is its amplitude / sqrt 2.
        const double gainDb = 20.0 * std::log10 (rms (out, 24000, 48000) / (amplitude / std::sqrt (2.0)));
        // 0.1 dB is about 1.2 % in amplitude.
        EXPECT_NEAR (gainDb, 0.0, 0.1) << hz << " Hz";
        // and that level is the tone itself, not noise around it.
        EXPECT_GT (sineFitSnrDb (out, 24000, 48000, hz, sr), 30.0) << hz << " Hz";
    }
}

namespace
{
// The vocoder written out plainly: textbook transform, libm in double for every angle,
// full complex inverse. The shifter must give the same signal within float rounding.
struct PlainShifter
{
    // n is the frame length and os the overlap factor, so hop = n / os = 128. fifoLatency = n -
    // hop, so each hop of new input fills the FIFO's top 128 entries and the lower 896 hold
    // earlier samples.
    static constexpr int n = 1024, n2 = 512, os = 8, hop = 128, fifoLatency = 896;

    // At 48 kHz, freqPerBin = 48000 / 1024 = 46.875 Hz.
    explicit PlainShifter (double sr) : freqPerBin (sr / n) {}

    void render (const float* in, float* out, int num, float ratio)
    {
        // Bin k's expected phase advance per hop is k * expct, where expct = 2 pi * 128 / 1024 =
        // pi / 4.
        const double expct = 2.0 * pi * hop / n;

        for (int i = 0; i < num; ++i)
        {
            inFifo[(size_t) rover] = in[i];
            // Output is read from outFifo at the same offset the input was written to; rover -
            // fifoLatency runs from 0 to 127.
            out[i] = outFifo[(size_t) (rover - fifoLatency)];

            // A frame runs only when hop new samples have arrived, that is, when rover reaches n.
            // Blocks of any size therefore produce the same frames.
            if (++rover < n)
                continue;

            rover = fifoLatency;

            for (int k = 0; k < n; ++k)
            {
                // Hann window, 0 at k = 0 and 1 at k = n / 2. The buffer holds interleaved complex
                // values with zero imaginary parts.
                const double w = -0.5 * std::cos (2.0 * pi * k / n) + 0.5;
                ws[(size_t) (2 * k)] = (float) (inFifo[(size_t) k] * w);
                ws[(size_t) (2 * k + 1)] = 0.0f;
            }

            // Forward transform of n interleaved complex values; the inverse below passes true.
            smb::fftReference (ws.data(), n, false);

            for (int k = 0; k <= n2; ++k)
            {
                const double re = ws[(size_t) (2 * k)], im = ws[(size_t) (2 * k + 1)];
                // The magnitude is doubled to make up for the negative-frequency half, which the
                // synthesis discards.
                const double mag = 2.0 * std::sqrt (re * re + im * im);
                // A zero imaginary part gives phase 0, even where the real part is negative and
                // atan2 would return pi.
                const double phase = im == 0.0 ? 0.0 : std::atan2 (im, re);
                double d = phase - lastPhase[(size_t) k];
                lastPhase[(size_t) k] = (float) phase;
                // d becomes the deviation from the bin's expected advance of k * pi / 4.
                d -= k * expct;
                long q = (long) (d / pi);
                // q is d / pi truncated toward zero; an odd q moves one step away from zero to
                // even, so subtracting q * pi wraps d into about -pi..pi. Example: d = 4.0 gives q
                // = 1, then 2, and d = 4.0 - 2 pi ≈ -2.28.
                q = q >= 0 ? q + (q & 1) : q - (q & 1);
                d -= pi * (double) q;
                // A hop is 1/os of a frame, so a phase deviation of 2 pi / os rad per hop is one
                // bin. d is now in bins.
                d = os * d / (2.0 * pi);
                // Estimated frequency of the bin's partial; for example, bin 10 at 48 kHz with d =
                // 0.2 gives (10 + 0.2) * 46.875 = 478.125 Hz.
                anaFreq[(size_t) k] = (float) (k * freqPerBin + d * freqPerBin);
                anaMagn[(size_t) k] = (float) mag;
            }

            // Cleared every frame, because the mapping below can leave target bins unwritten.
            std::fill (synMagn.begin(), synMagn.end(), 0.0f);
            std::fill (synFreq.begin(), synFreq.end(), 0.0f);

            for (int k = 0; k <= n2; ++k)
            {
                // The target bin is k * ratio truncated, computed in float. At ratio 0.5, bins 2
                // and 3 both land on 1: their magnitudes add, and bin 3's frequency, written last,
                // wins. At ratio 2 only even bins get energy, and source bins above 256 fall off
                // the top.
                const auto index = (long) ((float) k * ratio);

                if (index <= n2)
                {
                    synMagn[(size_t) index] += anaMagn[(size_t) k];
                    synFreq[(size_t) index] = anaFreq[(size_t) k] * ratio;
                }
            }

            for (int k = 0; k <= n2; ++k)
            {
                // The analysis steps run backwards: frequency to bin deviation, then to phase
                // change per hop, plus the bin's expected advance.
                double d = synFreq[(size_t) k] - k * freqPerBin;
                d /= freqPerBin;
                d = 2.0 * pi * d / os;
                d += k * expct;
                // The running phase is kept in double and wrapped into -pi..pi by remainder every
                // frame, so it never grows large enough to lose its fraction.
                sumPhase[(size_t) k] = std::remainder (sumPhase[(size_t) k] + d, 2.0 * pi);
                ws[(size_t) (2 * k)] = (float) (synMagn[(size_t) k] * std::cos (sumPhase[(size_t) k]));
                ws[(size_t) (2 * k + 1)] = (float) (synMagn[(size_t) k] * std::sin (sumPhase[(size_t) k]));
            }

            // Zeroes everything above bin n2's interleaved pair, so the inverse sees only
            // non-negative frequencies.
            std::fill (ws.begin() + n + 2, ws.end(), 0.0f);
            smb::fftReference (ws.data(), n, true);

            for (int k = 0; k < n; ++k)
            {
                const double w = -0.5 * std::cos (2.0 * pi * k / n) + 0.5;
                // Takes the real part only, windowed a second time. 0.375 is the mean of the
                // squared Hann window, and os frames overlap at every sample.
                accum[(size_t) k] += (float) (w * ws[(size_t) (2 * k)] / (0.375 * n * os));
            }

            // The lowest hop of the accumulator is complete and becomes the next hop of output.
            // Then the accumulator and the input FIFO both slide down by hop.
            std::copy (accum.begin(), accum.begin() + hop, outFifo.begin());
            // A frame never writes accum's top hop entries, so they stay zero and supply the zeros
            // slid into the end.
            std::copy (accum.begin() + hop, accum.begin() + n + hop, accum.begin());
            std::copy (inFifo.begin() + hop, inFifo.begin() + n, inFifo.begin());
        }
    }

    double freqPerBin;
    // Starting at fifoLatency makes the first frame run after 128 input samples, with the FIFO's
    // lower entries still zero.
    long rover = fifoLatency;
    std::vector<float> inFifo = std::vector<float> (n), outFifo = std::vector<float> (hop),
                       ws = std::vector<float> (2 * n), accum = std::vector<float> (n + hop),
                       lastPhase = std::vector<float> (n2 + 1), anaFreq = std::vector<float> (n2 + 1),
                       anaMagn = std::vector<float> (n2 + 1), synFreq = std::vector<float> (n2 + 1),
                       synMagn = std::vector<float> (n2 + 1);
    // Double, unlike the other buffers, so the accumulated synthesis phase keeps its precision
    // over long runs.
    std::vector<double> sumPhase = std::vector<double> (n2 + 1);
};

// The whole shifter on each build of its loops.
class MatchesPlainVocoder : public ::testing::TestWithParam<std::tuple<kernel_build::Build, float>>
{
protected:
    // SetUp enters the build named by the parameter before the test body runs, so every render in
    // the body uses that build.
    void SetUp() override { build.enter (std::get<0> (GetParam())); }
    KernelBuildScope build;
};

class RatioChangesMatchThePlainVocoder : public ::testing::TestWithParam<kernel_build::Build>
{
protected:
    // Same as above, with only the build as the parameter.
    void SetUp() override { build.enter (GetParam()); }
    KernelBuildScope build;
};
} // namespace

TEST_P (MatchesPlainVocoder, SameSignalWithinFloatRounding)
{
    const float ratio = std::get<1> (GetParam());
    constexpr double sr = 48000.0;
    // Two tones plus seeded noise, so many bins carry energy at once and the bin mapping is tested
    // beyond a single partial.
    auto in = sine (440.0, sr, 48000, 0.3);
    const auto a = sine (3130.0, sr, 48000, 0.2);
    const auto b = noise (48000, 11, 0.05);

    for (size_t i = 0; i < in.size(); ++i)
        in[i] += a[i] + b[i];

    const auto fast = shift (in, sr, ratio, 512);
    std::vector<float> plain (in.size());
    PlainShifter reference (sr);

    for (size_t i = 0; i < in.size(); i += 512)
        reference.render (in.data() + i, plain.data() + i, (int) std::min<size_t> (512, in.size() - i), ratio);

    double maxErr = 0;

    for (size_t i = 0; i < in.size(); ++i)
        maxErr = std::max (maxErr, (double) std::abs (fast[i] - plain[i]));

    // The error is measured against the reference's level from sample 2048 on, past the quiet
    // start. The ASSERT stops the ratio being meaningless if the reference were silent.
    const double level = rms (plain, 2048, 40000);
    ASSERT_GT (level, 0.1);
    EXPECT_LT (maxErr / level, 5e-4) << "max error " << maxErr;
}

INSTANTIATE_TEST_SUITE_P (BuildsAndRatios, MatchesPlainVocoder,
                          ::testing::Combine (::testing::ValuesIn (kernel_build::allBuilds),
                                              ::testing::Values (1.0f, 1.25f, 0.7f, 2.0f)),
                          [] (const auto& info)
                          {
                              // Test names give the ratio in hundredths: 0.7 gives _ratio70 and
                              // 1.25 gives _ratio125. lround stops a float product just below 70
                              // from truncating to 69.
                              const auto ratio = std::to_string ((int) std::lround (std::get<1> (info.param) * 100.0f));
                              return std::string (kernel_build::getName (std::get<0> (info.param))) + "_ratio" + ratio;
                          });

// Ratio changes move which bins are analysed and synthesised; every bin must carry on as if
// it had been all along. Each ratio holds for a quarter of a second.
TEST_P (RatioChangesMatchThePlainVocoder, EveryBinCarriesOn)
{
    constexpr double sr = 48000.0;
    constexpr int block = 512;
    const float ratios[] = { 2.0f, 0.7f, 1.5f, 2.0f, 0.5f, 1.0f, 1.25f };
    // 12000 samples, a quarter second at 48 kHz, per ratio: 84000 in all.
    const size_t length = 12000 * std::size (ratios);
    auto in = sine (440.0, sr, (int) length, 0.3);
    const auto a = sine (5130.0, sr, (int) length, 0.2);
    const auto b = noise ((int) length, 12, 0.05);

    for (size_t i = 0; i < in.size(); ++i)
        in[i] += a[i] + b[i];

    const juce::ScopedNoDenormals noDenormals;
    Mono state (sr);
    PlainShifter reference (sr);
    std::vector<float> fast (in.size()), plain (in.size());

    for (size_t i = 0; i < in.size(); i += block)
    {
        // The ratio comes from the block's first sample. 12000 is not a multiple of 512, so a
        // boundary block such as 11776..12287 runs wholly at the earlier ratio, in both shifters
        // alike.
        const float ratio = ratios[i / 12000];
        const auto n = (int) std::min<size_t> (block, in.size() - i);
        // setPitch is called before every block, even when the ratio has not changed.
        state.setPitch (ratio);
        state.render (in.data() + i, fast.data() + i, n);
        reference.render (in.data() + i, plain.data() + i, n, ratio);
    }

    double maxErr = 0;

    for (size_t i = 0; i < in.size(); ++i)
        maxErr = std::max (maxErr, (double) std::abs (fast[i] - plain[i]));

    const double level = rms (plain, 2048, (int) in.size() - 2048);
    ASSERT_GT (level, 0.1);
    EXPECT_LT (maxErr / level, 5e-4) << "max error " << maxErr;
}

INSTANTIATE_TEST_SUITE_P (Builds, RatioChangesMatchThePlainVocoder, ::testing::ValuesIn (kernel_build::allBuilds),
                          kernelBuildName);

TEST (PitchShifterMono, FirstHopOfAFreshStateIsExactlyZero)
{
    const auto in = noise (4096, 1, 0.9);
    // One 4096-sample call. Only the first Mono::stepSize samples must be exact zeros.
    const auto out = shift (in, 48000.0, 1.5f, 4096);

    for (int i = 0; i < Mono::stepSize; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << i;

    EXPECT_GT (rms (out, 1024, 3072), 0.05);  // the shifter is not just silent
}

TEST (PitchShifterMono, MeasuredDelayIsTheReportedLatency)
{
    // Cross-correlate noise with the unshifted output: the peak lag is the true delay.
    constexpr double sr = 48000.0;
    // Three seconds of seeded noise in 480-sample blocks. The window 4096..100096 plus the largest
    // lag of 2048 stays within the 144000 samples.
    const auto in = noise (3 * 48000, 77, 0.5);
    const auto out = shift (in, sr, 1.0f, 480);

    const int from = 4096, len = 96000;
    // bestLag stays -1 only if no lag correlates positively, and the EXPECT_EQ below then fails.
    int bestLag = -1;
    double best = 0, energyIn = 0, energyOut = 0;

    for (int i = 0; i < len; ++i)
        energyIn += (double) in[(size_t) (from + i)] * in[(size_t) (from + i)];

    // Lags 0..2048 cover twice the expected delay of 1024.
    for (int lag = 0; lag <= 2048; ++lag)
    {
        double acc = 0;

        for (int i = 0; i < len; ++i)
            acc += (double) in[(size_t) (from + i)] * out[(size_t) (from + i + lag)];

        if (acc > best)
        {
            best = acc;
            bestLag = lag;
        }
    }

    for (int i = 0; i < len; ++i)
        energyOut += (double) out[(size_t) (from + i + bestLag)] * out[(size_t) (from + i + bestLag)];

    // The measured lag must equal the constant and what a constructed state reports.
    EXPECT_EQ (bestLag, 1024);
    EXPECT_EQ (Mono::latencySamples, 1024);
    EXPECT_EQ (bestLag, Mono (sr).getLatencySamples());
    // At ratio 1 the output is close to the delayed input (normalised correlation).
    EXPECT_GT (best / std::sqrt (energyIn * energyOut), 0.9);
}

TEST (PitchShifterMono, ImpulseComesOutAtTheLatency)
{
    constexpr double sr = 48000.0;
    std::vector<float> in (8192, 0.0f);
    // A unit impulse at sample 3000, rendered in 64-sample blocks.
    in[3000] = 1.0f;
    const auto out = shift (in, sr, 1.0f, 64);

    // Finds the largest magnitude; on a tie max_element keeps the first, so a later equal peak
    // does not move the index.
    const auto peak = std::max_element (out.begin(), out.end(),
                                        [] (float a, float b) { return std::abs (a) < std::abs (b); });
    EXPECT_EQ ((int) (peak - out.begin()), 3000 + Mono::latencySamples);
    EXPECT_GT (*peak, 0.5f);
}

TEST (PitchShifterMono, BlockSizeDoesNotChangeTheOutput)
{
    constexpr double sr = 44100.0;
    auto in = sine (523.25, sr, 60000, 0.4);
    const auto n = noise (60000, 3, 0.1);

    for (size_t i = 0; i < in.size(); ++i)
        in[i] += n[i];

    // The reference is rendered in one call. Every block size below, including 1 and 7, must give
    // exactly the same floats.
    const auto whole = shift (in, sr, 1.3348f, 60000);
    ASSERT_GT (rms (whole, 2048, 50000), 0.1);

    for (int block : { 1, 7, 64, 128, 441, 480, 512, 1000, 2048 })
        EXPECT_EQ (shift (in, sr, 1.3348f, block), whole) << "block " << block;
}

TEST (PitchShifterMono, InPlaceEqualsOutOfPlace)
{
    constexpr double sr = 48000.0;
    const auto in = sine (700.0, sr, 20000, 0.5);
    const auto outOfPlace = shift (in, sr, 0.8f, 333);

    Mono state (sr);
    state.setPitch (0.8f);
    auto buffer = in;

    for (size_t i = 0; i < buffer.size(); i += 333)
        state.render (buffer.data() + i, buffer.data() + i, (int) std::min<size_t> (333, buffer.size() - i));

    EXPECT_EQ (buffer, outOfPlace);
}

TEST (PitchShifterMono, NewPitchTakesEffectAtTheNextCall)
{
    constexpr double sr = 48000.0;
    const auto in = sine (440.0, sr, 96000);
    std::vector<float> a (in.size()), b (in.size());
    Mono sa (sr), sb (sr);

    // Same history up to sample 48000, then b changes its ratio for the next call.
    sa.render (in.data(), a.data(), 48000);
    sb.render (in.data(), b.data(), 48000);
    ASSERT_EQ (a, b);

    sa.render (in.data() + 48000, a.data() + 48000, 48000);
    // The change happens between calls. sa never calls setPitch and is expected to stay at 440 Hz.
    sb.setPitch (2.0f);
    sb.render (in.data() + 48000, b.data() + 48000, 48000);

    // Peaks are read over the last half second, long after the change has passed through the
    // latency.
    EXPECT_NEAR (peakHz (a, 72000, 24000, sr), 440.0, 0.5);
    EXPECT_NEAR (peakHz (b, 72000, 24000, sr), 880.0, 0.5);
    // The old ratio is still in the delay line, nothing of the new one before it.
    EXPECT_TRUE (std::equal (a.begin(), a.begin() + 48000 + 128, b.begin()));
}

TEST (PitchShifterMono, HighPartialsStayCleanAfterALongRun)
{
    // The running synthesis phase of a high bin grows by about 300 rad a frame; held as a
    // float sum it would lose its fraction within a minute and smear the top octave.
    constexpr double sr = 48000.0, hz = 15000.0;
    constexpr int seconds = 60;
    Mono state (sr);
    const auto tone = sine (hz, sr, 48000, 0.5);  // whole periods of 15 kHz in 1 s
    std::vector<float> out (tone.size());
    double firstSnr = 0;

    for (int s = 0; s < seconds; ++s)
    {
        // The same one-second buffer is rendered 60 times. 15000 whole periods fit in 48000
        // samples, so the repeats join without a jump. out is overwritten on each call.
        state.render (tone.data(), out.data(), (int) tone.size());

        if (s == 1)
            firstSnr = sineFitSnrDb (out, 0, 32768, hz, sr);
    }

    const double lastSnr = sineFitSnrDb (out, 0, 32768, hz, sr);
    EXPECT_GT (firstSnr, 30.0);
    EXPECT_GT (lastSnr, firstSnr - 3.0);
}

TEST (PitchShifterMono, NonFiniteInputDoesNotBreakTheState)
{
    constexpr double sr = 48000.0;
    Mono state (sr);
    state.setPitch (1.5f);

    std::vector<float> junk (2048, 0.0f);
    // NaN, both infinities and a 400-sample run of the largest float, all within 2048 samples of a
    // ratio-1.5 state.
    junk[10] = std::numeric_limits<float>::quiet_NaN();
    junk[500] = std::numeric_limits<float>::infinity();
    junk[900] = -std::numeric_limits<float>::infinity();
    std::fill (junk.begin() + 1000, junk.begin() + 1400, std::numeric_limits<float>::max());
    std::vector<float> out (junk.size());
    state.render (junk.data(), out.data(), (int) junk.size());

    const auto tone = sine (440.0, sr, 96000);
    std::vector<float> after (tone.size());
    state.render (tone.data(), after.data(), (int) tone.size());

    // The first 4096 samples after the junk may be anything; from there on every sample must be
    // finite.
    for (size_t i = 4096; i < after.size(); ++i)
        ASSERT_TRUE (std::isfinite (after[i])) << i;

    // 440 Hz at ratio 1.5 should read 660 Hz over the second second.
    EXPECT_NEAR (peakHz (after, 48000, 48000, sr), 660.0, 0.5);
    EXPECT_GT (rms (after, 48000, 48000), 0.1);
}

namespace
{
class PitchShifterBlocks : public ::testing::TestWithParam<int> {};
} // namespace

TEST_P (PitchShifterBlocks, RendersEachChannelWithItsOwnState)
{
    const int blockSize = GetParam();
    constexpr double sr = 48000.0;
    smb::PitchShifter<float> shifter;
    // Two channel states at 48 kHz; the reported latency must equal the mono state's.
    shifter.createChannelStates (2, sr);
    ASSERT_EQ (shifter.getNumChannels(), 2);
    EXPECT_EQ (shifter.getLatencySamples(), Mono::latencySamples);
    shifter.setPitch (2.0f);

    const auto left = sine (440.0, sr, 72000);
    const auto right = sine (600.0, sr, 72000);
    juce::AudioBuffer<float> buffer (2, 72000);
    buffer.copyFrom (0, 0, left.data(), 72000);
    buffer.copyFrom (1, 0, right.data(), 72000);

    for (int pos = 0; pos < 72000; pos += blockSize)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        // Each sub-block is processed in place in the buffer; with blocks of 8192 the last is
        // 72000 - 8 * 8192 = 6464 samples.
        shifter.process (block.getSubBlock ((size_t) pos, (size_t) std::min (blockSize, 72000 - pos)));
    }

    std::vector<float> l (buffer.getReadPointer (0), buffer.getReadPointer (0) + 72000);
    std::vector<float> r (buffer.getReadPointer (1), buffer.getReadPointer (1) + 72000);
    // Ratio 2 takes 440 Hz to 880 Hz and 600 Hz to 1200 Hz, measured from a quarter second in.
    EXPECT_NEAR (peakHz (l, 12000, 48000, sr), 880.0, 0.5);
    EXPECT_NEAR (peakHz (r, 12000, 48000, sr), 1200.0, 0.5);

    // Whether the calling thread renders every channel (short blocks) or the render pool's
    // workers share them, each channel is what its state gives on its own.
    EXPECT_EQ (l, shift (left, sr, 2.0f, blockSize));
    EXPECT_EQ (r, shift (right, sr, 2.0f, blockSize));
}

INSTANTIATE_TEST_SUITE_P (Blocks, PitchShifterBlocks, ::testing::Values (512, 8192),
                          [] (const auto& info) { return "block" + std::to_string (info.param); });

TEST (PitchShifter, ChannelOutsideTheStatesRendersNothing)
{
    smb::PitchShifter<float> shifter;
    shifter.createChannelStates (2, 48000.0);
    std::vector<float> in (256, 0.25f), out (256, 7.0f);

    // -1, one past the last state, and a far index must all leave out untouched; 7.0 marks
    // unwritten samples.
    for (int channel : { -1, 2, 100 })
    {
        shifter.renderChannel (channel, in.data(), out.data(), 256);
        EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == 7.0f; })) << channel;
    }

    // A zero-length render on a valid channel writes nothing either.
    shifter.renderChannel (0, in.data(), out.data(), 0);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == 7.0f; }));
    EXPECT_EQ (shifter.getChannelState (2), nullptr);
    // A shifter with no channel states reports zero latency.
    EXPECT_EQ (smb::PitchShifter<float>().getLatencySamples(), 0);
}
