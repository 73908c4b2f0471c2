/*
 * A fixed-format audio device that reports one sample rate, one buffer size and fixed channel
 * masks, and always claims to be open and playing. Its open, close, start and stop do nothing, so
 * it never calls a callback itself; a test hands it to a player to announce the format and then
 * calls the player's callbacks directly.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// A device that only reports what the tests want it to; tests call the
// callbacks themselves.
class TestDevice : public juce::AudioIODevice
{
public:
    TestDevice (int bufferSize, int numIns, int numOuts, double rate = 48000.0)
        : juce::AudioIODevice ("Test", "Test"), size (bufferSize), sampleRate (rate)
    {
        // setRange (0, n, true) sets bits 0 to n - 1, so numIns 2 makes input channels 0 and 1
        // active.
        ins.setRange (0, numIns, true);
        outs.setRange (0, numOuts, true);
    }

    // The two names are fixed whatever numIns and numOuts are; only the active masks follow the
    // constructor.
    juce::StringArray getOutputChannelNames() override  { return { "out 1", "out 2" }; }
    juce::StringArray getInputChannelNames() override   { return { "in 1", "in 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { size }; }
    int getDefaultBufferSize() override                 { return size; }
    // Accepts any channels, rate and size and returns no error text.
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override                              { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override                           { return true; }
    juce::String getLastError() override                { return {}; }
    int getCurrentBufferSizeSamples() override          { return size; }
    double getCurrentSampleRate() override              { return sampleRate; }
    int getCurrentBitDepth() override                   { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outs; }
    juce::BigInteger getActiveInputChannels() const override  { return ins; }
    int getOutputLatencyInSamples() override            { return 0; }
    int getInputLatencyInSamples() override             { return 0; }

private:
    int size;
    double sampleRate;
    juce::BigInteger ins, outs;
};
