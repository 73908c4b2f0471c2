/*
 * Tests a level meter that takes the peak of each channel of an audio block in decibels and passes
 * it to registered clients. A table of block cases drives measureBlock, and each case checks the
 * dB value and the channel count that one client reports. Other tests compare the peak search with
 * a plain scalar maximum. They also check that each client keeps its loudest unread value until it
 * takes it, that reset returns every client to -100, that clients can join and leave, and that the
 * measurer is shared by reference count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "framework/LevelMeasurer.h"

using cmn::LevelMeasurer;

namespace
{
// The reading of a channel that holds nothing: it was never measured, it lies past the measured
// channels, or its peak falls below -100 dB (a 1e-6 peak is -120 dB and still reads -100).
constexpr float kNone = -100.0f;

struct MeasureCase
{
    const char* name;
    int channels;
    int length;
    // Passed to measureBlock and may be smaller than length, so samples from this index onward
    // must not count.
    int numSamplesArg;
    // When true the buffer only goes through clear(), so its hasBeenCleared flag is still set and
    // fill is never called.
    bool markCleared;
    std::function<void (juce::AudioBuffer<float>&)> fill;
    // Needs at least LevelMeasurer::maxChannels entries, because the check loop indexes it up to
    // that count.
    std::vector<float> expectedDb; // channels 0..5
    int expectedNumChannels;
};

void fillAll (juce::AudioBuffer<float>& b, float v)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), v, b.getNumSamples());
}

// About 6.02 dB, the step for each doubling or halving of amplitude.
const float db6 = 20.0f * std::log10 (2.0f);

std::vector<MeasureCase> measureCases()
{
    // Worked cases: a zero peak gives -96, not -100. In "-2.0 is +6.02 dB", channel 0 peaks at
    // 0.5, giving -6.02, and channel 1 peaks at |-2.0|, giving +6.02. With numSamples 10, the 1.0
    // at index 10 is outside the block, so 0.1 gives -20. In the eight-channel case, channel c
    // holds 0.5^c, giving c × -6.02 dB, and channels 6 and 7 are dropped.
    return {
        { "zeros give -96", 2, 64, 64, false, [] (auto& b) { fillAll (b, 0.0f); },
          { -96, -96, kNone, kNone, kNone, kNone }, 2 },
        { "buffer marked clear gives -96", 2, 64, 64, true, [] (auto&) {},
          { -96, -96, kNone, kNone, kNone, kNone }, 2 },
        { "tiny peak -120 dB does not replace -100", 1, 64, 64, false,
          [] (auto& b) { fillAll (b, 0.0f); b.setSample (0, 17, 1.0e-6f); },
          { kNone, kNone, kNone, kNone, kNone, kNone }, 1 },
        { "unit peak is 0 dB", 1, 37, 37, false,
          [] (auto& b) { fillAll (b, 0.25f); b.setSample (0, 36, 1.0f); },
          { 0.0f, kNone, kNone, kNone, kNone, kNone }, 1 },
        { "-2.0 is +6.02 dB", 2, 33, 33, false,
          [] (auto& b) { fillAll (b, 0.5f); b.setSample (1, 5, -2.0f); },
          { 20.0f * std::log10 (0.5f), db6, kNone, kNone, kNone, kNone }, 2 },
        { "samples past numSamples are ignored", 1, 64, 10, false,
          [] (auto& b) { fillAll (b, 0.1f); b.setSample (0, 10, 1.0f); },
          { -20.0f, kNone, kNone, kNone, kNone, kNone }, 1 },
        { "numSamples 0 measures silence", 1, 64, 0, false, [] (auto& b) { fillAll (b, 1.0f); },
          { -96, kNone, kNone, kNone, kNone, kNone }, 1 },
        { "eight channels: only six measured", 8, 21, 21, false,
          [] (auto& b)
          {
              for (int c = 0; c < 8; ++c)
                  juce::FloatVectorOperations::fill (b.getWritePointer (c), std::pow (0.5f, (float) c), 21);
          },
          { 0.0f, -db6, -2 * db6, -3 * db6, -4 * db6, -5 * db6 }, 6 },
    };
}

// Adds nothing to the Client base; the tests read its peakDb, numChannels and takePeakDb directly.
struct Reader : LevelMeasurer::Client
{
};
} // namespace

TEST (LevelMeasurer, BlockTable)
{
    for (const auto& tc : measureCases())
    {
        SCOPED_TRACE (tc.name);
        // Each case gets a new measurer and reader, because a reader keeps its loudest untaken
        // value and would carry it into the next case.
        LevelMeasurer::Ptr m = new LevelMeasurer();
        Reader r;
        m->addClient (&r);

        juce::AudioBuffer<float> b (tc.channels, tc.length);
        // clear() zeroes the buffer and sets the cleared flag, which the marked-clear case must
        // reach measureBlock with.
        b.clear();
        if (! tc.markCleared)
        {
            fillAll (b, 0.0f); // clears the "is clear" flag
            tc.fill (b);
        }
        ASSERT_EQ (b.hasBeenCleared(), tc.markCleared);

        m->measureBlock (b, tc.numSamplesArg);

        EXPECT_EQ (r.getNumChannels(), tc.expectedNumChannels);
        // Checks channels beyond those measured too, so that they are shown to stay at -100.
        for (int c = 0; c < LevelMeasurer::maxChannels; ++c)
            EXPECT_NEAR (r.peakDb[c], tc.expectedDb[(size_t) c], 1.0e-4f) << "channel " << c;
    }
}

// Lengths 0 to 13 give many different remainders after whole vector-sized groups. The -1.5 placed
// last is outside the random range [-1, 1), so only a search that reaches the final element and
// takes absolute values finds it.
TEST (LevelMeasurer, FindPeakMatchesScalarMaximumForEveryTail)
{
    juce::Random rng (7);
    for (int len = 0; len <= 13; ++len)
    {
        std::vector<float> v ((size_t) len);
        // Starting at 0 means an empty array must give a peak of 0.
        float expected = 0.0f;
        for (auto& x : v)
        {
            x = rng.nextFloat() * 2.0f - 1.0f;
            expected = std::max (expected, std::abs (x));
        }
        if (len > 0)
        {
            v.back() = -1.5f; // the largest value sits in the scalar tail
            expected = 1.5f;
        }
        // An exact comparison works because a maximum involves no rounding.
        EXPECT_EQ (LevelMeasurer::findPeak (v.data(), len), expected) << "length " << len;
    }
}

// The loud block (1.0, 0 dB) then the quiet one (0.1, -20 dB) leave 0 dB, since a client keeps the
// maximum. takePeakDb returns the value and resets it to -100, so the next quiet block shows -20.
// Each client keeps its own value.
TEST (LevelMeasurer, LouderThenQuieterKeepsTheLouderUntilTaken)
{
    LevelMeasurer::Ptr m = new LevelMeasurer();
    Reader a, b;
    m->addClient (&a);
    m->addClient (&b);

    juce::AudioBuffer<float> loud (1, 16), quiet (1, 16);
    fillAll (loud, 1.0f);
    fillAll (quiet, 0.1f);

    m->measureBlock (loud, 16);
    m->measureBlock (quiet, 16);
    EXPECT_NEAR (a.peakDb[0], 0.0f, 1e-5f);

    EXPECT_NEAR (a.takePeakDb (0), 0.0f, 1e-5f);
    EXPECT_EQ (a.takePeakDb (0), kNone); // taken

    m->measureBlock (quiet, 16);
    EXPECT_NEAR (a.takePeakDb (0), -20.0f, 1e-4f);
    // The second reader never took its value: still the loud block's.
    EXPECT_NEAR (b.takePeakDb (0), 0.0f, 1e-5f);
}

TEST (LevelMeasurer, ResetPutsEveryClientBackToMinus100)
{
    LevelMeasurer::Ptr m = new LevelMeasurer();
    Reader a, b;
    m->addClient (&a);
    m->addClient (&b);

    // Six channels at 0.5 put -6.02 dB on every channel; the assert proves channel 5 was written
    // before reset.
    juce::AudioBuffer<float> six (6, 8);
    fillAll (six, 0.5f);
    m->measureBlock (six, 8);
    ASSERT_GT (a.peakDb[5], kNone);

    m->reset();
    for (auto* r : { &a, &b })
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ (r->peakDb[c], kNone);

    // After a reset a tiny block (-120 dB) still reads as nothing.
    juce::AudioBuffer<float> tiny (1, 8);
    fillAll (tiny, 1.0e-6f);
    m->measureBlock (tiny, 8);
    EXPECT_EQ (a.peakDb[0], kNone);
}

TEST (LevelMeasurer, WithoutClientsNothingIsWrittenAndRemovedClientsStayUntouched)
{
    LevelMeasurer::Ptr m = new LevelMeasurer();
    Reader r;
    // 42 is a sentinel: any write by the measurer would replace it.
    r.numChannels = 42;

    juce::AudioBuffer<float> b (2, 8);
    fillAll (b, 1.0f);
    m->measureBlock (b, 8);
    EXPECT_EQ (r.numChannels, 42);

    m->addClient (&r);
    m->removeClient (&r);
    // Removing a client that is not registered is allowed and leaves the count at 0.
    m->removeClient (&r); // absent: no change
    EXPECT_EQ (m->getNumClients(), 0);
    m->measureBlock (b, 8);
    EXPECT_EQ (r.numChannels, 42);
    EXPECT_EQ (r.peakDb[0], kNone);
}

TEST (LevelMeasurer, ReferenceCountedAcrossHolders)
{
    LevelMeasurer::Ptr first = new LevelMeasurer();
    // Copying a Ptr raises the count to 2; setting one holder to nullptr drops it back to 1.
    LevelMeasurer::Ptr second = first;
    EXPECT_EQ (first->getReferenceCount(), 2);
    first = nullptr;
    EXPECT_EQ (second->getReferenceCount(), 1);
}
