/*
 * Drives the holder's callback max-size enforcer by hand: audioDeviceAboutToStart with a
 * TestDevice first, then one device callback, then audioDeviceStopped. A CopyingCallback wrapped
 * by the enforcer logs every piece it receives, so the tests can check how one long callback is
 * split, where each piece's pointers start, and which channel counts are passed on. The table
 * covers several buffer sizes, including zero and negative ones. Two plain tests cover channel
 * counts and a callback that arrives before any start.
 */
#include "standalone/StndlPluginHolder.h"
#include "tests/common/TestDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Copies every piece's input to its output, so wrong pointer offsets show up
// as wrong samples; records the pieces.
struct CopyingCallback : juce::AudioIODeviceCallback
{
    // One entry per call the enforcer makes, holding that piece's sample count.
    std::vector<int> pieces;
    // The (inputs, outputs) pair seen on each call, in the same order as pieces.
    std::vector<std::pair<int, int>> channelCounts;
    bool started = false, stopped = false;

    void audioDeviceIOCallbackWithContext (const float* const* in, int numIns, float* const* out, int numOuts,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        pieces.push_back (numSamples);
        channelCounts.emplace_back (numIns, numOuts);

        // An output channel with no matching input gets zeros, so a channel the enforcer drops on
        // the input side shows up as 0.
        for (int ch = 0; ch < numOuts; ++ch)
            for (int i = 0; i < numSamples; ++i)
                out[ch][i] = ch < numIns ? in[ch][i] : 0.0f;
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override { started = true; }
    void audioDeviceStopped() override { stopped = true; }
};

struct SplitCase
{
    int bufferSize;
    int callbackSamples;
    std::vector<int> expectedPieces;
};

class EnforcerSplit : public ::testing::TestWithParam<SplitCase> {};
} // namespace

TEST_P (EnforcerSplit, HandsOnPiecesNoLongerThanTheBufferWithAdvancedPointers)
{
    const auto& c = GetParam();
    CopyingCallback inner;
    cmn::StndlPluginHolder::CallbackMaxSizeEnforcer enforcer (inner);
    TestDevice device (c.bufferSize, 2, 2);

    enforcer.audioDeviceAboutToStart (&device);
    EXPECT_TRUE (inner.started);

    // Keeps at least one element so each data() points into a real array even in the 0-sample
    // case.
    const auto n = std::max (c.callbackSamples, 1);
    // Outputs start at -7, which no input value equals, so a sample the enforcer never passed on
    // fails the copy check. Each input sample is distinct: with 512/1200, the second piece must
    // start at inL value 513 and the third at 1025.
    std::vector<float> inL ((size_t) n), inR ((size_t) n), outL ((size_t) n, -7.0f), outR ((size_t) n, -7.0f);

    for (int i = 0; i < n; ++i)
    {
        inL[(size_t) i] = (float) (i + 1);
        inR[(size_t) i] = -(float) (i + 1) * 0.5f;
    }

    const float* ins[] = { inL.data(), inR.data() };
    float* outs[] = { outL.data(), outR.data() };

    enforcer.audioDeviceIOCallbackWithContext (ins, 2, outs, 2, c.callbackSamples, {});

    EXPECT_EQ (inner.pieces, c.expectedPieces);

    // Only the samples the callback carried are checked. In the 0-sample case the loop does
    // nothing.
    for (int i = 0; i < c.callbackSamples; ++i)
    {
        ASSERT_EQ (outL[(size_t) i], inL[(size_t) i]) << "sample " << i;
        ASSERT_EQ (outR[(size_t) i], inR[(size_t) i]) << "sample " << i;
    }

    enforcer.audioDeviceStopped();
    EXPECT_TRUE (inner.stopped);
}

// 1200 samples at buffer 512 split as 512 + 512 + 176. 20 at 7 split as 7 + 7 + 6. The test names
// come out like buffer512_callback1200 and bufferMinus3_callback20.
INSTANTIATE_TEST_SUITE_P (Table, EnforcerSplit, ::testing::Values (
    SplitCase { 512, 1200, { 512, 512, 176 } },
    SplitCase { 7, 20, { 7, 7, 6 } },
    SplitCase { 1, 3, { 1, 1, 1 } },
    SplitCase { 512, 512, { 512 } },
    SplitCase { 512, 0, {} },
    // A device that reports no buffer size must not spin forever: the 512
    // samples the processor is first prepared for bound the pieces.
    SplitCase { 0, 1200, { 512, 512, 176 } },
    SplitCase { -3, 20, { 20 } }),
    [] (const ::testing::TestParamInfo<SplitCase>& info)
    {
        return "buffer" + std::string (info.param.bufferSize < 0 ? "Minus" : "") + std::to_string (std::abs (info.param.bufferSize))
             + "_callback" + std::to_string (info.param.callbackSamples);
    });

TEST (Enforcer, PassesTheSmallerOfTheCallbacksAndTheStoredChannelCounts)
{
    CopyingCallback inner;
    cmn::StndlPluginHolder::CallbackMaxSizeEnforcer enforcer (inner);
    // At buffer 4, the 8-sample callbacks below each arrive as two pieces of 4, so every callback
    // adds two channelCounts entries.
    TestDevice device (4, 1, 2);   // one input, two outputs active at start
    enforcer.audioDeviceAboutToStart (&device);

    std::vector<float> a (8, 1.0f), b (8, 2.0f), c (8, 3.0f), o1 (8), o2 (8), o3 (8);
    const float* threeIns[] = { a.data(), b.data(), c.data() };
    float* threeOuts[] = { o1.data(), o2.data(), o3.data() };

    // More channels than the device announced: only the stored counts.
    enforcer.audioDeviceIOCallbackWithContext (threeIns, 3, threeOuts, 3, 8, {});
    ASSERT_EQ (inner.channelCounts.size(), 2u);
    EXPECT_EQ (inner.channelCounts[0], std::make_pair (1, 2));
    // The single input passed on is a, so o1 is a copy of it: 1.0.
    EXPECT_EQ (o1[7], 1.0f);
    // The second output got no input from the enforcer, so CopyingCallback wrote zeros.
    EXPECT_EQ (o2[7], 0.0f);
    EXPECT_EQ (o3[0], 0.0f);   // never handed on, never written

    // Fewer than announced: only what the callback brought.
    inner.channelCounts.clear();
    // Zero inputs and one output from the callback, both below the stored 1 and 2.
    enforcer.audioDeviceIOCallbackWithContext (threeIns, 0, threeOuts, 1, 8, {});
    ASSERT_EQ (inner.channelCounts.size(), 2u);
    EXPECT_EQ (inner.channelCounts[1], std::make_pair (0, 1));
}

TEST (Enforcer, CallbackBeforeStartLeavesSilenceAndCallsNothing)
{
    CopyingCallback inner;
    cmn::StndlPluginHolder::CallbackMaxSizeEnforcer enforcer (inner);
    std::vector<float> in (16, 1.0f), out (16, 5.0f);
    const float* ins[] = { in.data() };
    float* outs[] = { out.data() };

    // With no audioDeviceAboutToStart, the enforcer has no stored size or channel counts.
    enforcer.audioDeviceIOCallbackWithContext (ins, 1, outs, 1, 16, {});
    EXPECT_TRUE (inner.pieces.empty());
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_EQ (out[15], 0.0f);
}
