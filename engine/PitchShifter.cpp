#include "engine/PitchShifter.h"
#include "engine/VocoderKernels.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace smb
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

// Twiddles e^(2 pi i k / maxTableSize) for every power-of-two size up to maxTableSize, taken
// with a stride; computed in double, so they are exact to float rounding (the recurrence of
// the textbook transform drifts by several ulps over a long stage).
constexpr int maxTableSize = 8192;

struct Tables
{
    float cosTable[maxTableSize / 2];
    float sinTable[maxTableSize / 2];

    // The same twiddles laid out per stage as (cos, sin) pairs, j = 0 .. len / 2 - 1, so a
    // stage reads them contiguously. Stage len starts at stageOffset (len).
    alignas (16) float stageTwiddles[2 * maxTableSize];

    static int stageOffset (int len) noexcept { return 2 * (len / 2 - 4); }  // len >= 8

    // Bit-reversed index of i among maxTableSize; for a size n, shift right by
    // log2 (maxTableSize / n).
    std::uint16_t bitReversed[maxTableSize];

    Tables()
    {
        for (int k = 0; k < maxTableSize / 2; ++k)
        {
            cosTable[k] = (float) std::cos (twoPi * k / maxTableSize);
            sinTable[k] = (float) std::sin (twoPi * k / maxTableSize);
        }

        for (int i = 0; i < maxTableSize; ++i)
        {
            int r = 0;

            for (int bit = 1, rbit = maxTableSize / 2; bit < maxTableSize; bit <<= 1, rbit >>= 1)
                if ((i & bit) != 0)
                    r |= rbit;

            bitReversed[i] = (std::uint16_t) r;
        }

        for (int len = 8; len <= maxTableSize; len <<= 1)
        {
            float* w = stageTwiddles + stageOffset (len);
            const int stride = maxTableSize / len;

            for (int j = 0; j < len / 2; ++j)
            {
                w[2 * j] = cosTable[j * stride];
                w[2 * j + 1] = sinTable[j * stride];
            }
        }
    }
};

const Tables& tables() noexcept
{
    static const Tables t;
    return t;
}

bool isPowerOfTwo (int n) noexcept { return n > 0 && (n & (n - 1)) == 0; }

void bitReverse (float* b, int n) noexcept
{
    const auto& t = tables();
    int shift = 0;

    while ((n << shift) < maxTableSize)
        ++shift;

    for (int i = 1; i < n - 1; ++i)
    {
        const int j = t.bitReversed[i] >> shift;

        if (i < j)
        {
            std::swap (b[2 * i], b[2 * j]);
            std::swap (b[2 * i + 1], b[2 * j + 1]);
        }
    }
}

} // namespace

