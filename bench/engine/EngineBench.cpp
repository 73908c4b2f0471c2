// Prints speed and quality figures of the detune engine: the processor's whole
// processBlock, the detune chain, the pitch shifter and the tone stage, and the same
// signals through SoundTouch and Rubber Band (R2 and R3, real-time mode) for ratios.
//
//   engine_bench            under a minute
//   engine_bench --long     five times the audio per figure, five runs each
//   engine_bench --quick    a fifth of the audio, one run (smoke run)
//   engine_bench --targets  only the cost targets against SoundTouch and the render pool's cost
//   engine_bench --levels   only the shifter's level on sines at each shift
//   engine_bench --share-from N   the shifter shares blocks of N samples or more with the pool
//
// Every figure is the best of its runs (CPU, wall times: smallest; RTF: largest).
//
// On a shared machine absolute figures move with the load; ratios from one run hold.

#include "engine/ChannelRenderer.h"
#include "engine/DetuneProcessor.h"
#include "engine/Detuner.h"
#include "engine/PitchShifter.h"
#include "tests/engine_dsp/SignalTools.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <fftw3.h>
#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using Pool = ChannelRenderer<float>::RenderThreadPool;
using Buffer = juce::AudioBuffer<float>;
using BlockFn = std::function<void (Buffer&)>;

constexpr double pi = 3.14159265358979323846;
double secondsPerFigure = 1.0;
bool targetsOnly = false, levelsOnly = false;
int shareFromOverride = -1;

double processCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1e3 + (double) t.tv_nsec * 1e-6;
}

double nowUs()
{
    return (double) std::chrono::duration_cast<std::chrono::nanoseconds> (
               std::chrono::steady_clock::now().time_since_epoch()).count() * 1e-3;
}

// Music-like material: a few partials per channel, slow tremolo, a little noise.
Buffer makeSignal (int channels, double sr, int numSamples)
{
    Buffer b (channels, numSamples);
    std::mt19937 rng (1234);
    std::uniform_real_distribution<float> noise (-0.02f, 0.02f);

    for (int c = 0; c < channels; ++c)
    {
        auto* d = b.getWritePointer (c);
        const double detune = 1.0 + 0.003 * c;

        for (int i = 0; i < numSamples; ++i)
        {
            const double t = i / sr;
            const double env = 0.8 + 0.2 * std::sin (2 * pi * 3.0 * t);
            d[i] = (float) (env * (0.2 * std::sin (2 * pi * 220.0 * detune * t)
                                   + 0.12 * std::sin (2 * pi * 660.0 * detune * t)
                                   + 0.08 * std::sin (2 * pi * 1375.0 * t)
                                   + 0.05 * std::sin (2 * pi * 3300.0 * t)))
                   + noise (rng);
        }
    }

    return b;
}

struct Figures
{
    double cpuMsPerSecond = 0, rtf = 0, medianUs = 0, p99Us = 0, maxUs = 0, budgetUs = 0;
    double percentOfCore() const { return cpuMsPerSecond / 10.0; }
    double p99OfBudget() const { return 100.0 * p99Us / budgetUs; }
};

Figures run (const Buffer& signal, double sr, int blockSize, const BlockFn& process)
{
    const int channels = signal.getNumChannels();
    const int numBlocks = signal.getNumSamples() / blockSize;
    Buffer work (channels, blockSize);
    std::vector<double> times;
    times.reserve ((size_t) numBlocks);

    // A short warm-up: first frames, page faults, workers waking.
    for (int b = 0; b < std::min (numBlocks, 8); ++b)
    {
        for (int c = 0; c < channels; ++c)
            work.copyFrom (c, 0, signal, c, b * blockSize, blockSize);
        process (work);
    }

    const double cpu0 = processCpuMs(), wall0 = nowUs();

    for (int b = 0; b < numBlocks; ++b)
    {
        for (int c = 0; c < channels; ++c)
            work.copyFrom (c, 0, signal, c, b * blockSize, blockSize);

        const double t0 = nowUs();
        process (work);
        times.push_back (nowUs() - t0);
    }

    const double cpu1 = processCpuMs(), wall1 = nowUs();
    const double audioSeconds = (double) numBlocks * blockSize / sr;

    Figures f;
    f.cpuMsPerSecond = (cpu1 - cpu0) / audioSeconds;
    f.rtf = audioSeconds * 1e6 / (wall1 - wall0);
    std::sort (times.begin(), times.end());
    f.medianUs = times[times.size() / 2];
    f.p99Us = times[std::min (times.size() - 1, (size_t) std::ceil (0.99 * (double) times.size()) - 1)];
    f.maxUs = times.back();
    f.budgetUs = blockSize * 1e6 / sr;
    return f;
}

