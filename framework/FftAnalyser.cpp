/*
 * Turns audio blocks into a smoothed magnitude spectrum off the audio thread. pushSamples sums the
 * channels into a FIFO and wakes a background thread. run moves FIFO data into a frame history,
 * windows and transforms each full frame, hops by half a frame, and pads zeros after a silent
 * time-out so the display decays. Each spectrum joins a MovingAverage that readers copy under
 * spectrumLock. prepare must come first: it stops the thread, sizes the FIFO and restarts it.
 */
#include "framework/FftAnalyser.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace cmn
{

//==============================================================================
void MovingAverage::setSize (int frameLength)
{
    // Row 0 is the running sum and rows 1 .. numSlots - 1 are the scaled frames; a negative length
    // gives empty rows, so add returns at once.
    slots.setSize (numSlots, std::max (0, frameLength));
    clear();
}

void MovingAverage::clear() noexcept
{
    slots.clear();
    index = 1;
}

void MovingAverage::add (const float* frame, int length) noexcept
{
    const int n = std::min (length, slots.getNumSamples());
    if (n <= 0)
        return;

    // Each slot holds magnitude / ((numSlots - 1) * frame length), so the sum is the
    // mean of the last five frames divided by the frame length.
    const float scale = 1.0f / (float) ((numSlots - 1) * slots.getNumSamples());
    float* sum = slots.getWritePointer (0);
    float* slot = slots.getWritePointer (index);

    // Taking the oldest slot out before overwriting it keeps row 0 equal to the total of the slot
    // rows, up to rounding.
    juce::FloatVectorOperations::subtract (sum, slot, n);
    juce::FloatVectorOperations::copyWithMultiply (slot, frame, scale, n);
    juce::FloatVectorOperations::add (sum, slot, n);

    if (index >= numSlots - 1)
    {
        // Once per round the sum is rebuilt from the five slots, so rounding errors do
        // not pile up and five zero frames give exactly zero.
        juce::FloatVectorOperations::copy (sum, slots.getReadPointer (1), n);
        for (int s = 2; s < numSlots; ++s)
            juce::FloatVectorOperations::add (sum, slots.getReadPointer (s), n);
        index = 1;
    }
    else
    {
        ++index;
    }
}

float MovingAverage::read (int bin) const noexcept
{
    if (bin < 0 || bin >= slots.getNumSamples())
        return 0.0f;
    // Between rebuilds, rounding can leave the running sum slightly below zero; negatives read as
    // 0.
    return std::max (0.0f, slots.getSample (0, bin));
}

void MovingAverage::copyTo (float* dest, int numValues) const noexcept
{
    const int n = std::min (numValues, slots.getNumSamples());
    const float* sum = slots.getReadPointer (0);
    for (int i = 0; i < n; ++i)
        dest[i] = std::max (0.0f, sum[i]);
}

//==============================================================================
template <typename SampleType>
FftAnalyser<SampleType>::FftAnalyser (int flagBits, double rate)
    : juce::Thread ("Oscilloscope"),
      flags (flagBits),
      fftSize (fftSizeForRate (rate))
{
    // An unusable rate keeps the default sampleRate, though fftSize was already chosen from the
    // rate as given.
    if (std::isfinite (rate) && rate > 0.0)
        sampleRate = rate;

    // Without a spectrum nothing is allocated; pushSamples then returns at once and prepare starts
    // no thread.
    if (! computesSpectrum())
        return;

    fft.init (fftSize);
    numBins = fftSize / 2 + 1;
    history.assign ((size_t) fftSize, 0.0f);
    frame.assign ((size_t) fftSize, 0.0f);
    magnitudes.assign ((size_t) fftSize, 0.0f);
    average.setSize (fftSize);

    // Symmetric Hann, scaled so that its mean is 1: a full-scale sine at a bin centre
    // then has magnitude N / 2 in that bin.
    window.resize ((size_t) fftSize);
    double sum = 0.0;
    for (int i = 0; i < fftSize; ++i)
    {
        // With fftSize 4: w = 0, 0.75, 0.75, 0, sum 1.5, scale 4 / 1.5, giving 0, 2, 2, 0, mean 1.
        const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (fftSize - 1));
        window[(size_t) i] = (float) w;
        sum += w;
    }
    const double scale = fftSize / sum;
    for (auto& w : window)
        w = (float) (w * scale);
}

