/*
 * Tests cmn::StndlPluginHolder with a RecordingProcessor supplied through
 * createStandaloneProcessor. Each holder is built from a PropertySet or from null, and its audio
 * device is closed straight away. The tests then call its maxSizeEnforcer themselves with a
 * TestDevice, so no audio server takes part. They check the mute choice read from
 * "shouldMuteInput", which takes effect only after the message loop runs. They also check restore
 * and base64 save of "filterState", what the destructor writes back, that nothing is touched
 * without settings, and how blocks are bounded.
 */
#include "framework/SettingsOptions.h"
#include "standalone/StndlPluginHolder.h"
#include "tests/common/TestDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Stereo processor that records what it was given and writes a constant.
class RecordingProcessor : public juce::AudioProcessor
{
public:
    // Stereo in and out, so runCallback's two channels map straight onto the buses.
    RecordingProcessor()
        : juce::AudioProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                                 .withOutput ("Out", juce::AudioChannelSet::stereo()))
    {
    }

    // Every output sample becomes this value. It differs from runCallback's 9.0 fill, so any
    // sample the processor did not write stands out.
    static constexpr float outputValue = 0.25f;

    // Largest input magnitude over all blocks. It stays 0 while the holder hands the processor
    // silence.
    float maxInput = 0.0f;
    int blocks = 0;
    int largestBlock = 0;
    // Bytes last given to setStateInformation. It stays empty if that is never called.
    juce::MemoryBlock restoredState;
    // What the processor reported when its state came back: after the device
    // was opened, before the player prepared it for that device.
    double rateAtRestore = 0.0;
    int blockSizeAtRestore = 0;
    // What getStateInformation hands out. The restore test expects exactly these bytes back after
    // the base64 round trip.
    juce::String state = "state-bytes";

    const juce::String getName() const override { return "Recording"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ++blocks;
        largestBlock = std::max (largestBlock, buffer.getNumSamples());

        // Only input channels are measured, since the output channels are overwritten next.
        for (int ch = 0; ch < getTotalNumInputChannels(); ++ch)
            maxInput = std::max (maxInput, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), outputValue, buffer.getNumSamples());
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    // Counts across instances: the holder deletes its processor.
    static inline int stateRequests = 0;

    void getStateInformation (juce::MemoryBlock& dest) override
    {
        ++stateRequests;
        // The raw UTF-8 bytes, without a terminating zero.
        dest.replaceAll (state.toRawUTF8(), state.getNumBytesAsUTF8());
    }
    void setStateInformation (const void* data, int size) override
    {
        restoredState.replaceAll (data, (size_t) size);
        rateAtRestore = getSampleRate();
        blockSizeAtRestore = getBlockSize();
    }
};

// Keeps the holder away from any real JACK server: these tests drive the
// callbacks themselves.
void isolateFromAudioServers()
{
    // The static initialiser runs once per process, before the first holder exists. It points JACK
    // clients at a server name unique to this process and uses JACK_NO_START_SERVER so none is
    // started for them.
    static const bool done = []
    {
        setenv ("JACK_DEFAULT_SERVER", ("halvern-none-" + juce::String (getpid())).toRawUTF8(), 1);
        setenv ("JACK_NO_START_SERVER", "1", 1);
        return true;
    }();
    juce::ignoreUnused (done);
}

std::unique_ptr<cmn::StndlPluginHolder> makeHolder (juce::PropertySet* settings)
{
    isolateFromAudioServers();
    auto holder = std::make_unique<cmn::StndlPluginHolder> (settings);
    // Closes whatever device the holder opened, so only the tests' direct calls produce audio
    // callbacks.
    holder->deviceManager.closeAudioDevice();
    return holder;
}

// Casts back to the type that createStandaloneProcessor below hands out.
RecordingProcessor& recorder (cmn::StndlPluginHolder& h) { return *dynamic_cast<RecordingProcessor*> (h.processor.get()); }