//==============================================================================
void fft (float* buffer, int frameSize, bool inverse) noexcept
{
    if (buffer == nullptr || frameSize < 2 || ! isPowerOfTwo (frameSize))
        return;

    if (frameSize > maxTableSize)
    {
        fftReference (buffer, frameSize, inverse);
        return;
    }

    bitReverse (buffer, frameSize);

    const int n = frameSize;
    float* b = buffer;

    // Length 2 and 4 need no multiplications; n = 2 has only the first.
    if (n == 2)
    {
        const float ar = b[0], ai = b[1], br = b[2], bi = b[3];
        b[0] = ar + br; b[1] = ai + bi;
        b[2] = ar - br; b[3] = ai - bi;
        return;
    }

   #if defined (__SSE2__)
    {
        // Both stages on four values at once: y0,1 = x0 +- x1, y2,3 = x2 +- x3, then
        // z0,2 = y0 +- y2, z1,3 = y1 +- w y3 with w = -i (forward) or +i (inverse).
        const __m128 lowerMinus = _mm_set_ps (-0.0f, -0.0f, 0.0f, 0.0f);
        const __m128 rotate = inverse ? _mm_set_ps (0.0f, -0.0f, 0.0f, 0.0f)   // (-im, re)
                                      : _mm_set_ps (-0.0f, 0.0f, 0.0f, 0.0f);  // (im, -re)

        for (int i = 0; i < n; i += 4)
        {
            float* p = b + 2 * i;
            const __m128 a = _mm_loadu_ps (p), c = _mm_loadu_ps (p + 4);
            const __m128 y01 = _mm_add_ps (_mm_movelh_ps (a, a), _mm_xor_ps (_mm_movehl_ps (a, a), lowerMinus));
            const __m128 y23 = _mm_add_ps (_mm_movelh_ps (c, c), _mm_xor_ps (_mm_movehl_ps (c, c), lowerMinus));
            const __m128 v = _mm_xor_ps (_mm_shuffle_ps (y23, y23, _MM_SHUFFLE (2, 3, 1, 0)), rotate);
            _mm_storeu_ps (p, _mm_add_ps (y01, v));
            _mm_storeu_ps (p + 4, _mm_sub_ps (y01, v));
        }
    }
   #else
    for (int i = 0; i < n; i += 2)
    {
        const float ar = b[2 * i], ai = b[2 * i + 1], br = b[2 * i + 2], bi = b[2 * i + 3];
        b[2 * i] = ar + br;
        b[2 * i + 1] = ai + bi;
        b[2 * i + 2] = ar - br;
        b[2 * i + 3] = ai - bi;
    }

    for (int i = 0; i < n; i += 4)
    {
        float* p = b + 2 * i;
        const float ar = p[0], ai = p[1], cr = p[4], ci = p[5];
        p[0] = ar + cr; p[1] = ai + ci;
        p[4] = ar - cr; p[5] = ai - ci;

        // Twiddle e^(-+ i pi / 2) on the second pair.
        const float br = p[2], bi = p[3];
        const float dr = inverse ? -p[7] : p[7];
        const float di = inverse ? p[6] : -p[6];
        p[2] = br + dr; p[3] = bi + di;
        p[6] = br - dr; p[7] = bi - di;
    }
   #endif

    const auto& t = tables();

   #if defined (__SSE2__)
    // Two butterflies per step. Same operations in the same order as the scalar loop below,
    // so both give identical results.
    const __m128 negate = inverse ? _mm_set_ps (0.0f, -0.0f, 0.0f, -0.0f)
                                  : _mm_set_ps (-0.0f, 0.0f, -0.0f, 0.0f);

    for (int len = 8; len <= n; len <<= 1)
    {
        const int half = len >> 1;
        const float* tw = t.stageTwiddles + Tables::stageOffset (len);

        for (int start = 0; start < n; start += len)
        {
            float* p1 = b + 2 * start;
            float* p2 = p1 + 2 * half;

            for (int j = 0; j < half; j += 2)
            {
                const __m128 w = _mm_load_ps (tw + 2 * j);
                const __m128 wr = _mm_shuffle_ps (w, w, _MM_SHUFFLE (2, 2, 0, 0));
                const __m128 ws = _mm_shuffle_ps (w, w, _MM_SHUFFLE (3, 3, 1, 1));
                const __m128 x = _mm_loadu_ps (p2 + 2 * j);
                const __m128 xs = _mm_shuffle_ps (x, x, _MM_SHUFFLE (2, 3, 0, 1));
                const __m128 tv = _mm_add_ps (_mm_mul_ps (x, wr), _mm_xor_ps (_mm_mul_ps (xs, ws), negate));
                const __m128 u = _mm_loadu_ps (p1 + 2 * j);
                _mm_storeu_ps (p2 + 2 * j, _mm_sub_ps (u, tv));
                _mm_storeu_ps (p1 + 2 * j, _mm_add_ps (u, tv));
            }
        }
    }
   #else
    for (int len = 8; len <= n; len <<= 1)
    {
        const int half = len >> 1;
        const float* tw = t.stageTwiddles + Tables::stageOffset (len);

        for (int start = 0; start < n; start += len)
        {
            float* p1 = b + 2 * start;
            float* p2 = p1 + 2 * half;

            for (int j = 0; j < half; ++j)
            {
                const float wr = tw[2 * j], ws = tw[2 * j + 1];
                const float xr = p2[2 * j], xi = p2[2 * j + 1];
                const float tr = inverse ? xr * wr - xi * ws : xr * wr + xi * ws;
                const float ti = inverse ? xi * wr + xr * ws : xi * wr - xr * ws;
                const float ur = p1[2 * j], ui = p1[2 * j + 1];
                p2[2 * j] = ur - tr;
                p2[2 * j + 1] = ui - ti;
                p1[2 * j] = ur + tr;
                p1[2 * j + 1] = ui + ti;
            }
        }
    }
   #endif
}

