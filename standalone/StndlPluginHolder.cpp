/*
 * Runs the processor as a standalone program. The device manager calls the max-size enforcer,
 * which cuts each device block into pieces and calls the holder with each one. The holder replaces
 * the input with silence while muted and passes the piece to the processor player. init reads the
 * device set-up, the mute choice and the processor state from the settings. The destructor and
 * savePluginState write them back, and any unusable stored value forces the input mute. Device
 * start sizes the enforcer's pointer arrays and the holder's silent buffer to the same piece size,
 * so the audio thread allocates nothing.
 */
#include "standalone/StndlPluginHolder.h"

#include "framework/PluginProcessor.h"

#include <algorithm>
#include <iostream>

namespace
{
// Only a stored whole number can unmute: a damaged or hand-edited value keeps the
// input muted rather than opening a feedback loop.
bool readMuteChoice (const juce::PropertySet& settings)
{
    // A missing key gives an empty text, so a first run starts muted.
    const auto text = settings.getValue ("shouldMuteInput").trim();
    const auto digits = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;

    // Example: " 0 " unmutes, " 2 " and "-0x" keep muting, and "yes" keeps muting.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
        return true;

    return text.getIntValue() != 0;
}

// "filterState" is "<byte count>.<base-64>". A count the text cannot carry
// (negative, huge, not a number) would make the decoder allocate it anyway.
bool decodeFilterState (const juce::String& text, juce::MemoryBlock& data)
{
    const auto dot = text.indexOfChar ('.');
    const auto count = text.substring (0, dot);

    // dot <= 0 rejects both a missing dot (-1) and an empty count. At most ten digits keeps the
    // count well inside int64 for getLargeIntValue.
    if (dot <= 0 || dot > 10 || ! count.containsOnly ("0123456789"))
        return false;

    // Each base-64 character carries 6 bits. Example: "3.abcd" has 4 characters after the dot, 24
    // bits, 3 bytes, so a count of 3 passes and 4 does not.
    const auto carried = ((juce::int64) (text.length() - dot - 1) * 6) / 8;

    if (count.getLargeIntValue() > carried)
        return false;

    // The whole "<count>.<base-64>" text goes to the decoder, matching what toBase64Encoding
    // writes in savePluginState. An empty result also counts as unusable.
    return data.fromBase64Encoding (text) && data.getSize() > 0;
}

void reportIgnored (const juce::String& what)
{
    std::cerr << "Halvern: ignored " << what << "; the input stays muted." << std::endl;
}
} // namespace

namespace cmn
{

//==============================================================================
StndlPluginHolder::CallbackMaxSizeEnforcer::CallbackMaxSizeEnforcer (juce::AudioIODeviceCallback& innerCallback)
    : inner (innerCallback)
{
}

int StndlPluginHolder::CallbackMaxSizeEnforcer::pieceSizeFor (juce::AudioIODevice* device)
{
    const auto size = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
    // A size of 0 or less would never advance the splitting loop.
    return size > 0 ? size : initialBlockSize;
}

void StndlPluginHolder::CallbackMaxSizeEnforcer::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                                                 int numInputChannels,
                                                                                 float* const* outputChannelData,
                                                                                 int numOutputChannels,
                                                                                 int numSamples,
                                                                                 const juce::AudioIODeviceCallbackContext& context)
{
    // Never more pointers than the device announced at start (the vectors'
    // sizes), nor more than this callback actually brought.
    const auto numIns  = std::min (std::max (numInputChannels, 0),  (int) storedInputChannels.size());
    const auto numOuts = std::min (std::max (numOutputChannels, 0), (int) storedOutputChannels.size());

    if (maximumSize <= 0)
    {
        // Not started: nothing sane to hand on; leave silence rather than garbage.
        for (int ch = 0; ch < numOutputChannels; ++ch)
            if (outputChannelData[ch] != nullptr && numSamples > 0)
                juce::FloatVectorOperations::clear (outputChannelData[ch], numSamples);
        return;
    }

    // Example: 1000 samples with maximumSize 256 go on as 256, 256, 256 and 232, each channel
    // pointer advanced by the position. Zero samples call the inner callback not at all.
    for (int position = 0; position < numSamples;)
    {
        const auto length = std::min (maximumSize, numSamples - position);

        for (int ch = 0; ch < numIns; ++ch)
            storedInputChannels[(size_t) ch] = inputChannelData[ch] != nullptr ? inputChannelData[ch] + position : nullptr;

        for (int ch = 0; ch < numOuts; ++ch)
            storedOutputChannels[(size_t) ch] = outputChannelData[ch] != nullptr ? outputChannelData[ch] + position : nullptr;

        // Every piece gets the same context as the whole block.
        inner.audioDeviceIOCallbackWithContext (storedInputChannels.data(), numIns,
                                                storedOutputChannels.data(), numOuts,
                                                length, context);
        position += length;
    }
}