// Runs one device callback of n samples with a 440 Hz-ish input through the
// enforcer, as the device would.
void runCallback (cmn::StndlPluginHolder& h, int n, std::vector<float>& outL, std::vector<float>& outR)
{
    // Peak 0.5 at 0.0576 radians per sample, which is 440 Hz at 48 kHz. Within 256 samples the
    // phase passes π/2, so an unmuted processor reports close to 0.5.
    std::vector<float> inL ((size_t) n), inR ((size_t) n);
    for (int i = 0; i < n; ++i)
        inL[(size_t) i] = inR[(size_t) i] = 0.5f * std::sin ((float) i * 0.0576f);

    // 9.0 marks every output sample the chain fails to overwrite.
    outL.assign ((size_t) n, 9.0f);
    outR.assign ((size_t) n, 9.0f);
    const float* ins[] = { inL.data(), inR.data() };
    float* outs[] = { outL.data(), outR.data() };
    // Goes through the enforcer, as the device would, so it splits and mutes just as it does for
    // real audio.
    h.maxSizeEnforcer->audioDeviceIOCallbackWithContext (ins, 2, outs, 2, n, {});
}

// Points XDG_CONFIG_HOME at a fresh folder for the test's duration.
struct ScopedConfigHome
{
    ScopedConfigHome()
    {
        if (const auto* old = std::getenv ("XDG_CONFIG_HOME"))
            previous = old, hadPrevious = true;

        // mkdtemp replaces the XXXXXX in place and creates the directory, so the array has to be
        // writable.
        char pattern[] = "/tmp/halvern-holder-XXXXXX";
        dir = juce::File (juce::String (mkdtemp (pattern)));
        setenv ("XDG_CONFIG_HOME", dir.getFullPathName().toRawUTF8(), 1);
    }

    // Puts back the previous value, or removes the variable, then deletes the folder and
    // everything the test wrote in it.
    ~ScopedConfigHome()
    {
        if (hadPrevious)
            setenv ("XDG_CONFIG_HOME", previous.c_str(), 1);
        else
            unsetenv ("XDG_CONFIG_HOME");
        dir.deleteRecursively();
    }

    juce::File dir;
    std::string previous;
    bool hadPrevious = false;
};

// Runs the message loop for 50 ms so that pending value changes, such as the mute switch, are
// delivered.
void pumpMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}
} // namespace

// The processor each holder in this binary holds. recorder() depends on it being a
// RecordingProcessor.
std::unique_ptr<juce::AudioProcessor> cmn::createStandaloneProcessor()
{
    return std::make_unique<RecordingProcessor>();
}