template <typename SampleType>
FftAnalyser<SampleType>::~FftAnalyser()
{
    stopAnalysing();
}

template <typename SampleType>
void FftAnalyser<SampleType>::stopAnalysing()
{
    signalThreadShouldExit();
    // The exit flag is set first, so a thread woken here from dataReady.wait leaves at the loop
    // test rather than after its 100 ms.
    dataReady.signal();
    stopThread (1000);
}

template <typename SampleType>
void FftAnalyser<SampleType>::setClock (std::function<juce::int64()> nowMs)
{
    // The clock is swapped only while the thread is stopped, as run calls it on every pass; a null
    // function is ignored.
    if (nowMs != nullptr && ! isThreadRunning())
        clock = std::move (nowMs);
}

template <typename SampleType>
void FftAnalyser<SampleType>::prepare (double rate, int newBlockSize)
{
    // The thread reads the FIFO and the frame history; keep it quiet while they reset.
    stopAnalysing();

    if (std::isfinite (rate) && rate > 0.0)
        sampleRate = rate;
    blockSize = std::max (1, newBlockSize);

    lastActivityTime = clock();
    const double timeout = std::round (blockSize * 1000.0 / sampleRate);
    // The time-out is one block's length in ms, at least 100: 512 samples at 48000 Hz give 11 ms,
    // raised to 100; 48000 samples give 1000.
    idleTimeoutMs = timeout <= 100.0 ? 100 : (int) std::min (timeout, (double) std::numeric_limits<int>::max());
    // The first full frame after each prepare counts in framesTaken but is not analysed.
    skipNextFrame = true;

    if (! computesSpectrum())
        return;

    // The FIFO holds one second of mono samples, clamped to 2 .. 1e8: 44100 Hz gives 44100 floats.
    const int size = std::max (2, (int) std::min (sampleRate, 1.0e8));
    fifoBuffer.assign ((size_t) size, 0.0f);
    fifo.setTotalSize (size);
    fifo.reset();
    historyCount = 0;

    startThread();
}

template <typename SampleType>
void FftAnalyser<SampleType>::pushSamples (const juce::AudioBuffer<SampleType>& buffer, int numChannels) noexcept
{
    if (! computesSpectrum())
        return;

    const int len = buffer.getNumSamples();
    const int nch = std::min (numChannels, buffer.getNumChannels());
    if (len <= 0 || nch <= 0)
        return;

    // Before the first prepare there is no FIFO yet: nothing fits.
    if (fifoBuffer.empty() || fifo.getFreeSpace() < len)
    {
        // A block that does not fit whole is dropped and counted, never written in part.
        droppedBlocks.fetch_add (1);
        return;
    }

    int start1, size1, start2, size2;
    fifo.prepareToWrite (len, start1, size1, start2, size2);

    // Channels are summed, not averaged; the free region may wrap, so the block can arrive in two
    // parts.
    auto writePart = [&] (int dest, int srcOffset, int count)
    {
        if (count <= 0)
            return;
        float* out = fifoBuffer.data() + dest;
        juce::FloatVectorOperations::copy (out, buffer.getReadPointer (0, srcOffset), count);
        for (int c = 1; c < nch; ++c)
            juce::FloatVectorOperations::add (out, buffer.getReadPointer (c, srcOffset), count);
    };

    writePart (start1, 0, size1);
    writePart (start2, size1, size2);
    fifo.finishedWrite (size1 + size2);
    samplesPushed.fetch_add (size1 + size2);

    dataReady.signal();
}

