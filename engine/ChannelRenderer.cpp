#include "engine/ChannelRenderer.h"

#include <algorithm>
#include <mutex>

#if defined (__linux__)
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

using Pool = ChannelRenderer<float>::RenderThreadPool;

namespace
{
// The pool pointer and its user count. Owners are normally made on the message thread, but
// tests and tools create them elsewhere too, so they are guarded.
std::mutex instanceMutex;
std::atomic<Pool*> instance { nullptr };
int userCount = 0;

std::atomic<bool> realtimeStartAllowed { true };
} // namespace

//==============================================================================
ChannelRenderer<float>::ChannelRenderer (IChannelRenderer<float>& owner)
    : renderer (owner), pool (RenderThreadPool::acquire())
{
}

ChannelRenderer<float>::~ChannelRenderer()
{
    RenderThreadPool::release();
}

void ChannelRenderer<float>::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.getNumChannels() <= 0 || buffer.getNumSamples() <= 0)
        return;

    // Built from the write pointers, which marks the buffer as not clear once, here.
    const juce::dsp::AudioBlock<float> block (buffer);
    process (block);
}

void ChannelRenderer<float>::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numItems = std::min (renderer.getNumChannels(), (int) block.getNumChannels());

    if (numItems <= 0 || block.getNumSamples() == 0)
        return;

    // Every channel is rendered with denormals flushed, whichever thread claims it, so the
    // result does not depend on who rendered what.
    const juce::ScopedNoDenormals noDenormals;

    if (numItems == 1 || (int) block.getNumSamples() < minSamplesToShare)
    {
        for (int c = numItems; --c >= 0;)
        {
            auto* p = block.getChannelPointer ((size_t) c);
            renderer.renderChannel (c, p, p, (int) block.getNumSamples());
        }

        return;
    }

    RenderThreadPool::Job job;
    job.renderer = &renderer;
    job.block = &block;
    job.numItems = numItems;
    job.nextIndex.store (numItems);
    job.remaining.store (numItems);

    pool->run (job);
}

//==============================================================================
void Pool::Job::renderItem (int index) const noexcept
{
    auto* p = block->getChannelPointer ((size_t) index);
    renderer->renderChannel (index, p, p, (int) block->getNumSamples());
}

void Pool::Job::finishItem() noexcept
{
    // The waiter cannot leave before done is signalled, and signal() finishes under the
    // event's own mutex, so nothing here touches the job after its owner may destroy it.
    if (remaining.fetch_sub (1, std::memory_order_acq_rel) == 1)
        done.signal();
}

//==============================================================================
Pool::~RenderThreadPool()
{
    setNumThreads (0);
}

int Pool::getDefaultNumThreads() noexcept
{
    return std::max (juce::SystemStats::getNumCpus(), 2) - 1;
}

Pool* Pool::acquire()
{
    const std::lock_guard<std::mutex> sl (instanceMutex);

    if (instance.load() == nullptr)
    {
        auto* p = new RenderThreadPool();
        p->setNumThreads (getDefaultNumThreads());
        instance.store (p);
    }

    ++userCount;
    return instance.load();
}

void Pool::release()
{
    Pool* toDelete = nullptr;

    {
        const std::lock_guard<std::mutex> sl (instanceMutex);
        jassert (userCount > 0);

        if (userCount > 0 && --userCount == 0)
        {
            toDelete = instance.exchange (nullptr);
        }
    }

    delete toDelete;
}

Pool* Pool::getInstance() noexcept
{
    return instance.load();
}

int Pool::getUserCount() noexcept
{
    const std::lock_guard<std::mutex> sl (instanceMutex);
    return userCount;
}

void Pool::setRealtimeStartAllowed (bool shouldTryRealtime) noexcept
{
    realtimeStartAllowed.store (shouldTryRealtime);
}

void Pool::setNumThreads (int n)
{
    n = std::max (0, n);

    if (numThreads.load() == n)
        return;

    // The old workers leave the set under the lock, but are stopped outside it: a worker
    // that is waiting for the lock could otherwise never see its exit request, and
    // stopThread would kill it after its time-out.
    juce::OwnedArray<RenderThread> old;

    {
        const juce::ScopedLock tl (threadSetLock);
        const juce::ScopedLock sl (lock);
        old.swapWith (threads);
        numThreads.store (0);
    }

    for (auto* t : old)
        t->signalThreadShouldExit();

    for (int i = old.size(); --i >= 0;)
        old.getUnchecked (i)->stopThread (5000);

    old.clear (true);

    juce::OwnedArray<RenderThread> fresh;
    const bool tryRealtime = realtimeStartAllowed.load();

    for (int i = 0; i < n; ++i)
        fresh.add (new RenderThread (*this))->launch (tryRealtime);  // kept even when it fails

    const juce::ScopedLock tl (threadSetLock);
    const juce::ScopedLock sl (lock);
    threads.swapWith (fresh);
    numThreads.store (threads.size());
}

