#pragma once

#include <gtest/gtest.h>

#include "engine/DetuneProcessor.h"
#include "ui/dialogs/FullClientDialog.h"
#include "ui/presets/PluginPresetCombo.h"
#include "ui/presets/PluginPresetManager.h"
#include "ui/presets/PresetDialogs.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The product's processor with a factory-preset installer that writes one
// preset and counts its calls.
class FactoryProcessor : public DetuneProcessor
{
public:
    void installFactoryPresets (const juce::File& folder) override;

    int installCalls = 0;
    juce::File installedInto;

    // Sets a parameter by its normalised value, as a host would.
    void setNormalised (const juce::String& id, float value);
    float getNormalised (const juce::String& id);
};

// Stands in for the editor: a desktop window holding the preset combo box.
class HostEditor : public juce::AudioProcessorEditor
{
public:
    explicit HostEditor (juce::AudioProcessor& p);
    ~HostEditor() override;

    void resized() override;

    cmn::PluginPresetCombo combo { *this };
};

// Clears the file-permission override capabilities of the calling thread, so
// that permission bits hold also when the tests run as root.
class ScopedFilePermissions
{
public:
    ScopedFilePermissions();
    ~ScopedFilePermissions();

private:
    unsigned int saved[2] {};
    bool changed = false;
};

// Preset documents whose root carries preset_name "q" and whose elements nest
// `levels` deep as JUCE's parser reads them. Most hide levels from a lexical
// scan that reads tags differently; the rest hide tags from both.
struct NestingTrick
{
    const char* name;
    std::function<std::string (int levels)> document;
};

const std::vector<NestingTrick>& nestingTricks();

// How deeply the elements of `xml` nest, `xml` itself counting as 1 (text does not).
int elementDepth (const juce::XmlElement& xml);

// Runs the message loop for a while.
void pump (int ms = 50);

// Runs the message loop until `condition` holds (bounded, not a timing test).
bool pumpUntil (const std::function<bool()>& condition, int boundMs = 30000);

// A left click at the centre of `c` through its window's peer, as the mouse
// does; with pauseMs the mouse rests there first and the message loop runs
// between move, press and release (menus track the pointer on a timer).
void click (juce::Component& c, int pauseMs = 0);

// The open in-window dialog over `parent`, null when none.
cmn::FullClientDialog* findDialog (juce::Component& parent);

// Answers the next native message box (an AlertWindow on Linux) by clicking
// the button with `buttonText`, from the box's own modal loop. Records its title.
class MessageBoxAnswerer : private juce::Timer
{
public:
    explicit MessageBoxAnswerer (juce::String buttonText);
    ~MessageBoxAnswerer() override;

    juce::StringArray titles;

private:
    void timerCallback() override;
    juce::String button;
};

// HOME and XDG_CONFIG_HOME in a temporary folder; a processor, a host window
// with the combo box and the preset manager (made by makeManager).
class PresetFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    void makeManager();
    juce::File presetFolder() const;
    juce::File userFolder() const { return presetFolder().getChildFile ("User"); }

    // Writes a preset file (attributes in order) and returns it.
    static juce::File writePreset (const juce::File& file, const juce::StringPairArray& attributes,
                                   const juce::String& tag = "Halvern");
    static juce::String readText (const juce::File& f) { return f.loadFileAsString(); }

    int itemIdOfFile (const juce::File& f);
    juce::String uidOfFile (const juce::File& f);

    juce::File root, home;
    std::optional<std::string> savedHome, savedXdg;
    std::unique_ptr<FactoryProcessor> processor;
    std::unique_ptr<HostEditor> host;
    std::unique_ptr<cmn::PluginPresetManager> manager;
};