//==============================================================================
// The engine's pieces, each built for a format and returned as a block function.
constexpr float shiftRatio = 1.4983070768766815f;  // +7 semitones

BlockFn makeShifterAt (double sr, int channels, float ratio)
{
    auto s = std::make_shared<smb::PitchShifter<float>>();
    s->createChannelStates (channels, sr);
    s->setPitch (ratio);
    return [s] (Buffer& b) { s->process (juce::dsp::AudioBlock<float> (b)); };
}

BlockFn makeShifter (double sr, int, int channels)
{
    return makeShifterAt (sr, channels, shiftRatio);
}

BlockFn makeTone (double sr, int, int)
{
    auto t = std::make_shared<Detuner<float>::ToneStage> (sr);
    t->bassControl = 0.7f;
    t->midControl = 0.4f;
    t->trebleControl = 0.6f;
    t->panControl = 0.55f;
    return [t] (Buffer& b) { t->process (juce::dsp::AudioBlock<float> (b)); };
}

BlockFn makeChainAt (double sr, int blockSize, int channels, int semitones)
{
    auto d = std::make_shared<Detuner<float>>();
    d->prepareToPlay (channels, sr, blockSize);
    d->setSemitones (semitones);
    d->setMix (100);

    if (auto* t = d->getToneStage())
    {
        t->bassControl = 0.7f;
        t->midControl = 0.4f;
        t->trebleControl = 0.6f;
        t->panControl = 0.55f;
    }

    return [d] (Buffer& b) { d->process (b); };
}

BlockFn makeChain (double sr, int blockSize, int channels)
{
    return makeChainAt (sr, blockSize, channels, 7);
}

void setParameter (juce::AudioProcessor& p, const juce::String& id, float value)
{
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (ranged->getParameterID() == id)
                ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
}

BlockFn makeProcessorSharingFrom (double sr, int blockSize, int shareFrom)
{
    auto p = std::make_shared<DetuneProcessor>();
    p->prepareToPlay (sr, blockSize);

    if (shareFrom >= 0)
        if (auto* d = p->getDetuner())
            if (auto* shifter = d->getPitchShifter())
                shifter->getChannelRenderer().setMinSamplesToShare (shareFrom);

    for (auto [id, v] : { std::pair<const char*, float> { "semitones", 7.0f }, { "bass", 40.0f },
                          { "mid", -20.0f }, { "treble", 20.0f }, { "pan", 10.0f }, { "mix", 100.0f } })
        setParameter (*p, id, v);

    auto midi = std::make_shared<juce::MidiBuffer>();
    return [p, midi] (Buffer& b) { p->processBlock (b, *midi); };
}

BlockFn makeProcessor (double sr, int blockSize, int)
{
    return makeProcessorSharingFrom (sr, blockSize, -1);
}

struct Component
{
    const char* name;
    std::function<BlockFn (double, int, int)> make;
    int maxChannels;
};

std::vector<Component> components()
{
    std::vector<Component> v;
    v.push_back ({ "processBlock", makeProcessor, 2 });
    v.push_back ({ "chain", makeChain, 64 });
    v.push_back ({ "shifter", makeShifter, 64 });
    v.push_back ({ "tone", makeTone, 2 });
    return v;
}

void setWorkers (int n)
{
    if (auto* pool = Pool::getInstance())
        pool->setNumThreads (n);
}

void printHeader()
{
    std::printf ("  %-13s %7s %6s %5s %8s %7s %9s %9s %9s %9s %7s\n", "component", "rate", "block", "ch",
                 "cpu ms/s", "% core", "RTF", "median us", "p99 us", "max us", "p99 %bg");
}

void printRow (const char* name, double sr, int block, int channels, const Figures& f)
{
    std::printf ("  %-13s %7.0f %6d %5d %8.2f %7.2f %9.1f %9.1f %9.1f %9.1f %7.1f\n", name, sr, block, channels,
                 f.cpuMsPerSecond, f.percentOfCore(), f.rtf, f.medianUs, f.p99Us, f.maxUs, f.p99OfBudget());
}