void fftReference (float* buffer, int frameSize, bool inverse) noexcept
{
    if (buffer == nullptr || frameSize < 2 || ! isPowerOfTwo (frameSize))
        return;

    const long n2 = 2L * frameSize;

    for (long i = 2; i < n2 - 2; i += 2)
    {
        long j = 0;

        for (long bitm = 2; bitm < n2; bitm <<= 1)
        {
            if ((i & bitm) != 0)
                ++j;

            j <<= 1;
        }

        if (i < j)
        {
            std::swap (buffer[i], buffer[j]);
            std::swap (buffer[i + 1], buffer[j + 1]);
        }
    }

    const long stages = (long) (std::log ((double) frameSize) / std::log (2.0) + 0.5);
    const float sign = inverse ? 1.0f : -1.0f;

    for (long k = 0, le = 2; k < stages; ++k)
    {
        le <<= 1;
        const long le2 = le >> 1;
        float ur = 1.0f, ui = 0.0f;
        const float arg = (float) (pi / (double) (le2 >> 1));
        const float wr = std::cos (arg);
        const float wi = sign * std::sin (arg);

        for (long j = 0; j < le2; j += 2)
        {
            for (long i = j; i < n2; i += le)
            {
                float* p1 = buffer + i;
                float* p2 = p1 + le2;
                const float tr = p2[0] * ur - p2[1] * ui;
                const float ti = p2[0] * ui + p2[1] * ur;
                p2[0] = p1[0] - tr;
                p2[1] = p1[1] - ti;
                p1[0] += tr;
                p1[1] += ti;
            }

            const float tr = ur * wr - ui * wi;
            ui = ur * wi + ui * wr;
            ur = tr;
        }
    }
}

//==============================================================================
namespace
{
// What every channel state shares: FFTW's plans for the 512-point complex transforms that
// carry the 1024-point real ones, and the window and twiddle tables.
struct Vocoder
{
    using Mono = PitchShifterMono<float>;
    static constexpr int n = Mono::fftFrameSize;

    fftwf_plan forward = nullptr, inverse = nullptr;
    alignas (64) float window[n];
    // The overlap-add weight: w / (3/8 N osamp) makes the vocoder's gain 1 at ratio 1 (the
    // doubled one-sided spectrum comes back N times the windowed frame, and w^2 overlap-adds
    // to 3/8 osamp at every sample), halved because the inverse counts every bin but the
    // first and the last twice.
    alignas (64) float olaScale[n];
    // cos and sin (2 pi k / N), k < N / 4: the real transforms' twiddles.
    alignas (64) float cosines[n / 4], sines[n / 4];