void StndlPluginHolder::CallbackMaxSizeEnforcer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // maximumSize and the pointer vectors are set before the inner callback starts, and the
    // vectors never change size during audio. The holder's own start computes the same
    // pieceSizeFor value, so its silent buffer covers every piece.
    maximumSize = pieceSizeFor (device);
    storedInputChannels.assign  ((size_t) device->getActiveInputChannels().countNumberOfSetBits(), nullptr);
    storedOutputChannels.assign ((size_t) device->getActiveOutputChannels().countNumberOfSetBits(), nullptr);
    inner.audioDeviceAboutToStart (device);
}

void StndlPluginHolder::CallbackMaxSizeEnforcer::audioDeviceStopped()
{
    inner.audioDeviceStopped();
}

//==============================================================================
namespace
{
    // The device as the player should see it when it reports no usable buffer
    // size: the player sizes its buffers from it, and the pieces it gets are
    // bounded by the enforcer's fallback instead.
    class DeviceWithBufferSize : public juce::AudioIODevice
    {
    public:
        DeviceWithBufferSize (juce::AudioIODevice& deviceToWrap, int bufferSize)
            : juce::AudioIODevice (deviceToWrap.getName(), deviceToWrap.getTypeName()),
              device (deviceToWrap), size (bufferSize)
        {
        }

        juce::StringArray getOutputChannelNames() override             { return device.getOutputChannelNames(); }
        juce::StringArray getInputChannelNames() override              { return device.getInputChannelNames(); }
        juce::Array<double> getAvailableSampleRates() override         { return device.getAvailableSampleRates(); }
        // Only the one substituted size is offered, so the player cannot pick another.
        juce::Array<int> getAvailableBufferSizes() override            { return { size }; }
        int getDefaultBufferSize() override                            { return size; }
        juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int bufferSize) override
                                                                       { return device.open (ins, outs, rate, bufferSize); }
        void close() override                                          { device.close(); }
        bool isOpen() override                                         { return device.isOpen(); }
        void start (juce::AudioIODeviceCallback* cb) override          { device.start (cb); }
        void stop() override                                           { device.stop(); }
        bool isPlaying() override                                      { return device.isPlaying(); }
        juce::String getLastError() override                           { return device.getLastError(); }
        int getCurrentBufferSizeSamples() override                     { return size; }
        double getCurrentSampleRate() override                         { return device.getCurrentSampleRate(); }
        int getCurrentBitDepth() override                              { return device.getCurrentBitDepth(); }
        juce::BigInteger getActiveOutputChannels() const override      { return device.getActiveOutputChannels(); }
        juce::BigInteger getActiveInputChannels() const override       { return device.getActiveInputChannels(); }
        int getOutputLatencyInSamples() override                       { return device.getOutputLatencyInSamples(); }
        int getInputLatencyInSamples() override                        { return device.getInputLatencyInSamples(); }

    private:
        juce::AudioIODevice& device;
        int size;
    };
}

//==============================================================================
void addStandaloneDeviceTypes (juce::AudioDeviceManager& dm)
{
    // The device manager picks the first type that lists devices; JACK lists
    // none unless its server runs.
    dm.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_JACK()));
    dm.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_ALSA()));
}