// Best of a few runs, each on a freshly built component: on a shared machine the other
// load only ever adds time, so the smallest figure is the closest to the engine's own.
int repetitions = 3;

Figures measure (const Component& c, double sr, int block, int channels, double seconds)
{
    const auto signal = makeSignal (channels, sr, (int) (seconds * sr));
    Figures best;

    for (int r = 0; r < repetitions; ++r)
    {
        auto fn = c.make (sr, block, channels);
        const auto f = run (signal, sr, block, fn);

        if (r == 0)
        {
            best = f;
            continue;
        }

        best.cpuMsPerSecond = std::min (best.cpuMsPerSecond, f.cpuMsPerSecond);
        best.rtf = std::max (best.rtf, f.rtf);
        best.medianUs = std::min (best.medianUs, f.medianUs);
        best.p99Us = std::min (best.p99Us, f.p99Us);
        best.maxUs = std::min (best.maxUs, f.maxUs);
    }

    return best;
}

//==============================================================================
// The shifters compared, as streams: blocks in, whatever is ready out (mono or stereo).
struct Stream
{
    virtual ~Stream() = default;
    virtual void push (const float* const* in, int channels, int n, std::vector<std::vector<float>>& out) = 0;
    virtual long reportedLatency() const = 0;
};

struct OurStream : Stream
{
    OurStream (double sr, int channels, float ratio)
    {
        shifter.createChannelStates (channels, sr);
        shifter.setPitch (ratio);
        block.setSize (channels, 4096);
    }

    void push (const float* const* in, int channels, int n, std::vector<std::vector<float>>& out) override
    {
        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, in[c], n);

        shifter.process (juce::dsp::AudioBlock<float> (block).getSubBlock (0, (size_t) n));

        for (int c = 0; c < channels; ++c)
            out[(size_t) c].insert (out[(size_t) c].end(), block.getReadPointer (c), block.getReadPointer (c) + n);
    }

    long reportedLatency() const override { return shifter.getLatencySamples(); }

    smb::PitchShifter<float> shifter;
    Buffer block;
};

struct SoundTouchStream : Stream
{
    SoundTouchStream (double sr, int channels, float ratio)
    {
        st.setSampleRate ((unsigned) sr);
        st.setChannels ((unsigned) channels);
        st.setPitch (ratio);
        interleaved.resize (8192 * (size_t) channels);
    }

    void push (const float* const* in, int channels, int n, std::vector<std::vector<float>>& out) override
    {
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[(size_t) (i * channels + c)] = in[c][i];

        st.putSamples (interleaved.data(), (unsigned) n);

        for (;;)
        {
            const auto got = (int) st.receiveSamples (interleaved.data(), 4096);

            if (got <= 0)
                break;

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < got; ++i)
                    out[(size_t) c].push_back (interleaved[(size_t) (i * channels + c)]);
        }
    }

    long reportedLatency() const override { return const_cast<soundtouch::SoundTouch&> (st).getSetting (SETTING_INITIAL_LATENCY); }

    soundtouch::SoundTouch st;
    std::vector<float> interleaved;
};

struct RubberBandStream : Stream
{
    RubberBandStream (double sr, int channels, float ratio, bool r3)
        : rb ((size_t) sr, (size_t) channels,
              RubberBand::RubberBandStretcher::OptionProcessRealTime
                  | RubberBand::RubberBandStretcher::OptionThreadingNever
                  | RubberBand::RubberBandStretcher::OptionPitchHighQuality
                  | (r3 ? RubberBand::RubberBandStretcher::OptionEngineFiner
                        : RubberBand::RubberBandStretcher::OptionEngineFaster),
              1.0, ratio)
    {
        rb.setMaxProcessSize (4096);
        scratch.assign ((size_t) channels, std::vector<float> (8192));
        ptrs.resize ((size_t) channels);
    }

    void push (const float* const* in, int channels, int n, std::vector<std::vector<float>>& out) override
    {
        rb.process (in, (size_t) n, false);

        for (int avail; (avail = rb.available()) > 0;)
        {
            const auto want = (size_t) std::min (avail, 8192);

            for (int c = 0; c < channels; ++c)
                ptrs[(size_t) c] = scratch[(size_t) c].data();

            const auto got = rb.retrieve (ptrs.data(), want);

            for (int c = 0; c < channels; ++c)
                out[(size_t) c].insert (out[(size_t) c].end(), scratch[(size_t) c].begin(),
                                        scratch[(size_t) c].begin() + (long) got);
        }
    }

