/*
 * Checks the shared render thread pool behind ChannelRenderer. Each process() call must render
 * every channel exactly once before it returns. Work may move to pool workers only when workers
 * exist and the block is at least the owner's sharing threshold. CountingRenderer records how
 * often each channel was rendered and which thread rendered it. ShifterOnThePool runs real pitch
 * shifter states through the pool and compares them bit for bit with a render on one thread. The
 * pool exists only while some owner is alive, so each test's worker-count changes last until its
 * owners are destroyed.
 */
#include "engine/ChannelRenderer.h"
#include "engine/PitchShifter.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <ostream>
#include <random>
#include <thread>
#include <vector>

using Pool = ChannelRenderer<float>::RenderThreadPool;

namespace
{
// Records who rendered which channel and writes a mark into the channel.
struct CountingRenderer : public IChannelRenderer<float>
{
    // counts and offCaller always get at least one slot, so the zero-channel tests can still read
    // counts[0] as an untouched padding slot.
    explicit CountingRenderer (int channels)
        : numChannels (channels), counts ((size_t) std::max (channels, 1)), offCaller ((size_t) std::max (channels, 1))
    {
    }

    int getNumChannels() override { return numChannels; }

    void renderChannel (int channel, const float* input, float* output, int numSamples) override
    {
        // The renderer is driven in place: ChannelRenderer hands the same pointer as input and
        // output.
        EXPECT_EQ (input, output);

        // Hold the caller's own items until a worker has taken one, so the split is
        // certain rather than likely. Generous bound: only a missing worker reaches it.
        if (waitForWorker && std::this_thread::get_id() == caller)
            for (int i = 0; i < 20000 && renderedOffCaller.load() == 0; ++i)
                std::this_thread::sleep_for (std::chrono::microseconds (500));

        // Each sample becomes 2x + channel. From a fill of 1.0, channel 3 gives 5 once; a second
        // pass would give 13. From a cleared buffer each channel gives its own index.
        for (int i = 0; i < numSamples; ++i)
            output[i] = output[i] * 2.0f + (float) channel;

        // caller is the thread that constructed this renderer, which each test also uses to call
        // process().
        const bool off = std::this_thread::get_id() != caller;
        // Only the last rendering of a channel is kept, which is enough because each test reads it
        // after a single pass.
        offCaller[(size_t) channel].store (off);

        if (off)
        {
            renderedOffCaller.fetch_add (1);

            // getCurrentThread returns null for threads not started through juce::Thread, so only
            // pool workers can set the name.
            if (auto* t = juce::Thread::getCurrentThread())
                workerName = t->getThreadName();
        }

        // The count is raised last, after the samples are written, so a count the test sees
        // implies finished output.
        counts[(size_t) channel].fetch_add (1);
    }

    int numChannels;
    std::thread::id caller = std::this_thread::get_id();
    // With the loop above, 20000 sleeps of 500 µs hold the caller for up to 10 s.
    bool waitForWorker = false;
    std::vector<std::atomic<int>> counts;
    std::vector<std::atomic<bool>> offCaller;
    // Counts renders done on any thread other than caller. It is the flag the caller polls while
    // waitForWorker is set.
    std::atomic<int> renderedOffCaller { 0 };
    juce::String workerName;
};

class EveryChannelOnce : public ::testing::TestWithParam<int> {};
} // namespace