int Pool::getNumThreads() const noexcept
{
    return numThreads.load();
}

int Pool::getNumRealtimeThreads() const noexcept
{
    const juce::ScopedLock sl (threadSetLock);
    return (int) std::count_if (threads.begin(), threads.end(),
                                [] (auto* t) { return t->getStartMode() == RenderThread::StartMode::realtime; });
}

int Pool::getNumFallbackThreads() const noexcept
{
    const juce::ScopedLock sl (threadSetLock);
    return (int) std::count_if (threads.begin(), threads.end(),
                                [] (auto* t) { return t->getStartMode() == RenderThread::StartMode::ordinary; });
}

int Pool::getNumFailedThreads() const noexcept
{
    const juce::ScopedLock sl (threadSetLock);
    return (int) std::count_if (threads.begin(), threads.end(),
                                [] (auto* t) { return t->getStartMode() == RenderThread::StartMode::failed; });
}

int Pool::getNumIdleThreads() const noexcept
{
    const juce::ScopedLock tl (threadSetLock);
    const juce::ScopedLock sl (lock);
    return (int) std::count_if (threads.begin(), threads.end(), [] (auto* t) { return t->idle; });
}

bool Pool::claim (Job*& job, int& index) noexcept
{
    for (auto* j = jobs; j != nullptr; j = j->next)
    {
        const auto before = j->nextIndex.fetch_sub (1, std::memory_order_acq_rel);

        if (before > 0)
        {
            job = j;
            index = before - 1;
            return true;
        }
    }

    return false;
}

void Pool::run (Job& job) noexcept
{
    {
        // The caller takes an item itself, so the rest is for idle workers; waking every
        // worker on every block would cost a storm of futex calls for a stereo block.
        // Busy workers look at the list again after their item anyway.
        const juce::ScopedLock tl (threadSetLock);
        RenderThread* toWake[maxWakePerJob];
        int numToWake = 0;

        {
            const juce::ScopedLock sl (lock);
            job.next = jobs;
            jobs = &job;

            for (auto* t : threads)
            {
                if (numToWake >= std::min (job.numItems - 1, maxWakePerJob))
                    break;

                if (t->idle)
                {
                    t->idle = false;
                    toWake[numToWake++] = t;
                }
            }
        }

        for (int i = 0; i < numToWake; ++i)
            toWake[i]->notify();
    }

    // Take part; items go from the last channel down to channel 0.
    for (;;)
    {
        const auto before = job.nextIndex.fetch_sub (1, std::memory_order_acq_rel);

        if (before <= 0)
            break;

        job.renderItem (before - 1);
        job.finishItem();
    }

    // Whoever finishes the last item signals; the wait ends once every claimed item is done.
    job.done.wait (-1);

    const juce::ScopedLock sl (lock);

    for (auto** link = &jobs; *link != nullptr; link = &((*link)->next))
    {
        if (*link == &job)
        {
            *link = job.next;
            break;
        }
    }
}

//==============================================================================
Pool::RenderThread::RenderThread (RenderThreadPool& owner)
    : juce::Thread ("MultiCPUChannelRender_thread"), pool (owner)
{
}

Pool::RenderThread::~RenderThread()
{
    stopThread (5000);
}

void Pool::RenderThread::launch (bool tryRealtime)
{
    juce::Thread::RealtimeOptions options;
    options.priority = 10;

    if (tryRealtime && startRealtimeThread (options))
        startMode = StartMode::realtime;
    else if (startThread (Priority::highest))
        startMode = StartMode::ordinary;
    else
        startMode = StartMode::failed;
}

namespace
{
// An ordinary thread on Linux has one knob: its nice value. Go as low as RLIMIT_NICE (or
// the capability to raise priority) allows; failures leave the thread as it is.
void raiseOrdinaryPriority()
{
   #if defined (__linux__)
    const auto tid = (id_t) syscall (SYS_gettid);

    for (int nice = -20; nice < 0; ++nice)
        if (setpriority (PRIO_PROCESS, tid, nice) == 0)
            return;
   #endif
}
} // namespace

void Pool::RenderThread::run()
{
    // Linux keeps 15 characters of a thread name and JUCE's attempt with the full name
    // fails, so tools like top would show the process name instead.
    juce::Thread::setCurrentThreadName (getThreadName().substring (0, 15));
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (true);

    if (! isRealtime())
        raiseOrdinaryPriority();

    while (! threadShouldExit())
    {
        Job* job = nullptr;
        int index = 0;
        bool found;

        {
            const juce::ScopedLock sl (pool.lock);
            found = pool.claim (job, index);
            idle = ! found;
        }

        if (found)
        {
            job->renderItem (index);
            job->finishItem();
            continue;
        }

        wait (1000);
    }
}