template <typename SampleType>
bool FftAnalyser<SampleType>::drainFifo() noexcept
{
    // Takes only what fits, so historyCount never passes fftSize; returns false when nothing
    // moved, with the FIFO empty or the history full.
    const int want = std::min (fifo.getNumReady(), fftSize - historyCount);
    if (want <= 0)
        return false;

    int start1, size1, start2, size2;
    fifo.prepareToRead (want, start1, size1, start2, size2);
    float* dest = history.data() + historyCount;
    if (size1 > 0)
        std::memcpy (dest, fifoBuffer.data() + start1, sizeof (float) * (size_t) size1);
    if (size2 > 0)
        std::memcpy (dest + size1, fifoBuffer.data() + start2, sizeof (float) * (size_t) size2);
    fifo.finishedRead (size1 + size2);

    historyCount += size1 + size2;
    samplesTaken.fetch_add (size1 + size2);
    return true;
}

template <typename SampleType>
void FftAnalyser<SampleType>::processFrame() noexcept
{
    juce::FloatVectorOperations::multiply (frame.data(), history.data(), window.data(), fftSize);
    fft.perform (frame.data());

    const float* re = fft.getReal();
    const float* im = fft.getImag();
    // Squares are summed in double so large bins cannot overflow float before the root.
    for (int k = 0; k < numBins; ++k)
        magnitudes[(size_t) k] = (float) std::sqrt ((double) re[k] * re[k] + (double) im[k] * im[k]);

    {
        const juce::ScopedLock sl (spectrumLock);
        average.add (magnitudes.data(), numBins);
    }

    spectraDone.fetch_add (1);
    newData.store (true);
}

template <typename SampleType>
void FftAnalyser<SampleType>::run()
{
    // Frames overlap by half: after each one the newer half moves to the front, and hop new
    // samples complete the next.
    const int hop = fftSize / 2;

    while (! threadShouldExit())
    {
        const bool gotInput = drainFifo();
        const auto now = clock();
        if (gotInput)
            lastActivityTime = now;

        if (historyCount == fftSize)
        {
            if (skipNextFrame)
                skipNextFrame = false;
            else
                processFrame();

            framesTaken.fetch_add (1);
            std::memmove (history.data(), history.data() + hop, sizeof (float) * (size_t) (fftSize - hop));
            historyCount = fftSize - hop;
            // A frame counts as activity too, and continue skips the wait so a FIFO backlog is
            // worked off at once.
            lastActivityTime = now;
            continue;
        }

        if (now - lastActivityTime <= idleTimeoutMs)
        {
            dataReady.wait (100);
            continue;
        }

        // No input for longer than the time-out: the missing block counts as zeros, so the
        // spectrum decays when the input stops. Done here rather than through the FIFO,
        // which has the audio thread as its only writer.
        const int zeros = std::min (blockSize, fftSize - historyCount);
        // These passes do not wait, so after each time-out the history fills with zeros at once,
        // giving one frame per time-out while input stays away.
        std::fill (history.begin() + historyCount, history.begin() + historyCount + zeros, 0.0f);
        historyCount += zeros;
        zerosAdded.fetch_add (zeros);
    }
}

template <typename SampleType>
float FftAnalyser<SampleType>::getSpectrumValue (int bin) const noexcept
{
    if (bin < 0 || bin >= numBins)
        return 0.0f;
    return average.read (bin);
}

template <typename SampleType>
int FftAnalyser<SampleType>::copySpectrum (float* dest, int maxBins) const
{
    const juce::ScopedLock sl (spectrumLock);
    const int n = std::max (0, std::min (maxBins, numBins));
    average.copyTo (dest, n);
    return n;
}

// Only the float instantiation is made here, where the members are defined.
template class FftAnalyser<float>;

} // namespace cmn