    long reportedLatency() const override { return (long) rb.getStartDelay(); }

    RubberBand::RubberBandStretcher rb;
    std::vector<std::vector<float>> scratch;
    std::vector<float*> ptrs;
};

enum class Kind { ours, soundTouch, rubberBandR2, rubberBandR3 };
const char* kindName (Kind k)
{
    switch (k)
    {
        case Kind::ours:         return "ours";
        case Kind::soundTouch:   return "SoundTouch";
        case Kind::rubberBandR2: return "RubberBand R2";
        default:                 return "RubberBand R3";
    }
}

std::unique_ptr<Stream> makeStream (Kind k, double sr, int channels, float ratio)
{
    switch (k)
    {
        case Kind::ours:         return std::make_unique<OurStream> (sr, channels, ratio);
        case Kind::soundTouch:   return std::make_unique<SoundTouchStream> (sr, channels, ratio);
        case Kind::rubberBandR2: return std::make_unique<RubberBandStream> (sr, channels, ratio, false);
        default:                 return std::make_unique<RubberBandStream> (sr, channels, ratio, true);
    }
}

// Runs the input through in blocks. A live callback must hand out a full block every time,
// so a shifter that returns fewer samples than it took needs that many samples of silence
// queued in front of its output: prefill is the largest such shortfall of the run.
std::vector<std::vector<float>> stream (Stream& s, const Buffer& in, int blockSize, long* prefill = nullptr)
{
    const int channels = in.getNumChannels();
    std::vector<std::vector<float>> out ((size_t) channels);
    std::vector<const float*> ptrs ((size_t) channels);
    long pushed = 0, shortfall = 0;

    for (int pos = 0; pos + blockSize <= in.getNumSamples(); pos += blockSize)
    {
        for (int c = 0; c < channels; ++c)
            ptrs[(size_t) c] = in.getReadPointer (c, pos);

        s.push (ptrs.data(), channels, blockSize, out);
        pushed += blockSize;
        shortfall = std::max (shortfall, pushed - (long) out[0].size());
    }

    if (prefill != nullptr)
        *prefill = shortfall;

    return out;
}

constexpr double centsResolution = 0.001;

struct Comparison
{
    double cpuMsPerSecond = 0;
    long measuredLatency = 0, reportedLatency = 0;
    double centsError = 0;
};

Comparison compare (Kind k, double sr, float ratio, double seconds)
{
    constexpr int block = 512;
    Comparison r;

    // CPU: stereo music-like signal, best of a few runs.
    {
        const auto signal = makeSignal (2, sr, (int) (seconds * sr));
        r.cpuMsPerSecond = 1e30;

        for (int rep = 0; rep < repetitions; ++rep)
        {
            auto s = makeStream (k, sr, 2, ratio);
            r.reportedLatency = s->reportedLatency();
            const double cpu0 = processCpuMs();
            stream (*s, signal, block);
            r.cpuMsPerSecond = std::min (r.cpuMsPerSecond, (processCpuMs() - cpu0) / (signal.getNumSamples() / sr));
        }
    }

    // Latency as a live callback sees it: a 440 Hz tone starts after 0.5 s; the output
    // reaches half its steady amplitude that many samples after the input does (the input
    // reaches it at once), counting the silence a live callback has to queue up front.
    {
        const int onset = (int) (0.5 * sr), total = (int) (2.0 * sr);
        Buffer tone (1, total);
        tone.clear();

        for (int i = onset; i < total; ++i)
            tone.setSample (0, i, (float) (0.5 * std::sin (2 * pi * 440.0 * (i - onset) / sr)));

        auto s = makeStream (k, sr, 1, ratio);
        long prefill = 0;
        const auto out = stream (*s, tone, block, &prefill)[0];
        float steady = 0.0f;

        for (size_t i = out.size() - (size_t) (0.3 * sr); i < out.size(); ++i)
            steady = std::max (steady, std::abs (out[i]));

        size_t first = 0;

        while (first < out.size() && std::abs (out[first]) < 0.5f * steady)
            ++first;

        r.measuredLatency = (long) first + prefill - onset;
    }

    // Pitch: three tones, mean absolute error in cents of the strongest output partial.
    {
        double sum = 0;

        for (double hz : { 440.0, 1000.0, 3000.0 })
        {
            Buffer tone (1, (int) (2.5 * sr));

            for (int i = 0; i < tone.getNumSamples(); ++i)
                tone.setSample (0, i, (float) (0.5 * std::sin (2 * pi * hz * i / sr)));

            auto s = makeStream (k, sr, 1, ratio);
            const auto out = stream (*s, tone, block)[0];
            const double got = halvern_test::peakHz (out, (int) sr, (int) sr, sr);
            sum += std::abs (1200.0 * std::log2 (got / (hz * ratio)));
        }

        r.centsError = sum / 3.0;
    }

    return r;
}

