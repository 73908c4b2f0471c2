#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <vector>

#include "framework/DummyProcessor.h"
#include "framework/FlaggedAsyncUpdater.h"
#include "framework/LinearRamp.h"
#include "framework/PluginConstants.h"

// Supplied by the product (resolved at link time): appends the product's own
// parameters to the layout after the base's "in_level", "bypass", "out_level".
void addPluginParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout);

namespace cmn
{

class LevelMeasurer;
template <typename FloatType> class FftAnalyser;

// Base of the product's processor: owns the three common parameters, the
// value-tree states, the A/B states with their undo manager, the level
// measurers and the spectrum analysers, and runs the block frame around the
// product's processing.
//
// Threads:
//  - construction, destruction, the state block, the A/B states and actions,
//    handleAsyncUpdate, the preset hooks and the members the editor reads
//    (editorWidth/Height, controlPanelX/Y, bandFrequencies, stateA/B, isStateB,
//    currentPresetUid): message thread only.
//  - prepareToPlay / releaseResources: the thread that starts or stops the
//    device (the message thread here), with no block being processed.
//  - processBlock / processBlockBypassed: audio thread. It allocates nothing
//    (dryBuffer is sized at prepare) and never blocks: new ramp targets arrive
//    through atomics, the analysers are fed under a try-lock.
//  - parameterChanged: any thread; it only sets a flag and triggers the update.
//
// Editor ownership: the window that shows the editor owns it and must delete it
// before it deletes the processor (the editor's destructor unregisters it, so
// the processor never touches it again). Only an editor that no owner released
// is deleted by the processor: product destructors call deleteActiveEditor()
// first so that such an editor goes while the product part still exists; the
// base destructor repeats the call as a last resort.
class PluginProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public FlaggedAsyncUpdater,
                        public juce::ActionBroadcaster,
                        public juce::Timer
{
public:
    // Notified (under listenerLock, on the preparing thread) after `prepared` changed.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void processorStateChanged() = 0;
    };

    // One per parameter ID. `dirty` is set by parameterChanged (any thread) and
    // cleared by handleAsyncUpdate (message thread). `ramp` belongs to the audio
    // thread once prepared: the message thread publishes a new target through
    // `pendingTarget` + `targetPending`, and the block frame applies it at the
    // start of the next block.
    struct RampEntry
    {
        std::atomic<bool> dirty { false };
        LinearRamp ramp; // as juce::SmoothedValue<float>, linear
        std::atomic<float> pendingTarget { 0.0f };
        std::atomic<bool> targetPending { false };
    };

    // Switches the active A/B state; performed through undoManager.
    class SwitchABStatesAction : public juce::UndoableAction
    {
    public:
        SwitchABStatesAction (PluginProcessor& processor, bool wasB, juce::XmlElement* activeSlot,
                              const juce::XmlElement& inactiveState, const juce::XmlElement& currentState);

        bool perform() override;
        bool undo() override;

    private:
        PluginProcessor& processor;
        bool wasB;
        juce::XmlElement* activeSlot;
        juce::XmlElement inactiveState;
        juce::XmlElement currentState;
    };

    // Copies the active A/B state onto the inactive one; performed through undoManager.
    class CopyABStatesAction : public juce::UndoableAction
    {
    public:
        CopyABStatesAction (juce::XmlElement* target, const juce::XmlElement& newState, const juce::XmlElement& oldState);

        bool perform() override;
        bool undo() override;

    private:
        juce::XmlElement* target;
        juce::XmlElement newState;
        juce::XmlElement oldState;
    };

    PluginProcessor();
    ~PluginProcessor() override;

    //==========================================================================
    // juce::AudioProcessor
    const juce::String getName() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override = 0;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Block frame.
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    // State block (message thread).
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // setStateInformation that tells whether the block was used: false when it
    // was ignored as damaged (the processor is then unchanged).
    bool restoreStateBlock (const void* data, int sizeInBytes);

    //==========================================================================
    // Hooks of the product.
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

protected:
    virtual void prepareProcessing (double sampleRate, int maximumBlockSize) = 0;
    virtual void releaseProcessing() = 0;
    virtual void resetProcessing();
    virtual void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
    virtual void processAudioBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

public:
    // Maps a parameter value to its ramp target: the level law for the two
    // levels, the value itself for everything else.
    virtual float getRampTargetForParam (const juce::String& parameterID, float value);

    // Analysers (message thread). Implemented with the analysers.
    virtual void prepareAnalysers (bool keepExisting);
    virtual void releaseAnalysers();

    virtual juce::String getProductName();
    virtual int getLogoResourceId() = 0;
    virtual juce::String getPresetFileExtension() = 0;
    virtual void installFactoryPresets (const juce::File& presetFolder) = 0;

