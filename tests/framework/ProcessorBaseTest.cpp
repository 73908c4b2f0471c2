/*
 * Checks the shared processor base through TestProcessor: which bus layouts it accepts, its
 * parameter list and bypass text, the level range and gain law, the default preset and starting
 * fields, settings-file options, listener order and editor lifetime. The last tests show how
 * parameter changes are gathered into one asynchronous update that writes only the active A or B
 * element. Tests that count updates pump the message loop first, so the update the constructor
 * posts has already run.
 */
#include <gtest/gtest.h>

#include "TestProduct.h"
#include "framework/LevelLaw.h"
#include "framework/SettingsOptions.h"

using cmn::PluginProcessor;

namespace
{
    // Builds a layout with exactly one input and one output bus, the shape every layout case below
    // probes.
    juce::AudioProcessor::BusesLayout makeLayout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return layout;
    }

    // Appends its tag to a shared vector on each notification, so the vector records both how many
    // calls arrived and in what order.
    struct CountingListener : PluginProcessor::Listener
    {
        explicit CountingListener (std::vector<int>& log, int id) : order (log), tag (id) {}
        void processorStateChanged() override { order.push_back (tag); }
        std::vector<int>& order;
        int tag;
    };
}

TEST (ProcessorBase, SupportedLayouts)
{
    TestProcessor p;
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    struct Case { juce::AudioChannelSet in, out; bool supported; };
    const Case cases[] = {
        { mono, mono, true },
        { stereo, stereo, true },
        { mono, stereo, false },
        { stereo, mono, false },
        { juce::AudioChannelSet::createLCR(), juce::AudioChannelSet::createLCR(), false },
        { juce::AudioChannelSet::quadraphonic(), juce::AudioChannelSet::quadraphonic(), false },
        { juce::AudioChannelSet::disabled(), stereo, false },
    };

    // Calls the base version by qualified name, so TestProcessor's acceptAnyLayout override cannot
    // widen the answer; only matched mono or stereo pairs pass.
    for (const auto& c : cases)
        EXPECT_EQ (p.cmn::PluginProcessor::isBusesLayoutSupported (makeLayout (c.in, c.out)), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

TEST (ProcessorBase, ParameterLayoutAndBypassParameter)
{
    TestProcessor p;

    juce::StringArray ids;
    for (auto* param : p.getParameters())
        ids.add (dynamic_cast<juce::AudioProcessorParameterWithID*> (param)->paramID);

    // The two product parameters from addPluginParameters follow the three base ones.
    EXPECT_EQ (ids.joinIntoString (","), "in_level,bypass,out_level,semitones,mix");

    auto* bypass = dynamic_cast<juce::AudioProcessorParameterWithID*> (p.getBypassParameter());
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->paramID, "bypass");
    EXPECT_EQ (p.getName(), "Halvern");
    // Both levels start at the value the level law maps to a gain of exactly 1, as LevelLawTable
    // confirms.
    EXPECT_FLOAT_EQ (p.getParam ("in_level"), 0.7408182f);
    EXPECT_FLOAT_EQ (p.getParam ("out_level"), 0.7408182f);
}

TEST (ProcessorBase, BypassText)
{
    TestProcessor p;
    auto* bypass = p.getBypassParameter();

    struct Case { const char* text; float value; };
    // Matching is fixed here: "On" and "on" give 1, while "ON", "1", "true", "Off" and the empty
    // string all give 0.
    const Case cases[] = { { "On", 1.0f }, { "on", 1.0f }, { "ON", 0.0f }, { "1", 0.0f },
                           { "Off", 0.0f }, { "true", 0.0f }, { "", 0.0f } };

    for (const auto& c : cases)
        EXPECT_EQ (bypass->getValueForText (c.text), c.value) << c.text;

    EXPECT_EQ (bypass->getText (1.0f, 10), "On");
    EXPECT_EQ (bypass->getText (0.0f, 10), "Off");
}

TEST (ProcessorBase, LevelRangeClamps)
{
    TestProcessor p;

    struct Case { float set, stored; };
    const Case cases[] = { { 1.5f, 1.0f }, { -0.2f, 0.0f }, { 0.25f, 0.25f } };

    auto* inLevel = p.params.getParameter ("in_level");

    for (const auto& c : cases)
    {
        // Converting through the parameter's own range clamps the request, so 1.5 is stored as 1.0
        // and -0.2 as 0.0, while 0.25 passes unchanged.
        inLevel->setValueNotifyingHost (inLevel->convertTo0to1 (c.set));
        EXPECT_FLOAT_EQ (p.getParam ("in_level"), c.stored) << c.set;
    }

    // The range clamps in both directions and does not snap interior values to a step.
    const auto range = cmn::LevelLaw::makeRange();
    EXPECT_EQ (range.convertFrom0to1 (2.0f), 1.0f);
    EXPECT_EQ (range.convertTo0to1 (-1.0f), 0.0f);
    EXPECT_EQ (range.snapToLegalValue (0.3f), 0.3f);
}

TEST (ProcessorBase, FreshStatesEqualDefaultPreset)
{
    TestProcessor p;

    // Attribute order counts in these comparisons, since the second argument is false.
    EXPECT_TRUE (p.stateA.isEquivalentTo (&p.getDefaultPresetXml(), false));
    EXPECT_TRUE (p.stateB.isEquivalentTo (&p.getDefaultPresetXml(), false));
    EXPECT_EQ (p.getDefaultPresetXml().getTagName(), "Halvern");
    EXPECT_EQ (p.stateA.getTagName(), "Halvern");
    EXPECT_EQ (p.getDefaultPresetXml().getNumAttributes(), 6); // five parameters + uid
    EXPECT_EQ (p.getDefaultPresetXml().getStringAttribute ("uid"), cmn::defaultPresetUid);
    EXPECT_DOUBLE_EQ (p.getDefaultPresetXml().getDoubleAttribute ("semitones"), 0.5);
    EXPECT_DOUBLE_EQ (p.getDefaultPresetXml().getDoubleAttribute ("mix"), 1.0);
    EXPECT_FALSE (p.isStateB);
    EXPECT_EQ (p.editorWidth, -1);
    EXPECT_EQ (p.controlPanelX, 0.5f);
    EXPECT_EQ (p.controlPanelY, 0.0f);
    // The space becomes an underscore and each other punctuation mark is dropped, leaving only the
    // letters.
    EXPECT_EQ (PluginProcessor::makeSafeName ("A \"b\\c/d#e@f,g;h:i<j>k*l^m|n?o"), "A_bcdefghijklmno");
}

TEST (ProcessorBase, SettingsFileOptionsFromTheProcessorBase)
{
    // The suffix is given with and without its dot; both come out as ".cfg", appended to the
    // product name plus "_app".
    for (const char* suffix : { ".cfg", "cfg" })
    {
        const auto o = PluginProcessor::makeSettingsFileOptions ("_app", suffix);
        EXPECT_EQ (o.applicationName, "Halvern_app");
        EXPECT_EQ (o.filenameSuffix, ".cfg");
        EXPECT_EQ (o.millisecondsBeforeSaving, 3000);
        EXPECT_EQ (o.storageFormat, juce::PropertiesFile::storeAsXML);
        EXPECT_EQ (o.getDefaultFile(), cmn::makeSettingsFileOptions ("_app", ".cfg").getDefaultFile());
        EXPECT_EQ (o.getDefaultFile().getFileName(), "Halvern_app.cfg");
    }
}

TEST (ProcessorBase, ListenersAreUniqueAndNotifiedLastFirst)
{
    TestProcessor p;
    std::vector<int> order;
    CountingListener first (order, 1), second (order, 2), absent (order, 3);

    // First is added twice and a listener never added is removed; the logs below show both are
    // ignored.
    p.addListener (&first);
    p.addListener (&second);
    p.addListener (&first);
    p.removeListener (&absent);

    // prepareToPlay notifies the newest listener first: second (2), then first (1).
    p.prepareToPlay (48000.0, 256);
    EXPECT_EQ (order, (std::vector<int> { 2, 1 }));
    EXPECT_TRUE (p.prepared.load());

    p.removeListener (&second);
    // releaseResources notifies too, reaching only first now, and clears the prepared flag.
    p.releaseResources();
    EXPECT_EQ (order, (std::vector<int> { 2, 1, 1 }));
    EXPECT_FALSE (p.prepared.load());
}

// The window owning the editor releases it first; the processor then must not
// touch it again.
TEST (ProcessorBase, EditorReleasedByOwnerIsDeletedOnce)
{
    TestEditor::destroyed = 0;
    auto p = std::make_unique<TestProcessor>();
    std::unique_ptr<juce::AudioProcessorEditor> owner (p->createEditorIfNeeded());
    ASSERT_NE (owner, nullptr);

    // Deleting the editor makes the processor forget it, so destroying the processor later does
    // not delete it again and destroyed stays 1.
    owner.reset();
    EXPECT_EQ (p->getActiveEditor(), nullptr);
    p.reset();
    EXPECT_EQ (TestEditor::destroyed, 1);
}

// An editor nobody released is deleted by the processor, before the product
// part of the processor is gone.
TEST (ProcessorBase, UnreleasedEditorIsDeletedFirst)
{
    TestEditor::destroyed = 0;
    TestEditor::productAliveAtDestruction = false;
    auto p = std::make_unique<TestProcessor>();
    ASSERT_NE (p->createEditorIfNeeded(), nullptr);

    // The editor is still active here; TestProcessor's destructor deletes it while the object is
    // still a TestProcessor, which productAliveAtDestruction records.
    p.reset();
    EXPECT_EQ (TestEditor::destroyed, 1);
    EXPECT_TRUE (TestEditor::productAliveAtDestruction);
}

TEST (ParameterUpdates, LevelLawTable)
{
    TestProcessor p;

    struct Case { float value, gain; };
    // Each value is checked on both level parameters; at 0.004 and below the target is exactly 0,
    // while 0.005 still gives about 1e-5.
    const Case cases[] = { { 1.0f, 1.9953f }, { 0.9f, 1.5655f }, { 0.7408182f, 1.0f }, { 0.5f, 0.4044f },
                           { 0.25f, 0.0820f }, { 0.1f, 0.00994f }, { 0.005f, 0.0000100f },
                           { 0.004f, 0.0f }, { 0.0f, 0.0f }, { -0.5f, 0.0f } };

    for (const auto& c : cases)
        for (const char* id : { "in_level", "out_level" })
        {
            const float g = p.getRampTargetForParam (id, c.value);
            if (c.gain == 0.0f)
                EXPECT_EQ (g, 0.0f) << id << " " << c.value;
            else
                EXPECT_NEAR (g, c.gain, c.gain * 5.0e-3f) << id << " " << c.value;
        }

    EXPECT_NEAR (cmn::LevelLaw::valueToDb (0.5f), -7.86f, 0.01f);
    EXPECT_NEAR (cmn::LevelLaw::valueToDb (0.005f), -99.97f, 0.01f);
    EXPECT_NEAR (cmn::LevelLaw::dbToValue (0.0f), 0.7408182f, 1.0e-6f);
    // Other parameters ramp to their raw value.
    EXPECT_EQ (p.getRampTargetForParam ("semitones", 5.0f), 5.0f);
    // mix at 0.004 stays 0.004: the zero cut-off belongs to the level law only.
    EXPECT_EQ (p.getRampTargetForParam ("mix", 0.004f), 0.004f);
}

TEST (ParameterUpdates, SeveralChangesGiveOneUpdateWithLastValue)
{
    TestProcessor p;
    pumpMessages(); // the update the constructor asked for
    ASSERT_EQ (p.asyncUpdates, 1);

    p.setParam ("semitones", 2.0f);
    p.setParam ("semitones", -7.0f);
    p.setParam ("semitones", 5.0f);
    // None of the three changes has run an update yet; they wait for the message loop.
    EXPECT_EQ (p.asyncUpdates, 1);
    pumpMessages();

    EXPECT_EQ (p.asyncUpdates, 2);
    EXPECT_EQ (p.getRampTarget ("semitones"), 5.0f);
    // Semitones are stored normalised over -12..12, so 5 becomes (5 + 12) / 24 = 17/24 in A, the
    // active element, while B keeps the default 0.5.
    EXPECT_DOUBLE_EQ (p.stateA.getDoubleAttribute ("semitones"), (double) (17.0f / 24.0f));
    EXPECT_DOUBLE_EQ (p.stateB.getDoubleAttribute ("semitones"), 0.5);
}

TEST (ParameterUpdates, ChangeWhileBIsActiveWritesBOnly)
{
    TestProcessor p;
    pumpMessages();
    // Setting the flag directly selects B without a switch, so A still holds the default preset.
    p.isStateB = true;

    p.setParam ("out_level", 0.004f);
    pumpMessages();

    // 0.004 is below the level law's cut-off, so the ramp target is 0, while B records the raw
    // value.
    EXPECT_EQ (p.getRampTarget ("out_level"), 0.0f);
    EXPECT_DOUBLE_EQ (p.stateB.getDoubleAttribute ("out_level"), (double) 0.004f);
    EXPECT_DOUBLE_EQ (p.stateA.getDoubleAttribute ("out_level"), (double) 0.7408182f);
}