// SoundTouch as a live callback would run it: interleave the block, put it in, take out
// what is ready into the same block (silence until its latency has passed).
BlockFn makeSoundTouchAt (double sr, int blockSize, int channels, float ratio)
{
    struct State
    {
        soundtouch::SoundTouch st;
        std::vector<float> interleaved;
    };

    auto s = std::make_shared<State>();
    s->st.setSampleRate ((unsigned) sr);
    s->st.setChannels ((unsigned) channels);
    s->st.setPitch (ratio);
    s->interleaved.resize ((size_t) (blockSize * channels));

    return [s, channels] (Buffer& b)
    {
        const int n = b.getNumSamples();

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                s->interleaved[(size_t) (i * channels + c)] = b.getSample (c, i);

        s->st.putSamples (s->interleaved.data(), (unsigned) n);
        const auto got = (int) s->st.receiveSamples (s->interleaved.data(), (unsigned) n);
        b.clear();

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < got; ++i)
                b.setSample (c, n - got + i, s->interleaved[(size_t) (i * channels + c)]);
    };
}

// The cost targets: single-threaded CPU per second of stereo audio against SoundTouch's, at
// -12, +7 and +12 semitones. The figures are interleaved over the runs, so slow spells of a
// shared machine fall on all of them alike; each is the best of its runs.
void printCostTargets (double seconds, int runs)
{
    constexpr double sr = 48000.0;
    constexpr int block = 512, channels = 2;
    const auto signal = makeSignal (channels, sr, (int) (seconds * sr));
    const int semitoneSteps[] = { -12, 7, 12 };

    struct Row { double shifter = 1e30, tone = 1e30, chain = 1e30, soundTouch = 1e30; };
    Row rows[3];

    setWorkers (0);

    for (int r = 0; r < runs; ++r)
    {
        for (int i = 0; i < 3; ++i)
        {
            const auto ratio = (float) Detuner<float>::pitchRatio (semitoneSteps[i], 0);
            auto& row = rows[i];
            row.shifter = std::min (row.shifter, run (signal, sr, block, makeShifterAt (sr, channels, ratio)).cpuMsPerSecond);
            row.tone = std::min (row.tone, run (signal, sr, block, makeTone (sr, block, channels)).cpuMsPerSecond);
            row.chain = std::min (row.chain, run (signal, sr, block, makeChainAt (sr, block, channels, semitoneSteps[i])).cpuMsPerSecond);
            row.soundTouch = std::min (row.soundTouch, run (signal, sr, block, makeSoundTouchAt (sr, block, channels, ratio)).cpuMsPerSecond);
        }
    }

    // The transforms' part of the shifter: the forward and inverse 512-point complex FFT that
    // carry the 1024-point real ones of every frame (375 frames a second per channel at 48 kHz),
    // planned as the shifter plans them.
    double fftMsPerSecond = 1e30;
    {
        auto* frame = fftwf_alloc_complex (512);
        auto* bins = fftwf_alloc_complex (520);
        auto forward = fftwf_plan_dft_1d (512, frame, bins, FFTW_FORWARD, FFTW_MEASURE);
        auto inverse = fftwf_plan_dft_1d (512, bins, frame, FFTW_BACKWARD, FFTW_MEASURE);

        for (int i = 0; i < 512; ++i)
        {
            frame[i][0] = signal.getSample (0, 2 * i);
            frame[i][1] = signal.getSample (0, 2 * i + 1);
        }

        const int frames = (int) (seconds * sr / 128.0) * channels;

        for (int r = 0; r < runs; ++r)
        {
            const double cpu0 = processCpuMs();

            for (int f = 0; f < frames; ++f)
            {
                fftwf_execute_dft (forward, frame, bins);
                fftwf_execute_dft (inverse, bins, frame);
                frame[f & 511][0] *= 1.0f / 512.0f;  // keep the values from growing
                frame[f & 511][1] *= 1.0f / 512.0f;
            }

            fftMsPerSecond = std::min (fftMsPerSecond, (processCpuMs() - cpu0) / seconds);
        }

        fftwf_destroy_plan (forward);
        fftwf_destroy_plan (inverse);
        fftwf_free (bins);
        fftwf_free (frame);
    }

    std::printf ("  CPU ms per second of stereo 48 kHz audio, block 512, one thread, best of %d interleaved runs\n"
                 "  (targets: shifter / SoundTouch <= 1.0, chain / SoundTouch <= 1.5):\n", runs);
    std::printf ("  %-10s %9s %9s %9s %11s\n", "semitones", "shifter", "tone", "chain", "SoundTouch");

    for (int i = 0; i < 3; ++i)
        std::printf ("  %+-10d %9.2f %9.2f %9.2f %11.2f\n", semitoneSteps[i], rows[i].shifter, rows[i].tone,
                     rows[i].chain, rows[i].soundTouch);

    std::printf ("  of the shifter's CPU, FFTW's forward and inverse transforms: %.2f ms/s\n", fftMsPerSecond);

    for (int i = 0; i < 3; ++i)
    {
        std::printf ("  shifter / SoundTouch at %+d: %.2f\n", semitoneSteps[i], rows[i].shifter / rows[i].soundTouch);
        std::printf ("  chain / SoundTouch at %+d: %.2f\n", semitoneSteps[i], rows[i].chain / rows[i].soundTouch);
    }
}