//==============================================================================
StndlPluginHolder::StndlPluginHolder (juce::PropertySet* settingsToUse)
    : settings (settingsToUse)
{
    // The enforcer calls back into this holder. It must exist before init registers it with the
    // device manager.
    maxSizeEnforcer = std::make_unique<CallbackMaxSizeEnforcer> (*this);
    // Both start at the cautious value until createPlugin and init decide otherwise.
    processorHasPotentialFeedbackLoop = true;
    muteInput = true;
    addStandaloneDeviceTypes (deviceManager);

    shouldMuteInput.addListener (this);
    // The listener is attached before the assignment so later changes reach valueChanged.
    // muteInput is already true, so the first audio callbacks are muted either way.
    shouldMuteInput = true;

    createPlugin();

    auto inChannels = 0;
    if (auto* bus = processor->getBus (true, 0))
        inChannels = bus->getNumberOfChannels();

    // Audio input is requested only when the processor's main input bus has channels.
    init (inChannels > 0, {});
}

StndlPluginHolder::~StndlPluginHolder()
{
    // The player drops the processor before it is destroyed.
    deletePlugin();

    if (settings != nullptr)
    {
        juce::String setup;

        if (auto xml = deviceManager.createStateXml())
            setup = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

        settings->setValue ("audioSetup", setup);
        // Stored as a bool, which readMuteChoice reads back in the next init.
        settings->setValue ("shouldMuteInput", (bool) shouldMuteInput.getValue());
    }

    deviceManager.removeMidiInputDeviceCallback ({}, &player);
    deviceManager.removeAudioCallback (maxSizeEnforcer.get());
    shouldMuteInput.removeListener (this);
}

void StndlPluginHolder::init (bool enableAudioInput, const juce::String& preferredDefaultDeviceName)
{
    // The enforcer, not the holder, is the device callback. The holder sees only pieces no longer
    // than the device buffer.
    deviceManager.addAudioCallback (maxSizeEnforcer.get());
    deviceManager.addMidiInputDeviceCallback ({}, &player);

    std::unique_ptr<juce::XmlElement> savedState;
    // Whatever stored value cannot be used is reported, and the input then
    // stays muted whatever the stored choice: the set-up may not be the one
    // the user left, so nothing may feed the speakers back into a microphone.
    bool anythingIgnored = false;

    if (settings != nullptr)
    {
        savedState = settings->getXmlValue ("audioSetup");
        shouldMuteInput = readMuteChoice (*settings);

        // A blank value is simply no set-up. Only non-blank text that does not parse, or parses to
        // another element, is reported.
        if (settings->getValue ("audioSetup").trim().isNotEmpty()
             && (savedState == nullptr || ! savedState->hasTagName ("DEVICESETUP")))
        {
            reportIgnored ("the stored audio device set-up (\"audioSetup\"), which is not a device set-up; "
                           "the default device opens");
            anythingIgnored = true;
        }
    }

    auto numIns = 0, numOuts = 0;

    if (auto* bus = processor->getBus (true, 0))
        numIns = bus->getNumberOfChannels();

    if (auto* bus = processor->getBus (false, 0))
        numOuts = bus->getNumberOfChannels();

    // A MIDI effect without audio buses still gets one output, so a device opens and the
    // callbacks, and with them the MIDI, run.
    if (numIns == 0 && numOuts == 0 && processor->isMidiEffect())
        numOuts = 1;

    // Opens the stored set-up when it is a DEVICESETUP element, else the
    // default device; a failure leaves us without audio until the user picks one.
    deviceManager.initialise (enableAudioInput ? numIns : 0, numOuts, savedState.get(),
                              true, preferredDefaultDeviceName, nullptr);

    if (settings != nullptr && settings->getValue ("filterState").isNotEmpty())
    {
        juce::MemoryBlock data;
        auto used = decodeFilterState (settings->getValue ("filterState"), data);

        if (used)
        {
            // Product processors report whether the block was accepted. Any other processor's
            // setStateInformation gives no answer, so used stays true.
            if (auto* base = dynamic_cast<PluginProcessor*> (processor.get()))
                used = base->restoreStateBlock (data.getData(), (int) data.getSize());
            else
                processor->setStateInformation (data.getData(), (int) data.getSize());
        }

        if (! used)
        {
            reportIgnored ("the stored processor state (\"filterState\"), which is damaged; "
                           "the processor starts with its default state");
            anythingIgnored = true;
        }
    }

    // Overrides a stored unmute read at readMuteChoice above.
    if (anythingIgnored)
        shouldMuteInput = true;

    // The player gets the processor only after the stored state is restored.
    player.setProcessor (processor.get());
}