    // Parameters <-> XML elements holding normalised values (message thread).
    // Non-finite attribute values count as absent; values are clamped to 0..1.
    virtual void flushParameterState();
    virtual void storeParamsToXml (juce::XmlElement& xml);
    virtual void restoreParamsFromXml (const juce::XmlElement& xml);
    virtual bool hasSameParamsAsXml (const juce::XmlElement& xml);
    virtual juce::XmlElement& getDefaultPresetXml();

    // Bits: 1 input analyser, 2 output analyser, 4 spectrum.
    virtual int getAnalyserFlags();

    //==========================================================================
    // AudioProcessor's own listeners stay reachable beside these.
    using juce::AudioProcessor::addListener;
    using juce::AudioProcessor::removeListener;
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Build and perform the A/B actions through undoManager, each in its own
    // transaction ("a_state"/"b_state", "sync_state"). switchABStates also flushes
    // the restored parameter values into that transaction, so that undo and redo
    // move parameters and active state together; use it rather than performing a
    // SwitchABStatesAction by hand. switchABStates does nothing when `toB` is
    // already active; copyABStates nothing when A and B are equivalent.
    // Both return true if they performed an action.
    bool switchABStates (bool toB);
    bool copyABStates();

    // The last ramp target published for a parameter (message thread); 0 if unknown.
    float getRampTarget (const juce::String& parameterID) const;

    // The product name with " \ / # @ , ; : < > * ^ | ? removed and spaces turned to "_".
    // Inline: user-interface code calls it without linking the processor.
    static juce::String makeSafeName (const juce::String& name)
    {
        return name.removeCharacters ("\"\\/#@,;:<>*^|?").replaceCharacter (' ', '_');
    }

    // Options of every settings file of the program; the same as the free
    // cmn::makeSettingsFileOptions (framework/SettingsOptions.h). Any thread.
    static juce::PropertiesFile::Options makeSettingsFileOptions (const juce::String& nameSuffix,
                                                                 const juce::String& fileSuffix);

    //==========================================================================
    // Members. Declaration order matters: the undo manager exists before the
    // value-tree state that records into it.
    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState params;
    DummyProcessor dummyProcessor;
    juce::AudioProcessorValueTreeState otherState;
    juce::XmlElement stateA { "ab_state" };
    juce::XmlElement stateB { "ab_state" };
    bool isStateB = false;

    int editorWidth = -1;
    int editorHeight = -1;
    float controlPanelX = 0.5f;
    float controlPanelY = 0.0f;
    std::vector<float> bandFrequencies { 20.0f, 40.0f, 80.0f, 160.0f, 320.0f, 640.0f,
                                         1250.0f, 2500.0f, 5000.0f, 10000.0f, 20000.0f };

    juce::ReferenceCountedObjectPtr<LevelMeasurer> inputMeasurer;
    juce::ReferenceCountedObjectPtr<LevelMeasurer> outputMeasurer;

    double currentSampleRate = 44100.0;
    int currentBlockSize = 1024;

    // Guards the two analyser pointers. The audio thread only try-locks it and drops
    // the block when it is busy; nothing else holds it longer than a pointer swap.
    juce::CriticalSection analyserLock;
    // Readers of the analysers (the spectrum display) hold this one instead: the
    // pointers are swapped under both (this one first), so an analyser never goes
    // while a reader uses it, and readers never keep the audio thread out.
    juce::CriticalSection analyserReadLock;
    // Blocks the audio thread could not hand to the analysers (analyserLock busy). Any thread.
    std::atomic<juce::int64> droppedAnalyserBlocks { 0 };
    std::unique_ptr<FftAnalyser<float>> inputAnalyser;
    std::unique_ptr<FftAnalyser<float>> outputAnalyser;

    juce::String productName { "Halvern" };
    juce::String currentPresetUid { defaultPresetUid };

    // True between prepareToPlay and releaseResources.
    std::atomic<bool> prepared { false };

protected:
    // Deletes the active editor if no owner released it (message thread).
    void deleteActiveEditor();

    // Hand-off points of the block frame (audio thread, never block). Implemented
    // with the level measurers and the analysers.
    void feedLevelMeasurers (const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& out) noexcept;
    void feedAnalysers (const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& out) noexcept;

    // Audio thread after prepare.
    juce::AudioBuffer<float> dryBuffer;
    LinearRamp bypassRamp; // share of the processed signal, 0..1
    std::map<juce::String, RampEntry> paramRamps;
    bool bypassedCall = false;

    juce::XmlElement defaultPresetXml;

    juce::CriticalSection listenerLock;
    juce::Array<Listener*> listeners;

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    void applyPendingRampTargets() noexcept;
    void notifyListeners();

    RampEntry* inLevelRamp = nullptr;
    RampEntry* outLevelRamp = nullptr;
    std::atomic<float>* bypassValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};

} // namespace cmn