// The render pool on the whole processBlock, stereo 48 kHz: CPU and wall time per block with
// no worker and with all of them, interleaved over the runs. shareFrom overrides the
// shifter's own threshold for sharing a block with the workers (-1: keep it).
void printPoolCost (double seconds, int runs, int shareFrom)
{
    constexpr double sr = 48000.0;
    const int allWorkers = Pool::getDefaultNumThreads();
    const auto signal = makeSignal (2, sr, (int) (seconds * sr));

    std::printf ("  processBlock, stereo 48 kHz, +7 semitones, best of %d interleaved runs%s:\n", runs,
                 shareFrom >= 0 ? (" (sharing from " + std::to_string (shareFrom) + " samples)").c_str() : "");
    std::printf ("  %6s %8s | %12s %12s %8s | %14s %14s\n", "block", "workers", "cpu ms/s 0", "cpu ms/s all",
                 "cpu +%", "median us 0", "median us all");

    for (int block : { 128, 512, 2048, 8192 })
    {
        Figures best[2];

        for (int r = 0; r < runs; ++r)
        {
            for (int w = 0; w < 2; ++w)
            {
                setWorkers (w == 0 ? 0 : allWorkers);
                const auto fn = makeProcessorSharingFrom (sr, block, shareFrom);
                const auto f = run (signal, sr, block, fn);
                best[w].cpuMsPerSecond = r == 0 ? f.cpuMsPerSecond : std::min (best[w].cpuMsPerSecond, f.cpuMsPerSecond);
                best[w].medianUs = r == 0 ? f.medianUs : std::min (best[w].medianUs, f.medianUs);
            }
        }

        std::printf ("  %6d %8d | %12.2f %12.2f %+8.1f | %14.1f %14.1f\n", block, allWorkers, best[0].cpuMsPerSecond,
                     best[1].cpuMsPerSecond, 100.0 * (best[1].cpuMsPerSecond / best[0].cpuMsPerSecond - 1.0),
                     best[0].medianUs, best[1].medianUs);
    }

    setWorkers (allWorkers);
}

struct KeepPool : IChannelRenderer<float>
{
    int getNumChannels() override { return 0; }
    void renderChannel (int, const float*, float*, int) override {}
};