TEST_P (EveryChannelOnce, AllChannelsRenderedExactlyOnceBeforeTheCallReturns)
{
    // The instantiation includes 0 channels, where the renderer reports none but still gets a
    // one-channel buffer.
    const int channels = GetParam();
    CountingRenderer renderer (channels);
    ChannelRenderer<float> channelRenderer (renderer);
    // Constructing a ChannelRenderer is what brings the pool into existence.
    ASSERT_NE (Pool::getInstance(), nullptr);

    for (int round = 0; round < 50; ++round)
    {
        // A fresh buffer each round means a correct render gives 2 + c. The count for every
        // channel must rise by exactly one per round.
        juce::AudioBuffer<float> buffer (std::max (channels, 1), 64);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, 64);

        channelRenderer.process (buffer);

        for (int c = 0; c < channels; ++c)
        {
            ASSERT_EQ (renderer.counts[(size_t) c].load(), round + 1) << "channel " << c;
            ASSERT_EQ (buffer.getSample (c, 0), 2.0f + (float) c);
            ASSERT_EQ (buffer.getSample (c, 63), 2.0f + (float) c);
        }
    }

    if (channels == 0)
    {
        // With no channels nothing may be rendered, including the padding slot.
        EXPECT_EQ (renderer.counts[0].load(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P (Channels, EveryChannelOnce, ::testing::Values (0, 1, 2, 3, 8, 32));

TEST (RenderPool, ZeroChannelsReturnsAtOnceEvenWithoutWorkers)
{
    CountingRenderer renderer (0);
    ChannelRenderer<float> channelRenderer (renderer);
    // With no workers and nothing to render, process() must return on the calling thread.
    Pool::getInstance()->setNumThreads (0);

    juce::AudioBuffer<float> buffer (2, 32);
    channelRenderer.process (buffer);
    juce::AudioBuffer<float> empty;
    // A buffer of no channels and no samples.
    channelRenderer.process (empty);
    EXPECT_EQ (renderer.counts[0].load(), 0);
}

TEST (RenderPool, NoWorkersMeansTheCallerRendersEverything)
{
    CountingRenderer renderer (8);
    ChannelRenderer<float> channelRenderer (renderer);
    // Zero workers: every item must fall back to the calling thread, as offCaller checks below.
    Pool::getInstance()->setNumThreads (0);
    EXPECT_EQ (Pool::getInstance()->getNumThreads(), 0);

    juce::AudioBuffer<float> buffer (8, 16);
    buffer.clear();
    channelRenderer.process (buffer);

    for (int c = 0; c < 8; ++c)
    {
        EXPECT_EQ (renderer.counts[(size_t) c].load(), 1);
        EXPECT_FALSE (renderer.offCaller[(size_t) c].load());
    }
}

TEST (RenderPool, BufferWithFewerChannelsRendersOnlyThose)
{
    CountingRenderer renderer (4);
    ChannelRenderer<float> channelRenderer (renderer);
    juce::AudioBuffer<float> buffer (2, 16);
    buffer.clear();
    // Rendering covers the smaller of the buffer's and the renderer's channel counts, here 2 of 4.
    channelRenderer.process (buffer);

    EXPECT_EQ (renderer.counts[0].load(), 1);
    EXPECT_EQ (renderer.counts[1].load(), 1);
    EXPECT_EQ (renderer.counts[2].load(), 0);
    EXPECT_EQ (renderer.counts[3].load(), 0);
}

struct WorkerCase { int workers; bool realtimeAllowed; };

class WorkersShareTheBlock : public ::testing::TestWithParam<WorkerCase> {};

TEST_P (WorkersShareTheBlock, AChannelIsRenderedOffTheCallingThread)
{
    const auto c = GetParam();
    // The static flag decides whether workers may start as realtime threads. When it is off, every
    // worker must be a fallback thread. It is reset at the end of the test.
    Pool::setRealtimeStartAllowed (c.realtimeAllowed);

    {
        CountingRenderer renderer (8);
        // Forces at least one item onto a worker, so the name check below always has a worker to
        // read.
        renderer.waitForWorker = true;
        ChannelRenderer<float> channelRenderer (renderer);
        auto* pool = Pool::getInstance();
        pool->setNumThreads (c.workers);
        ASSERT_EQ (pool->getNumThreads(), c.workers);
        EXPECT_EQ (pool->getNumFailedThreads(), 0);
        // Every requested worker counts as either realtime or fallback, and none as failed.
        EXPECT_EQ (pool->getNumRealtimeThreads() + pool->getNumFallbackThreads(), c.workers);

        if (! c.realtimeAllowed)
        {
            EXPECT_EQ (pool->getNumFallbackThreads(), c.workers);
        }

        juce::AudioBuffer<float> buffer (8, 128);
        buffer.clear();
        channelRenderer.process (buffer);

        EXPECT_GE (renderer.renderedOffCaller.load(), 1);
        EXPECT_EQ (renderer.workerName, "MultiCPUChannelRender_thread");

        for (int ch = 0; ch < 8; ++ch)
            EXPECT_EQ (renderer.counts[(size_t) ch].load(), 1);
    }

    // Restored after the scope has destroyed the renderer, so later tests start workers as
    // realtime again.
    Pool::setRealtimeStartAllowed (true);
}

// Covers one, several and the default worker count, each with and without realtime start.
INSTANTIATE_TEST_SUITE_P (Workers, WorkersShareTheBlock,
                          ::testing::Values (WorkerCase { 1, true }, WorkerCase { 3, true },
                                             WorkerCase { Pool::getDefaultNumThreads(), true },
                                             WorkerCase { 1, false }, WorkerCase { 3, false }));

// Below the owner's threshold the calling thread renders the whole block, with workers idle;
// from the threshold on the block is shared again.
TEST (RenderPool, ShortBlocksStayOnTheCallingThread)
{
    CountingRenderer renderer (4);
    ChannelRenderer<float> channelRenderer (renderer);
    // With a threshold of 256, the 255-sample block below stays on the caller and the 256-sample
    // block is shared.
    channelRenderer.setMinSamplesToShare (256);
    Pool::getInstance()->setNumThreads (3);

    juce::AudioBuffer<float> shortBlock (4, 255);
    shortBlock.clear();
    channelRenderer.process (shortBlock);

    EXPECT_EQ (renderer.renderedOffCaller.load(), 0);

    for (int ch = 0; ch < 4; ++ch)
    {
        EXPECT_EQ (renderer.counts[(size_t) ch].load(), 1);
        // A cleared input gives 0 × 2 + ch = ch.
        EXPECT_EQ (shortBlock.getSample (ch, 254), (float) ch);  // rendered in place
    }

    // Set only now: on the short block no worker renders, so waiting would have held the caller
    // for the full 10 s bound.
    renderer.waitForWorker = true;
    juce::AudioBuffer<float> longBlock (4, 256);
    longBlock.clear();
    channelRenderer.process (longBlock);

    EXPECT_GE (renderer.renderedOffCaller.load(), 1);

    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ (renderer.counts[(size_t) ch].load(), 2);

    // Puts the pool back to its default worker count.
    Pool::getInstance()->setNumThreads (Pool::getDefaultNumThreads());
}

TEST (RenderPool, OnePoolPerProcessWithAUserCount)
{
    // No pool exists before any owner, which requires earlier tests to have destroyed all of
    // theirs.
    ASSERT_EQ (Pool::getInstance(), nullptr);
    EXPECT_EQ (Pool::getUserCount(), 0);
    EXPECT_GE (Pool::getDefaultNumThreads(), 1);
    // Default workers are CPUs minus one, with a floor of one. For example, 8 CPUs give 7 workers
    // and 1 CPU gives max(1, 2) − 1 = 1.
    EXPECT_EQ (Pool::getDefaultNumThreads(), std::max (juce::SystemStats::getNumCpus(), 2) - 1);

    CountingRenderer a (2), b (2);
    auto first = std::make_unique<ChannelRenderer<float>> (a);
    auto* pool = Pool::getInstance();
    ASSERT_NE (pool, nullptr);
    EXPECT_EQ (pool->getNumThreads(), Pool::getDefaultNumThreads());
    EXPECT_EQ (Pool::getUserCount(), 1);

    auto second = std::make_unique<ChannelRenderer<float>> (b);
    EXPECT_EQ (Pool::getInstance(), pool);
    EXPECT_EQ (Pool::getUserCount(), 2);

    // The pool outlives the first owner while another still uses it.
    first.reset();
    EXPECT_EQ (Pool::getInstance(), pool);
    EXPECT_EQ (Pool::getUserCount(), 1);

    juce::AudioBuffer<float> buffer (2, 8);
    buffer.clear();
    second->process (buffer);
    EXPECT_EQ (b.counts[0].load(), 1);

    second.reset();
    // The last owner's destruction tears the pool down.
    EXPECT_EQ (Pool::getInstance(), nullptr);
    EXPECT_EQ (Pool::getUserCount(), 0);
}

namespace
{
constexpr int sharedBlock = 8192;
// Blocks of sharedBlock samples always reach the shifter's sharing threshold, so they are eligible
// for the workers.
static_assert (sharedBlock >= smb::PitchShifter<float>::minSamplesToShare);

// Real shifters on the pool: hands each channel to a pitch shifter's own state, as the
// shifter's process() does, and notes the channels rendered off the calling thread. With
// holdCallerOnce, the caller's first item waits until a worker has rendered one, so the
// workers certainly take part.
struct ShifterOnThePool : public IChannelRenderer<float>
{
    explicit ShifterOnThePool (smb::PitchShifter<float>& s) : shifter (s) {}

    int getNumChannels() override { return shifter.getNumChannels(); }

    void renderChannel (int channel, const float* input, float* output, int numSamples) override
    {
        // exchange(false) clears the flag on first use, so only the caller's first item waits.
        if (std::this_thread::get_id() == caller && holdCallerOnce.exchange (false))
        {
            EXPECT_TRUE (waitUntil ([this] { return renderedOffCaller.load() > 0; }));
        }

        shifter.renderChannel (channel, input, output, numSamples);

        if (std::this_thread::get_id() != caller)
            renderedOffCaller.fetch_add (1);
    }

    smb::PitchShifter<float>& shifter;
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> holdCallerOnce { false };
    std::atomic<int> renderedOffCaller { 0 };
};

// A tone and noise, different on every channel, so a channel rendered from the wrong state
// or twice shows.
std::vector<float> channelInput (int channel, int numSamples, double sr)
{
    // The seed depends only on the channel, so the input can be regenerated identically for the
    // reference render.
    std::mt19937 rng ((unsigned) channel + 1);
    std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
    std::vector<float> x ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = (float) (0.4 * std::sin (2.0 * 3.141592653589793 * (220.0 + 97.0 * channel) * i / sr)) + noise (rng);

    return x;
}

// Ratios run from 0.6 on channel 0 to 2.0 on channel 7.
float channelRatio (int channel) { return 0.6f + 0.2f * (float) channel; }

// What the channel's state gives alone, on this thread, with denormals flushed as on the pool.
std::vector<float> renderedAlone (const std::vector<float>& input, float ratio, double sr)
{
    const juce::ScopedNoDenormals noDenormals;
    smb::PitchShifterMono<float> mono (sr);
    mono.setPitch (ratio);
    auto out = input;
    // The whole signal is rendered in one call. Matching the block-by-block pooled run therefore
    // also shows that splitting into blocks leaves the output unchanged.
    mono.render (out.data(), out.data(), (int) out.size());
    return out;
}

class ShiftersOnTheWorkers : public ::testing::TestWithParam<int> {};
} // namespace

// Blocks from the sharing threshold on go to the workers; every channel comes out bit for bit
// as its state renders it alone on one thread.
TEST_P (ShiftersOnTheWorkers, GiveTheSingleThreadedRender)
{
    const int workers = GetParam();
    constexpr double sr = 48000.0;
    // 6 blocks of 8192 give 49152 samples per channel.
    constexpr int channels = 8, blocks = 6, length = blocks * sharedBlock;

    smb::PitchShifter<float> shifter;
    shifter.createChannelStates (channels, sr);
    ShifterOnThePool onPool (shifter);
    ChannelRenderer<float> channelRenderer (onPool);
    channelRenderer.setMinSamplesToShare (smb::PitchShifter<float>::minSamplesToShare);
    Pool::getInstance()->setNumThreads (workers);
    // Hold only when workers exist; with none, the caller's wait could never be satisfied.
    onPool.holdCallerOnce.store (workers > 0);

    juce::AudioBuffer<float> buffer (channels, length);

    for (int c = 0; c < channels; ++c)
    {
        shifter.getChannelState (c)->setPitch (channelRatio (c));
        const auto x = channelInput (c, length, sr);
        buffer.copyFrom (c, 0, x.data(), length);
    }

    for (int b = 0; b < blocks; ++b)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        // Processes the buffer in place one 8192-sample sub-block at a time, so each channel state
        // carries over between blocks.
        channelRenderer.process (block.getSubBlock ((size_t) (b * sharedBlock), sharedBlock));
    }

    if (workers > 0)
    {
        EXPECT_GE (onPool.renderedOffCaller.load(), 1);
    }
    else
    {
        EXPECT_EQ (onPool.renderedOffCaller.load(), 0);
    }

    for (int c = 0; c < channels; ++c)
    {
        const auto alone = renderedAlone (channelInput (c, length, sr), channelRatio (c), sr);
        const auto* got = buffer.getReadPointer (c);
        // Finds the first differing sample, so a failure reports where the channel diverged.
        const auto mismatch = std::mismatch (alone.begin(), alone.end(), got);
        EXPECT_EQ (mismatch.first, alone.end()) << "channel " << c << " differs from sample "
                                                << (mismatch.first - alone.begin());
    }
}

INSTANTIATE_TEST_SUITE_P (Workers, ShiftersOnTheWorkers, ::testing::Values (0, 1, 7));

namespace
{
struct OwnersCase { int blockSize, workers; };

// Lets gtest print a readable description of each case.
std::ostream& operator<< (std::ostream& os, const OwnersCase& c)
{
    return os << "block " << c.blockSize << ", " << c.workers << " workers";
}

class SeveralOwners : public ::testing::TestWithParam<OwnersCase> {};
} // namespace

TEST_P (SeveralOwners, ProcessAtOnce)
{
    // Four "audio threads", each with its own shifter on the shared pool, plus one owner
    // that comes and goes meanwhile. Every shifter must give what it gives alone.
    const auto [blockSize, workers] = GetParam();
    constexpr int numOwners = 4, length = 8 * sharedBlock;
    // 65536 samples give 256 blocks of 256 or 8 blocks of 8192.
    const int blocks = length / blockSize;
    constexpr double sr = 48000.0;

    std::vector<float> input ((size_t) length);

    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (float) (0.5 * std::sin (2.0 * 3.141592653589793 * 330.0 * (double) i / sr));

    // Every owner sets up its two channels alike, so one reference per channel serves all four.
    const std::vector<std::vector<float>> reference { renderedAlone (input, 1.5f, sr), renderedAlone (input, 0.75f, sr) };

    std::vector<std::unique_ptr<smb::PitchShifter<float>>> shifters;

    for (int o = 0; o < numOwners; ++o)
    {
        shifters.push_back (std::make_unique<smb::PitchShifter<float>>());
        shifters.back()->createChannelStates (2, sr);
        shifters.back()->getChannelState (0)->setPitch (1.5f);
        shifters.back()->getChannelState (1)->setPitch (0.75f);
    }

    // Each PitchShifter counts as a pool user, as this assertion requires.
    ASSERT_EQ (Pool::getUserCount(), numOwners);
    // Set on the one shared pool, so it applies to every owner at once.
    Pool::getInstance()->setNumThreads (workers);
    // Sized before the threads start, so no element moves while each thread writes its own.
    std::vector<juce::AudioBuffer<float>> results ((size_t) numOwners);
    std::vector<std::thread> threads;
    std::atomic<bool> stop { false };

    for (int o = 0; o < numOwners; ++o)
    {
        threads.emplace_back ([&, o]
        {
            auto& out = results[(size_t) o];
            out.setSize (2, (int) input.size());

            for (int b = 0; b < blocks; ++b)
            {
                // Each block is copied in just before it is processed in place, so later input
                // stays untouched until its turn.
                out.copyFrom (0, b * blockSize, input.data() + b * blockSize, blockSize);
                out.copyFrom (1, b * blockSize, input.data() + b * blockSize, blockSize);
                juce::dsp::AudioBlock<float> block (out);
                shifters[(size_t) o]->process (block.getSubBlock ((size_t) (b * blockSize), blockSize));
            }
        });
    }

    // Repeatedly creates and destroys a fifth owner, moving the user count between 4 and 5 while
    // the others process.
    std::thread churn ([&]
    {
        while (! stop.load())
        {
            CountingRenderer r (3);
            ChannelRenderer<float> extra (r);
            juce::AudioBuffer<float> buffer (3, 32);
            buffer.clear();
            extra.process (buffer);
            EXPECT_EQ (r.counts[2].load(), 1);
        }
    });

    for (auto& t : threads)
        t.join();

    // The churn stops only after every owner has finished, so it overlaps all of their blocks.
    stop.store (true);
    churn.join();

    for (int o = 0; o < numOwners; ++o)
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE (std::equal (reference[(size_t) c].begin(), reference[(size_t) c].end(),
                                     results[(size_t) o].getReadPointer (c)))
                << "owner " << o << " channel " << c;

    // Destroying the four shifters removes the last users.
    shifters.clear();
    EXPECT_EQ (Pool::getInstance(), nullptr);
}

// Short blocks stay on each owner's thread (the churning owner still shares its own); long
// ones go to the workers.
INSTANTIATE_TEST_SUITE_P (Blocks, SeveralOwners,
                          ::testing::Values (OwnersCase { 256, 3 }, OwnersCase { sharedBlock, 0 },
                                             OwnersCase { sharedBlock, 1 }, OwnersCase { sharedBlock, 7 }));

TEST (RenderPool, WorkerCountChangesWhileBlocksRun)
{
    // Workers take the pool lock on every pass; replacing them must never wait on a worker
    // that is itself waiting for that lock (it would be killed after the stop time-out).
    CountingRenderer renderer (8);
    ChannelRenderer<float> channelRenderer (renderer);
    auto* pool = Pool::getInstance();
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (8, 64);

        while (! stop.load())
        {
            buffer.clear();
            channelRenderer.process (buffer);
            blocks.fetch_add (1);
        }
    });

    // Alternates between 3 and 1 workers 40 times while the audio thread keeps processing.
    for (int i = 0; i < 40; ++i)
    {
        pool->setNumThreads (i % 2 == 0 ? 3 : 1);
        EXPECT_EQ (pool->getNumThreads(), i % 2 == 0 ? 3 : 1);
    }

    // Ends with no workers before the audio thread is stopped.
    pool->setNumThreads (0);
    stop.store (true);
    audio.join();

    ASSERT_GT (blocks.load(), 0);

    // blocks is raised only after process() returns, so after the join each channel's count must
    // equal it exactly.
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ (renderer.counts[(size_t) c].load(), blocks.load()) << c;
}