TEST (Holder, CreatesTheProcessorForStandaloneUseAtTheFirstRateAndBlockSize)
{
    // A stored state makes the holder hand bytes to the processor before the
    // player takes it, so what it saw then is what it was created with, even
    // on a machine where a real device opened.
    juce::PropertySet settings;
    settings.setValue ("filterState", juce::MemoryBlock ("abc", 3).toBase64Encoding());
    auto h = makeHolder (&settings);
    ASSERT_NE (h->processor, nullptr);
    EXPECT_EQ (h->processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    // No "shouldMuteInput" is stored here, and the input starts muted.
    EXPECT_TRUE (h->processorHasPotentialFeedbackLoop);
    EXPECT_TRUE (h->isInputMuted());
    EXPECT_TRUE ((bool) h->shouldMuteInput.getValue());

    const auto& p = recorder (*h);
    ASSERT_EQ (p.restoredState.getSize(), 3u);
    // The values it reported while its state was restored, before any test device was started.
    EXPECT_EQ (p.rateAtRestore, 44100.0);
    EXPECT_EQ (p.blockSizeAtRestore, 512);
}

TEST (Holder, MutedInputGivesTheProcessorZerosAndStillOverwritesTheOutputs)
{
    auto h = makeHolder (nullptr);
    TestDevice device (512, 2, 2);
    h->maxSizeEnforcer->audioDeviceAboutToStart (&device);

    std::vector<float> outL, outR;
    // 1200 samples at buffer 512 reach the processor as 512, 512 and 176: three blocks, the
    // largest 512. Input stays 0 because the input is muted, yet every output sample is 0.25.
    runCallback (*h, 1200, outL, outR);

    auto& p = recorder (*h);
    EXPECT_EQ (p.blocks, 3);
    EXPECT_EQ (p.largestBlock, 512);
    EXPECT_EQ (p.maxInput, 0.0f);

    for (size_t i = 0; i < outL.size(); ++i)
    {
        ASSERT_EQ (outL[i], RecordingProcessor::outputValue) << i;
        ASSERT_EQ (outR[i], RecordingProcessor::outputValue) << i;
    }

    h->maxSizeEnforcer->audioDeviceStopped();
}

TEST (Holder, UnmutingTakesEffectOnceTheMessageLoopHasRun)
{
    auto h = makeHolder (nullptr);
    TestDevice device (256, 2, 2);
    h->maxSizeEnforcer->audioDeviceAboutToStart (&device);
    auto& p = recorder (*h);
    std::vector<float> outL, outR;

    // Sets the Value only. isInputMuted() keeps the old answer until the message loop delivers the
    // change.
    h->shouldMuteInput = false;
    runCallback (*h, 256, outL, outR);
    EXPECT_EQ (p.maxInput, 0.0f) << "the change has not been delivered yet";

    pumpMessages();
    EXPECT_FALSE (h->isInputMuted());
    runCallback (*h, 256, outL, outR);
    EXPECT_NEAR (p.maxInput, 0.5f, 0.01f);

    // Muting again also goes through the loop. maxInput is reset so the next block's reading
    // stands alone.
    h->shouldMuteInput = true;
    pumpMessages();
    p.maxInput = 0.0f;
    runCallback (*h, 256, outL, outR);
    EXPECT_EQ (p.maxInput, 0.0f);

    h->maxSizeEnforcer->audioDeviceStopped();
}

TEST (Holder, StoredMuteChoiceIsReadAndTheInputStaysMutedUntilTheLoopRuns)
{
    juce::PropertySet settings;
    settings.setValue ("shouldMuteInput", "0");
    auto h = makeHolder (&settings);

    EXPECT_FALSE ((bool) h->shouldMuteInput.getValue());
    EXPECT_TRUE (h->isInputMuted());
    pumpMessages();
    EXPECT_FALSE (h->isInputMuted());
}

TEST (Holder, OnlyAStoredWholeNumberUnmutesTheInput)
{
    // Only "0" and " 0 " unmute. Other numbers, an empty value and text leave the input muted, and
    // so does a missing key.
    const std::pair<const char*, bool> cases[] = {
        { "0", false }, { " 0 ", false }, { "1", true }, { "-1", true },
        { "", true }, { "abc", true }, { "0x", true }, { "no", true }, { "-", true },
    };

    for (const auto& [text, muted] : cases)
    {
        juce::PropertySet settings;
        settings.setValue ("shouldMuteInput", text);
        auto h = makeHolder (&settings);
        EXPECT_EQ ((bool) h->shouldMuteInput.getValue(), muted) << "stored \"" << text << "\"";
    }

    juce::PropertySet none;
    EXPECT_TRUE ((bool) makeHolder (&none)->shouldMuteInput.getValue());
}

TEST (Holder, RestoresTheStoredStateAndSavesItAsBase64)
{
    juce::PropertySet settings;
    // The embedded zero byte checks that the restore is byte-exact rather than string-based: all 7
    // bytes must come back.
    juce::MemoryBlock stored ("abc\0def", 7);
    settings.setValue ("filterState", stored.toBase64Encoding());

    auto h = makeHolder (&settings);
    EXPECT_EQ (recorder (*h).restoredState, stored);

    // Stores getStateInformation's bytes as base64 under "filterState".
    h->savePluginState();
    juce::MemoryBlock saved;
    ASSERT_TRUE (saved.fromBase64Encoding (settings.getValue ("filterState")));
    EXPECT_EQ (saved.toString(), "state-bytes");
}

TEST (Holder, GarbageOrEmptyStateLeavesTheProcessorAsConstructed)
{
    // None of these three values leads to a setStateInformation call.
    for (const auto* text : { "", "not base64 at all", "0." })
    {
        juce::PropertySet settings;
        settings.setValue ("filterState", text);
        auto h = makeHolder (&settings);
        EXPECT_EQ (recorder (*h).restoredState.getSize(), 0u) << text;
    }
}

TEST (Holder, DestructorStoresAnEmptySetupAndTheMuteChoice)
{
    juce::PropertySet settings;
    {
        // The inner scope destroys the holder before the checks.
        auto h = makeHolder (&settings);
        h->shouldMuteInput = false;
    }
    // makeHolder closed the device, so the stored setup is present but empty.
    EXPECT_TRUE (settings.containsKey ("audioSetup"));
    EXPECT_EQ (settings.getValue ("audioSetup"), "");
    EXPECT_EQ (settings.getValue ("shouldMuteInput"), "0");
}

TEST (Holder, WithoutSettingsNothingIsReadOrStored)
{
    // The application's own settings file, with an unmuted input and a state,
    // where the holder would find it if it looked on its own.
    const ScopedConfigHome configHome;
    // Ends up under XDG_CONFIG_HOME, which the next assertion checks: the file a holder would open
    // if it looked for settings on its own.
    const auto options = cmn::makeSettingsFileOptions ("_app", ".cfg");
    const auto file = options.getDefaultFile();
    ASSERT_TRUE (file.isAChildOf (configHome.dir));
    {
        juce::PropertiesFile stored (file, options);
        stored.setValue ("shouldMuteInput", "0");
        stored.setValue ("filterState", juce::MemoryBlock ("abc", 3).toBase64Encoding());
        ASSERT_TRUE (stored.save());
    }
    juce::MemoryBlock before;
    // A byte snapshot of the file, compared after the holder is gone.
    ASSERT_TRUE (file.loadFileAsData (before));

    RecordingProcessor::stateRequests = 0;
    {
        // Without settings the mute default holds and no state is restored, even with the loop
        // run.
        auto h = makeHolder (nullptr);
        pumpMessages();
        EXPECT_TRUE ((bool) h->shouldMuteInput.getValue());
        EXPECT_TRUE (h->isInputMuted());
        EXPECT_EQ (recorder (*h).restoredState.getSize(), 0u);

        h->savePluginState();
        // Saving asks the processor for nothing, and neither does the destructor below.
        EXPECT_EQ (RecordingProcessor::stateRequests, 0);
    }
    EXPECT_EQ (RecordingProcessor::stateRequests, 0);

    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    // The file is byte for byte as it was, so nothing wrote to it.
    EXPECT_EQ (after, before);
}

TEST (Holder, DeviceReportingNoBufferSizeStillGetsBoundedMutedPieces)
{
    auto h = makeHolder (nullptr);
    TestDevice device (0, 2, 2);
    h->maxSizeEnforcer->audioDeviceAboutToStart (&device);
    // A device buffer size of 0 falls back to initialBlockSize, the 512 the tests expect.
    EXPECT_EQ (h->maxSizeEnforcer->getMaximumSize(), cmn::StndlPluginHolder::initialBlockSize);

    std::vector<float> outL, outR;
    // 1200 samples at the 512 bound give three blocks, the largest 512, all muted, and the last
    // output sample still written.
    runCallback (*h, 1200, outL, outR);

    auto& p = recorder (*h);
    EXPECT_EQ (p.blocks, 3);
    EXPECT_EQ (p.largestBlock, 512);
    EXPECT_EQ (p.maxInput, 0.0f);
    EXPECT_EQ (outL.back(), RecordingProcessor::outputValue);
    h->maxSizeEnforcer->audioDeviceStopped();
}
