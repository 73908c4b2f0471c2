#include "engine/ChannelRenderer.h"
#include "engine/PitchShifter.h"
#include "tests/engine_dsp/SignalTools.h"
#include "tests/common/AllocationCounter.h"

#include <gtest/gtest.h>

using Pool = ChannelRenderer<float>::RenderThreadPool;

namespace
{
class RenderingAllocatesNothing : public ::testing::TestWithParam<int> {};
} // namespace

TEST_P (RenderingAllocatesNothing, ThePerBlockPathOfTheCallingThread)
{
    const int workers = GetParam();
    constexpr double sr = 48000.0;
    smb::PitchShifter<float> shifter;
    shifter.createChannelStates (8, sr);
    shifter.setPitch (1.5f);
    Pool::getInstance()->setNumThreads (workers);

    const auto tone = halvern_test::sine (440.0, sr, 512);
    juce::AudioBuffer<float> buffer (8, 512);
    long allocations = 0;

    for (int block = 0; block < 40; ++block)  // 160 frames per channel
    {
        for (int c = 0; c < 8; ++c)
            buffer.copyFrom (c, 0, tone.data(), 512);

        juce::dsp::AudioBlock<float> audioBlock (buffer);
        AllocationCounter::start();
        shifter.process (audioBlock);
        shifter.getChannelRenderer().process (buffer);
        allocations += AllocationCounter::stop();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_GT (halvern_test::rms (std::vector<float> (buffer.getReadPointer (3), buffer.getReadPointer (3) + 512), 0, 512), 0.05);
}

INSTANTIATE_TEST_SUITE_P (Workers, RenderingAllocatesNothing, ::testing::Values (0, 1, 3));