void StndlPluginHolder::savePluginState()
{
    // Nothing is written without settings or a processor, so the previous "filterState" stays.
    if (settings == nullptr || processor == nullptr)
        return;

    juce::MemoryBlock data;
    processor->getStateInformation (data);
    settings->setValue ("filterState", data.toBase64Encoding());
}

void StndlPluginHolder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                          int numInputChannels,
                                                          float* const* outputChannelData,
                                                          int numOutputChannels,
                                                          int numSamples,
                                                          const juce::AudioIODeviceCallbackContext& context)
{
    // A relaxed load is enough: the flag guards no other data.
    if (muteInput.load (std::memory_order_relaxed))
    {
        // Cleared only when something has marked the buffer written, so most muted callbacks do no
        // clearing.
        if (! emptyBuffer.hasBeenCleared())
            emptyBuffer.clear();

        inputChannelData = emptyBuffer.getArrayOfReadPointers();

        // The silence covers the longest piece the enforcer hands on; anything
        // else gets no input channels at all rather than reading past its end.
        numInputChannels = numSamples <= emptyBuffer.getNumSamples()
                             ? std::min (numInputChannels, emptyBuffer.getNumChannels())
                             : 0;
    }

    player.audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels,
                                             outputChannelData, numOutputChannels,
                                             numSamples, context);
}

void StndlPluginHolder::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const auto pieceSize = CallbackMaxSizeEnforcer::pieceSizeFor (device);
    // Sized here on the message thread, before any callback, to the active input count and the
    // enforcer's piece size.
    emptyBuffer.setSize (device->getActiveInputChannels().countNumberOfSetBits(), pieceSize);
    emptyBuffer.clear();

    // This differs only when the device reports no usable size, for example 0, which becomes 512.
    // The wrapper lives only for the player's preparation call.
    if (device->getCurrentBufferSizeSamples() != pieceSize)
    {
        DeviceWithBufferSize sized (*device, pieceSize);
        player.audioDeviceAboutToStart (&sized);
    }
    else
    {
        player.audioDeviceAboutToStart (device);
    }

    // The MIDI output is attached after the player is prepared and detached before it stops.
    player.setMidiOutput (deviceManager.getDefaultMidiOutput());
}

void StndlPluginHolder::audioDeviceStopped()
{
    player.setMidiOutput (nullptr);
    player.audioDeviceStopped();
    // Freed only once the device has stopped, so the audio thread never sees it change size.
    emptyBuffer.setSize (0, 0);
}

void StndlPluginHolder::valueChanged (juce::Value& value)
{
    // Copies the message-thread Value into the atomic that the audio thread reads.
    muteInput = (bool) value.getValue();
}

void StndlPluginHolder::createPlugin()
{
    // The standalone wrapper type is set only for this creation and reset right after, so
    // processors made later do not inherit it.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    processor = createStandaloneProcessor();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    jassert (processor != nullptr);
    processor->disableNonMainBuses();
    // Prepares the processor with 44100 Hz and 512 samples until a device starts.
    processor->setRateAndBufferSizeDetails (initialSampleRate, initialBlockSize);

    const auto* in  = processor->getBus (true, 0);
    const auto* out = processor->getBus (false, 0);
    // Input can reach the speakers only when both main buses have channels.
    processorHasPotentialFeedbackLoop = in != nullptr && in->getNumberOfChannels() > 0
                                     && out != nullptr && out->getNumberOfChannels() > 0;
}

void StndlPluginHolder::deletePlugin()
{
    // The player lets go before the processor is destroyed, so no callback uses a deleted
    // processor.
    player.setProcessor (nullptr);
    processor = nullptr;
}

} // namespace cmn