    Vocoder()
    {
        kernel_build::current();  // the build is chosen here, never first on the audio thread

        for (int k = 0; k < n; ++k)
        {
            const double w = -0.5 * std::cos (twoPi * (double) k / (double) n) + 0.5;
            window[k] = (float) w;
            olaScale[k] = (float) (w / (0.375 * n * Mono::osamp) * 0.5);
        }

        for (int k = 0; k < n / 4; ++k)
        {
            cosines[k] = (float) std::cos (twoPi * (double) k / (double) n);
            sines[k] = (float) std::sin (twoPi * (double) k / (double) n);
        }

        // FFTW's real transforms of this size run scalar code; its complex ones use the vector
        // units, so a real frame goes through a complex transform of half the length, its
        // samples taken in pairs (the kernels' unpackSpectrum and packSpectrum do the rest).
        // Planned on 64-byte aligned scratch, out of place; every state's arrays are alike, as
        // FFTW's new-array execute requires. Measured plans, for some 0.2 s of planning once per
        // process at the first prepare (the plan may differ between runs; each is exact to
        // float rounding).
        alignas (64) static float frame[n], packed[Mono::packedSize];
        auto* samples = reinterpret_cast<fftwf_complex*> (frame);
        auto* bins = reinterpret_cast<fftwf_complex*> (packed);
        forward = fftwf_plan_dft_1d (n / 2, samples, bins, FFTW_FORWARD, FFTW_MEASURE);
        inverse = fftwf_plan_dft_1d (n / 2, bins, samples, FFTW_BACKWARD, FFTW_MEASURE);
        jassert (forward != nullptr && inverse != nullptr);
    }
};

// Built by the first channel state, on the thread that builds it; FFTW's planner is not
// thread-safe, a function-local static is built once.
const Vocoder& vocoder()
{
    static const Vocoder v;
    return v;
}
} // namespace

PitchShifterMono<float>::PitchShifterMono (double rate)
    : sampleRate (rate), freqPerBin (rate * 0.0009765625)
{
    vocoder();  // built here, never first on the audio thread
}

void PitchShifterMono<float>::render (const float* input, float* output, int numSamples) noexcept
{
    if (input == nullptr || output == nullptr || numSamples < 1)
        return;

    const float ratio = pitch.load();

    for (int i = 0; i < numSamples;)
    {
        const int run = std::min (numSamples - i, (int) (fftFrameSize - rover));
        const auto pos = (size_t) rover;

        // Input first, then output, so input and output may be the same memory. A non-finite
        // sample would poison the phase memory for good; it enters as silence.
        float* fifo = inFifo.data() + (size_t) inStart + pos;
        int j = 0;

       #if defined (__SSE2__)
        // Four at a time: a float is not finite when its exponent bits are all set.
        const __m128i exponent = _mm_set1_epi32 (0x7f800000);

        for (; j + 4 <= run; j += 4)
        {
            const __m128 x = _mm_loadu_ps (input + i + j);
            const __m128i bad = _mm_cmpeq_epi32 (_mm_and_si128 (_mm_castps_si128 (x), exponent), exponent);
            _mm_storeu_ps (fifo + j, _mm_andnot_ps (_mm_castsi128_ps (bad), x));
        }
       #endif

        for (; j < run; ++j)
        {
            const float x = input[i + j];
            fifo[j] = std::isfinite (x) ? x : 0.0f;
        }

        // The finished hop lies just before the next frame's start.
        std::memcpy (output + i, outputAccum.data() + (size_t) (accumStart - stepSize) + (pos - inFifoLatency),
                     sizeof (float) * (size_t) run);

        rover += run;
        i += run;

        if (rover >= fftFrameSize)
        {
            rover = inFifoLatency;
            processFrame (ratio);
        }
    }
}