// The shifter's level on steady sines below 5 kHz: output rms over input rms in dB, one second
// well past the latency. At ratio 1 the vocoder has unity gain; shifted, the level depends on
// where the tone's bins land, as the vocoder does not lock neighbouring bins' phases.
void printShiftedLevels()
{
    constexpr double sr = 48000.0, amplitude = 0.5;
    constexpr int length = 2 * 48000, block = 512;
    const double tones[] = { 97.0, 220.0, 440.0, 1000.0, 2345.6, 4700.0 };

    std::printf ("  %-10s", "semitones");
    for (double hz : tones)
        std::printf (" %8.1f", hz);
    std::printf ("  (Hz; dB)\n");

    for (int semitones : { 0, -12, -7, 7, 12 })
    {
        const auto ratio = (float) Detuner<float>::pitchRatio (semitones, 0);
        std::printf ("  %+-10d", semitones);

        for (double hz : tones)
        {
            Buffer b (1, length);
            for (int i = 0; i < length; ++i)
                b.setSample (0, i, (float) (amplitude * std::sin (2 * pi * hz * i / sr)));

            auto shift = makeShifterAt (sr, 1, ratio);
            Buffer work (1, block);

            for (int start = 0; start + block <= length; start += block)
            {
                work.copyFrom (0, 0, b, 0, start, block);
                shift (work);
                b.copyFrom (0, start, work, 0, 0, block);
            }

            double sum = 0;
            for (int i = length / 4; i < 3 * length / 4; ++i)
                sum += (double) b.getSample (0, i) * b.getSample (0, i);

            const double rmsOut = std::sqrt (sum / (length / 2));
            std::printf (" %+8.2f", 20.0 * std::log10 (rmsOut / (amplitude / std::sqrt (2.0))));
        }

        std::printf ("\n");
    }
}
} // namespace

