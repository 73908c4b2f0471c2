#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>

/*  Renders the channels of an audio block in parallel on a process-wide pool.

    Threads:
    - IChannelRenderer::renderChannel is called on the audio thread and on the pool's
      workers, never twice at once for the same channel.
    - ChannelRenderer construction and destruction, RenderThreadPool::acquire/release and
      setNumThreads: message thread (or any non-audio thread; the pool's pointer and user
      count are guarded by their own mutex, which the audio thread never takes).
    - ChannelRenderer::process: the audio thread of its owner. Several owners may process at
      the same time from different threads. It allocates nothing and returns only when every
      channel is done.
*/

template <typename FloatType>
class IChannelRenderer;

template <>
class IChannelRenderer<float>
{
public:
    virtual int getNumChannels() = 0;

    // The pool always renders in place: input == output.
    virtual void renderChannel (int channel, const float* input, float* output, int numSamples) = 0;

protected:
    // Never deleted through this interface.
    ~IChannelRenderer() = default;
};

template <typename FloatType>
class ChannelRenderer;

template <>
class ChannelRenderer<float>
{
public:
    class RenderThreadPool;

    // Acquires one use of the process-wide pool (creating it for the first user).
    explicit ChannelRenderer (IChannelRenderer<float>& owner);
    // Releases the use; the last user deletes the pool.
    ~ChannelRenderer();

    ChannelRenderer (const ChannelRenderer&) = delete;
    ChannelRenderer& operator= (const ChannelRenderer&) = delete;

    // Renders channels 0 .. min(owner's channel count, block channels) - 1 in place, in
    // parallel, and returns when all are done. The calling thread renders too. Nothing to
    // render returns at once.
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    IChannelRenderer<float>& getRenderer() const noexcept { return renderer; }

    // Blocks shorter than this are rendered on the calling thread alone: waking a worker
    // costs CPU on both sides, more than a short channel saves. 0 (the default) shares
    // every block. Set by the owner before processing starts.
    void setMinSamplesToShare (int numSamples) noexcept { minSamplesToShare = numSamples; }
    int getMinSamplesToShare() const noexcept { return minSamplesToShare; }

private:
    IChannelRenderer<float>& renderer;
    int minSamplesToShare = 0;
    RenderThreadPool* pool;  // the use this object holds keeps it alive
};

class ChannelRenderer<float>::RenderThreadPool
{
public:
    class RenderThread;

    // The job of one process() call; lives on the caller's stack. Items are the channel
    // indices 0 .. numItems - 1 of the block, so nothing is allocated per block.
    struct Job
    {
        IChannelRenderer<float>* renderer = nullptr;
        const juce::dsp::AudioBlock<float>* block = nullptr;
        int numItems = 0;
        Job* next = nullptr;
        std::atomic<int> nextIndex { 0 };  // items not yet claimed; claim by decrementing
        std::atomic<int> remaining { 0 };  // items not yet completed
        juce::WaitableEvent done;          // auto-reset; signalled when remaining reaches 0

        void renderItem (int index) const noexcept;
        // Marks one claimed item finished; signals done for the last one. The job may be
        // gone as soon as this returns.
        void finishItem() noexcept;
    };

    ~RenderThreadPool();

    // max (logical CPUs, 2) - 1.
    static int getDefaultNumThreads() noexcept;

    // Process-wide instance handling (message thread).
    static RenderThreadPool* acquire();
    static void release();
    static RenderThreadPool* getInstance() noexcept;
    static int getUserCount() noexcept;

    // Replaces the workers by n new ones (n >= 0); the current count does nothing.
    void setNumThreads (int n);
    int getNumThreads() const noexcept;
    // How many workers run with realtime scheduling / as an ordinary thread at the
    // highest allowed priority because the realtime start was refused / failed entirely.
    int getNumRealtimeThreads() const noexcept;
    int getNumFallbackThreads() const noexcept;
    int getNumFailedThreads() const noexcept;
    // Workers that have found nothing to claim and wait for a post; a new worker counts once
    // it has started up.
    int getNumIdleThreads() const noexcept;

    // Realtime start is the first choice; false makes every new worker take the ordinary
    // path (used to exercise the fallback on machines that allow realtime threads).
    static void setRealtimeStartAllowed (bool shouldTryRealtime) noexcept;

    // Posts the job, wakes as many idle workers as there are items beyond the caller's
    // own, renders items on the calling thread, waits until all are done and unlinks the
    // job. Called by ChannelRenderer::process.
    void run (Job& job) noexcept;

private:
    RenderThreadPool() = default;

    // Under the lock: claims one item from the newest job that has one left.
    bool claim (Job*& job, int& index) noexcept;

    // Workers one post wakes at most; more channels are picked up by workers that are
    // already awake, as they look at the list again after every item.
    static constexpr int maxWakePerJob = 64;

    // Guards the job list; held only for a few pointer operations (post, claim, unlink).
    // A sleeping lock on purpose: a realtime worker spinning on a lock held by a
    // lower-priority thread on its core would starve it.
    juce::CriticalSection lock;
    // Guards the thread set: a poster holds it while it wakes workers, outside the job
    // lock, so the woken workers do not queue up on a lock their waker still holds.
    // Taken before the job lock where both are held.
    juce::CriticalSection threadSetLock;
    juce::OwnedArray<RenderThread> threads;
    Job* jobs = nullptr;
    std::atomic<int> numThreads { 0 };

    friend class RenderThread;
    JUCE_DECLARE_NON_COPYABLE (RenderThreadPool)
};

class ChannelRenderer<float>::RenderThreadPool::RenderThread : public juce::Thread
{
public:
    enum class StartMode { notStarted, realtime, ordinary, failed };

    explicit RenderThread (RenderThreadPool& owner);
    ~RenderThread() override;

    // Realtime with priority 10 first; when refused, an ordinary thread whose run() then
    // raises itself to the highest priority the process may set.
    void launch (bool tryRealtime);
    StartMode getStartMode() const noexcept { return startMode; }

    void run() override;

private:
    friend class RenderThreadPool;

    RenderThreadPool& pool;
    StartMode startMode = StartMode::notStarted;
    // Under the pool lock: set when the worker found nothing to claim and is about to
    // wait; a poster that wakes it clears it, so two posters never count on one worker.
    bool idle = false;
};