void PitchShifterMono<float>::mapBins (float ratio, const vocoder_kernels::Kernels& kernels) noexcept
{
    // Bin k moves to (float) k x ratio, truncated; bins above N / 2 are dropped. Where
    // several land on one bin their magnitudes add and the last one's frequency wins, so
    // each target takes its phase step from its highest source: ratio (k pi / 4 + deviation).
    // The whole turns of ratio k pi / 4 go here, once per ratio, in double.
    std::fill (binBase.begin(), binBase.end(), 0.0f);
    std::fill (synMagn.begin(), synMagn.end(), 0.0f);
    std::fill (synDeviation.begin(), synDeviation.end(), 0.0f);
    numTargets = 0;
    oneSourceEach = true;
    int sources = 0;

    for (int k = 0; k <= fftFrameSize2; ++k)
    {
        const auto index = (long) ((float) k * ratio);

        if (index < 0 || index > fftFrameSize2)
            break;  // the targets only grow with k

        if (numTargets == 0 || targetBin[(size_t) numTargets - 1] != (int) index)
        {
            targetBin[(size_t) numTargets] = (int) index;
            targetFirst[(size_t) numTargets] = k;
            targetCount[(size_t) numTargets] = 0;
            ++numTargets;
        }

        if (++targetCount[(size_t) numTargets - 1] > 1)
            oneSourceEach = false;
        const double eighths = (double) k * (double) ratio;
        binBase[(size_t) index] = (float) ((eighths - 8.0 * std::floor (eighths / 8.0)) * (pi / 4.0));
        sources = k + 1;
    }

    static_assert (numBlocks * vocoder_kernels::lanes == paddedBins);
    std::fill (spreadMasks.begin(), spreadMasks.end(), 0u);
    std::fill (spreadStarts.begin(), spreadStarts.end(), 0);

    for (int i = numTargets - 1; i >= 0; --i)
    {
        const int target = targetBin[(size_t) i];
        spreadMasks[(size_t) (target / vocoder_kernels::lanes)] |= 1u << (target % vocoder_kernels::lanes);
        spreadStarts[(size_t) (target / vocoder_kernels::lanes)] = i;  // the block's first, in the end
    }

    const auto roundUp = [] (int bins) { return (bins + vocoder_kernels::lanes - 1) & ~(vocoder_kernels::lanes - 1); };
    const int newAnalysed = roundUp (sources);
    synthesisedBins = roundUp (numTargets > 0 ? targetBin[(size_t) numTargets - 1] + 1 : 0);

    // Bins that start being analysed need last frame's phase: taken from last frame's spectrum,
    // with the same loop, so they carry on exactly as if they had been analysed all along.
    if (newAnalysed > analysedBins)
    {
        const auto& previous = analysed[(size_t) current];  // this frame's comes after
        kernels.analyse (previous.data() + 2 * analysedBins, lastPhase.data() + analysedBins,
                         anaMagn.data() + analysedBins, anaDeviation.data() + analysedBins,
                         newAnalysed - analysedBins);
    }

    analysedBins = newAnalysed;

    // Above the highest target the synthesised spectrum stays silent (and the running phases
    // stay as they are, as a silent bin's phase step is 0).
    std::fill (spectrum.begin() + 2 * synthesisedBins, spectrum.end(), 0.0f);
    mappedRatio = ratio;
}

