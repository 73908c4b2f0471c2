#include "engine/ChannelRenderer.h"
#include "engine/PitchShifter.h"
#include "tests/engine_dsp/SignalTools.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <ostream>

using Pool = ChannelRenderer<float>::RenderThreadPool;

namespace
{
struct BlockCase { int workers, blockSize; };

std::ostream& operator<< (std::ostream& os, const BlockCase& c)
{
    return os << c.workers << " workers, block " << c.blockSize;
}

class RenderingAllocatesNothing : public ::testing::TestWithParam<BlockCase> {};
} // namespace

// Once the states exist, a block allocates nothing on any thread: not on the calling thread,
// and from the sharing threshold on, not on the workers that render channels too.
TEST_P (RenderingAllocatesNothing, OnAnyThread)
{
    const auto [workers, blockSize] = GetParam();
    constexpr double sr = 48000.0;
    constexpr int channels = 8;
    smb::PitchShifter<float> shifter;
    shifter.createChannelStates (channels, sr);
    shifter.setPitch (1.5f);
    auto* pool = Pool::getInstance();
    pool->setNumThreads (workers);
    // Starting up, a worker allocates (its name, its priority); count from when all wait.
    ASSERT_TRUE (waitUntil ([&] { return pool->getNumIdleThreads() == workers; }));

    const auto tone = halvern_test::sine (440.0, sr, blockSize);
    juce::AudioBuffer<float> buffer (channels, blockSize);
    long onCaller = 0, everywhere = 0;
    const int blocks = std::max (2, 20480 / blockSize);  // 160 frames per channel and path

    for (int block = 0; block < blocks; ++block)
    {
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, tone.data(), blockSize);

        juce::dsp::AudioBlock<float> audioBlock (buffer);
        AllocationCounter::startAllThreads();
        AllocationCounter::start();
        shifter.process (audioBlock);
        shifter.getChannelRenderer().process (buffer);
        onCaller += AllocationCounter::stop();
        everywhere += AllocationCounter::stopAllThreads();
    }

    EXPECT_EQ (onCaller, 0);
    EXPECT_EQ (everywhere, 0);
    EXPECT_GT (halvern_test::rms (std::vector<float> (buffer.getReadPointer (3), buffer.getReadPointer (3) + blockSize),
                                  0, blockSize), 0.05);
}

// 512 stays on the calling thread whatever the pool has; 8192 is shared.
INSTANTIATE_TEST_SUITE_P (Blocks, RenderingAllocatesNothing,
                          ::testing::Values (BlockCase { 3, 512 }, BlockCase { 0, 8192 }, BlockCase { 1, 8192 },
                                             BlockCase { 7, 8192 }));
