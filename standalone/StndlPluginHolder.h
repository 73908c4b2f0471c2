#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <memory>
#include <vector>

namespace cmn
{

// The processor the standalone application runs. The executable defines it
// (the product's processor); test programs define their own.
std::unique_ptr<juce::AudioProcessor> createStandaloneProcessor();

/*  Owns the processor, the audio device manager and the processor player, and
    keeps the device set-up, the input-mute choice and the processor state in the
    application settings.

    Threads:
    - message thread: construction, init, savePluginState, createPlugin,
      deletePlugin, valueChanged, showAudioSettingsDialog, destruction; device start/stop
      (audioDeviceAboutToStart / audioDeviceStopped) happen there too.
    - audio thread: audioDeviceIOCallbackWithContext only; it reads muteInput
      (atomic) and emptyBuffer (resized only while the device is stopped) and
      allocates nothing.
*/
class StndlPluginHolder : public juce::AudioIODeviceCallback,
                          public juce::Value::Listener
{
public:
    /*  Splits every device callback into pieces no longer than the device's
        buffer size, so the processor never gets a block longer than the one it
        was prepared for (JACK can change its period without restarting us).
        audioDeviceAboutToStart/Stopped: message thread; the IO callback: audio
        thread, no allocation. */
    class CallbackMaxSizeEnforcer : public juce::AudioIODeviceCallback
    {
    public:
        explicit CallbackMaxSizeEnforcer (juce::AudioIODeviceCallback& innerCallback);

        // Longest piece handed on for this device: its current buffer size, or
        // the 512 samples the processor first sees when the device reports none.
        static int pieceSizeFor (juce::AudioIODevice* device);

        int getMaximumSize() const noexcept { return maximumSize; }

        void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                               int numInputChannels,
                                               float* const* outputChannelData,
                                               int numOutputChannels,
                                               int numSamples,
                                               const juce::AudioIODeviceCallbackContext& context) override;
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
        void audioDeviceStopped() override;

    private:
        juce::AudioIODeviceCallback& inner;
        int maximumSize = 0;
        std::vector<const float*> storedInputChannels;
        std::vector<float*> storedOutputChannels;

        JUCE_DECLARE_NON_COPYABLE (CallbackMaxSizeEnforcer)
    };

    // The audio settings page (standalone/AudioSettingsPage.h).
    class SettingsComponent;

    static constexpr int initialSampleRate = 44100;
    static constexpr int initialBlockSize = 512;

    explicit StndlPluginHolder (juce::PropertySet* settingsToUse);
    ~StndlPluginHolder() override;

    void init (bool enableAudioInput, const juce::String& preferredDefaultDeviceName);
    void savePluginState();

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                           int numInputChannels,
                                           float* const* outputChannelData,
                                           int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    void valueChanged (juce::Value& value) override;

    virtual void createPlugin();
    virtual void deletePlugin();

    bool isInputMuted() const noexcept { return muteInput.load(); }

    // Shows the audio settings page in an in-window dialog over parent (a
    // component inside the editor's window, normally the editor), titled
    // "Audio setup". The dialog owns the page. Nothing without a parent.
    void showAudioSettingsDialog (juce::Component* parent);

    std::unique_ptr<CallbackMaxSizeEnforcer> maxSizeEnforcer;
    juce::PropertySet* settings = nullptr;
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::AudioDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    bool processorHasPotentialFeedbackLoop = true;
    std::atomic<bool> muteInput { true };
    juce::Value shouldMuteInput;

private:
    juce::AudioBuffer<float> emptyBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StndlPluginHolder)
};

// JACK first, so a running JACK server is the default; ALSA otherwise.
void addStandaloneDeviceTypes (juce::AudioDeviceManager& deviceManager);

} // namespace cmn
