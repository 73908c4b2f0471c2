/*
 * Drives a DetuneProcessor from its own thread the way a real-time host would. The constructor
 * prepares the processor for stereo 512-sample blocks and then starts run. Each pass of run fills
 * a block with a sine, putting one NaN into the block while poison is set. It processes the block,
 * publishes the buffer's left-channel RMS and a block count, and sleeps until the next deadline.
 * setSignal and the public atomics are shared across threads, and stop or the destructor joins
 * run.
 */
#pragma once

#include "engine/DetuneProcessor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

// The processor running in real time on its own thread with a sine in.
class LiveAudio
{
public:
    LiveAudio (DetuneProcessor& p, double rate, double hz, float amplitude) : processor (p), sampleRate (rate)
    {
        processor.setPlayConfigDetails (2, 2, rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        setSignal (hz, amplitude);
        thread = std::thread ([this] { run(); });
    }

    ~LiveAudio()
    {
        stop();
    }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    void setSignal (double hz, float amplitude)
    {
        frequency = hz;
        level = amplitude;
    }

    std::atomic<bool> poison { false };
    std::atomic<juce::int64> blocks { 0 };
    std::atomic<float> outputRms { 0.0f }; // of the last block's left channel

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        double phase = 0;
        auto next = std::chrono::steady_clock::now();
        // At 48 kHz this is 1e6 * 512 / 48000 = 10666.7, truncated to 10666 µs per block.
        const auto period = std::chrono::microseconds ((int) (1.0e6 * blockSize / sampleRate));

        while (running)
        {
            const double step = 2.0 * juce::MathConstants<double>::pi * frequency.load() / sampleRate;
            for (int i = 0; i < blockSize; ++i)
            {
                float v = level.load() * (float) std::sin (phase);
                if (poison && i == 7)
                    v = std::numeric_limits<float>::quiet_NaN();
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
                phase += step;
            }
            processor.processBlock (buffer, midi);
            outputRms = buffer.getRMSLevel (0, 0, blockSize);
            ++blocks;
            // Each deadline steps from the last deadline rather than from now, so a late block
            // gets a shorter sleep and the average pace holds.
            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    DetuneProcessor& processor;
    const double sampleRate;
    static constexpr int blockSize = 512;
    std::atomic<double> frequency { 440.0 };
    std::atomic<float> level { 0.5f };
    std::atomic<bool> running { true };
    std::thread thread;
};