void PitchShifterMono<float>::processFrame (float ratio) noexcept
{
    const auto& v = vocoder();
    const auto& kernels = vocoder_kernels::forBuild (kernel_build::current());
    constexpr int n = fftFrameSize;

    if (! (ratio == mappedRatio))
        mapBins (ratio, kernels);

    current = 1 - current;
    auto& bins = analysed[(size_t) current];
    kernels.applyWindow (inFifo.data() + inStart, v.window, frame.data(), n);
    auto* samples = reinterpret_cast<fftwf_complex*> (frame.data());
    auto* transformed = reinterpret_cast<fftwf_complex*> (packed.data());
    fftwf_execute_dft (v.forward, samples, transformed);
    packed[(size_t) n] = packed[0];
    packed[(size_t) n + 1] = packed[1];
    kernels.unpackSpectrum (packed.data(), v.cosines, v.sines, bins.data(), n);

    kernels.analyse (bins.data(), lastPhase.data(), anaMagn.data(), anaDeviation.data(), analysedBins);

    // Every target's sum of magnitudes, added in the order of the sources, and its highest
    // source's deviation; bins no source lands on stay 0 from mapBins. At ratios of 1 and above
    // every target has one source, and the sources are the first bins in turn.
    if (oneSourceEach)
    {
        kernels.spreadSources (anaMagn.data(), anaDeviation.data(), spreadMasks.data(), spreadStarts.data(),
                               synMagn.data(), synDeviation.data(), synthesisedBins);
    }
    else for (int i = 0; i < numTargets; ++i)
    {
        const auto first = (size_t) targetFirst[(size_t) i];
        const auto count = (size_t) targetCount[(size_t) i];
        float magnitude = anaMagn[first];

        for (size_t j = 1; j < count; ++j)
            magnitude += anaMagn[first + j];

        const auto target = (size_t) targetBin[(size_t) i];
        synMagn[target] = magnitude;
        synDeviation[target] = anaDeviation[first + count - 1];
    }

    kernels.synthesise (synMagn.data(), binBase.data(), synDeviation.data(), ratio, sumPhase.data(),
                        spectrum.data(), synthesisedBins);

    // The inverse takes the negative frequencies as the conjugates of the positive ones, so
    // it doubles every bin but the first and the last: those two are doubled here, the rest
    // is in the halved overlap-add weight. The imaginary parts of both count for nothing.
    spectrum[0] *= 2.0f;
    spectrum[1] = 0.0f;
    spectrum[(size_t) (2 * fftFrameSize2)] *= 2.0f;
    spectrum[(size_t) (2 * fftFrameSize2 + 1)] = 0.0f;
    kernels.packSpectrum (spectrum.data(), v.cosines, v.sines, packed.data(), n);
    fftwf_execute_dft (v.inverse, transformed, samples);

    kernels.overlapAdd (frame.data(), v.olaScale, outputAccum.data() + accumStart, n);

    // Slide by a hop: the frame's first hop is finished and is the output of the next 128
    // samples. The accumulator's next frame ends a hop further on, where nothing has been
    // added yet; the input's next hop goes right after the kept 896 samples.
    accumStart += stepSize;
    inStart += stepSize;

    if (accumStart + n > accumRoom)
    {
        std::memmove (outputAccum.data(), outputAccum.data() + accumStart - stepSize, sizeof (float) * n);
        std::fill (outputAccum.begin() + n, outputAccum.end(), 0.0f);
        accumStart = stepSize;
    }

    if (inStart + n > slideRoom)
    {
        std::memmove (inFifo.data(), inFifo.data() + inStart, sizeof (float) * inFifoLatency);
        inStart = 0;
    }
}

//==============================================================================
PitchShifter<float>::PitchShifter()
    : channelRenderer (*this)
{
    channelRenderer.setMinSamplesToShare (minSamplesToShare);
}

PitchShifter<float>::~PitchShifter()
{
    dryWetMixer.reset();
}

void PitchShifter<float>::createChannelStates (int numChannels, double sampleRate)
{
    channelStates.clear (true);

    for (int c = 0; c < numChannels; ++c)
        channelStates.add (new PitchShifterMono<float> (sampleRate));
}

int PitchShifter<float>::getNumChannels()
{
    return channelStates.size();
}

void PitchShifter<float>::renderChannel (int channel, const float* input, float* output, int numSamples)
{
    if ((unsigned) channel >= (unsigned) channelStates.size() || numSamples < 1)
        return;

    channelStates.getUnchecked (channel)->render (input, output, numSamples);
}

PitchShifterMono<float>* PitchShifter<float>::getChannelState (int channel) noexcept
{
    return channelStates[channel];
}

void PitchShifter<float>::setPitch (float ratio) noexcept
{
    for (auto* s : channelStates)
        s->setPitch (ratio);
}

int PitchShifter<float>::getLatencySamples() const noexcept
{
    return channelStates.isEmpty() ? 0 : channelStates.getFirst()->getLatencySamples();
}

} // namespace smb