//==============================================================================
int main (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--long") == 0)
        {
            secondsPerFigure = 5.0;
            repetitions = 5;
        }
        else if (std::strcmp (argv[i], "--levels") == 0)
        {
            levelsOnly = true;
        }
        else if (std::strcmp (argv[i], "--targets") == 0)
        {
            targetsOnly = true;
        }
        else if (std::strcmp (argv[i], "--share-from") == 0 && i + 1 < argc)
        {
            shareFromOverride = std::atoi (argv[++i]);
        }
        else if (std::strcmp (argv[i], "--quick") == 0)
        {
            secondsPerFigure = 0.2;
            repetitions = 1;
        }
        else
        {
            std::printf ("usage: %s [--long | --quick] [--targets | --levels] [--share-from samples]\n", argv[0]);
            return 2;
        }
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;

    // Keeps one pool for the whole run, so worker counts set below stay set.
    KeepPool keepPoolRenderer;
    ChannelRenderer<float> keepPool (keepPoolRenderer);
    const int allWorkers = Pool::getDefaultNumThreads();
    auto* pool = Pool::getInstance();

    std::printf ("Halvern engine bench: %d logical CPUs, %d pool workers (%d realtime, %d ordinary at the "
                 "highest allowed priority), %.1f s of audio per figure, best of %d runs, shift +7 semitones\n",
                 juce::SystemStats::getNumCpus(), allWorkers, pool->getNumRealtimeThreads(),
                 pool->getNumFallbackThreads(), secondsPerFigure, repetitions);

    const auto parts = components();

    if (levelsOnly)
    {
        std::printf ("\n== Shifter level on sines, mono 48 kHz, block 512 ==\n");
        printShiftedLevels();
        return 0;
    }

    if (targetsOnly)
    {
        std::printf ("\n== Cost targets ==\n");
        printCostTargets (3.0 * secondsPerFigure, repetitions + 2);
        std::printf ("\n== Render pool ==\n");
        printPoolCost (3.0 * secondsPerFigure, repetitions, shareFromOverride);
        return 0;
    }

    // 1. The headline format.
    std::printf ("\n== Stereo 48 kHz, block 512, all workers ==\n");
    printHeader();
    for (const auto& c : parts)
        printRow (c.name, 48000.0, 512, 2, measure (c, 48000.0, 512, 2, 3.0 * secondsPerFigure));

    // 2. Rates and block sizes.
    std::printf ("\n== Sample rates and block sizes, stereo, all workers ==\n");
    printHeader();
    std::vector<std::pair<int, Figures>> p99At64;

    for (const auto& c : parts)
        for (double sr : { 44100.0, 48000.0, 96000.0 })
            for (int block : { 32, 64, 128, 256, 441, 480, 512, 1024, 2048 })
                printRow (c.name, sr, block, 2, measure (c, sr, block, 2, secondsPerFigure));

    // 3. Workers and channels.
    std::printf ("\n== Workers 0 / 1 / all (%d) and channel counts, 48 kHz, block 512 ==\n", allWorkers);
    printHeader();

    for (int workers : { 0, 1, allWorkers })
    {
        setWorkers (workers);
        std::printf ("  -- %d worker(s)\n", workers);

        for (const auto& c : parts)
            for (int ch : { 1, 2, 4, 8, 16 })
                if (ch <= c.maxChannels)
                    printRow (c.name, 48000.0, 512, ch, measure (c, 48000.0, 512, ch, secondsPerFigure));
    }

    // 4. Short blocks per worker count: the p99 target.
    std::printf ("\n== 64-sample blocks, stereo 48 kHz, per worker count ==\n");
    printHeader();

    for (int workers : { 0, 1, allWorkers })
    {
        setWorkers (workers);
        const auto f = measure (parts.front(), 48000.0, 64, 2, 3.0 * secondsPerFigure);
        printRow (parts.front().name, 48000.0, 64, 2, f);
        p99At64.emplace_back (workers, f);
    }

    setWorkers (allWorkers);

    // 5. The shifters a user could pick instead, on the same signals.
    std::printf ("\n== Against SoundTouch and Rubber Band (real-time), 48 kHz, block 512 ==\n");
    std::printf ("  (ours single-threaded: 0 workers; CPU on stereo, latency and pitch on mono tones;\n"
                 "   latency includes the silence a live callback must queue; pitch errors below %.3f cents\n"
                 "   count as %.3f in the ratio)\n", centsResolution, centsResolution);

    for (float ratio : { shiftRatio, 0.7491535384383408f /* -5 st */ })
    {
        setWorkers (0);
        const auto ours = compare (Kind::ours, 48000.0, ratio, 2.0 * secondsPerFigure);
        setWorkers (allWorkers);

        std::printf ("\n  ratio %.4f\n  %-14s %9s %9s %9s %12s | %9s %9s %9s\n", ratio, "shifter", "cpu ms/s",
                     "latency", "reported", "cents err", "cpu x", "latency x", "cents x");
        std::printf ("  %-14s %9.2f %9ld %9ld %12.5f |\n", "ours", ours.cpuMsPerSecond, ours.measuredLatency,
                     ours.reportedLatency, ours.centsError);

        for (Kind k : { Kind::soundTouch, Kind::rubberBandR2, Kind::rubberBandR3 })
        {
            const auto t = compare (k, 48000.0, ratio, 2.0 * secondsPerFigure);
            std::printf ("  %-14s %9.2f %9ld %9ld %12.5f | %9.3f %9.3f %9.3f\n", kindName (k), t.cpuMsPerSecond,
                         t.measuredLatency, t.reportedLatency, t.centsError, ours.cpuMsPerSecond / t.cpuMsPerSecond,
                         (double) ours.measuredLatency / (double) std::max (1L, t.measuredLatency),
                         std::max (centsResolution, ours.centsError) / std::max (centsResolution, t.centsError));
        }
    }

    // 6. Level through the shifter.
    std::printf ("\n== Shifter level on sines, mono 48 kHz, block 512 ==\n");
    printShiftedLevels();

    // 7. Targets, with all workers (as the product runs) and with none.
    std::printf ("\n== Targets ==\n");
    printCostTargets (3.0 * secondsPerFigure, repetitions + 2);
    printPoolCost (3.0 * secondsPerFigure, repetitions, shareFromOverride);
    setWorkers (allWorkers);

    for (int workers : { allWorkers, 0 })
    {
        setWorkers (workers);

        for (const auto& c : parts)
        {
            if (std::strcmp (c.name, "chain") != 0 && std::strcmp (c.name, "processBlock") != 0)
                continue;

            const auto f = measure (c, 48000.0, 512, 2, 3.0 * secondsPerFigure);
            std::printf ("  %-13s stereo 48 kHz block 512, %d worker(s): %.2f %% of one core (target <= 2), "
                         "RTF %.1f (target >= 50): %s\n",
                         c.name, workers, f.percentOfCore(), f.rtf,
                         f.percentOfCore() <= 2.0 && f.rtf >= 50.0 ? "met" : "NOT met");
        }
    }

    setWorkers (allWorkers);

    for (const auto& [workers, f] : p99At64)
        std::printf ("  %-13s 64-sample blocks, %d worker(s): p99 %.1f us = %.1f %% of the %.0f us budget (target < 25): %s\n",
                     parts.front().name, workers, f.p99Us, f.p99OfBudget(), f.budgetUs,
                     f.p99OfBudget() < 25.0 ? "met" : "NOT met");

    return 0;
}
