/*
 * Tests the saved state block and its restore path. A block is four magic bytes, a four-byte
 * little-endian count, the UTF-8 XML text and a trailing zero byte; the helpers here pull the XML
 * back out of a saved block and build blocks by hand, with a count that may disagree with the
 * text. The tests cover the exact byte and XML layout, a full round trip, rejection of malformed
 * blocks, non-finite values, defaults for missing attributes, the params-to-XML helpers, and A/B
 * switching, copying, undo and redo with the "ABSC" action messages they send.
 */
#include <gtest/gtest.h>

#include "TestProduct.h"

#include <cstring>

namespace
{
    juce::MemoryBlock saveState (cmn::PluginProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    // Skips the 8 header bytes (magic and count) and drops the trailing zero, hence size - 9.
    juce::String xmlText (const juce::MemoryBlock& block)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
    }

    // Writes the same layout the processor saves. With count left at -1 the header holds the true
    // UTF-8 byte count of text; any other count is written as given, so a test can claim more data
    // than follows.
    juce::MemoryBlock makeBlock (const juce::String& text, juce::int64 count = -1)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.write ("VC2!", 4);
        // MemoryOutputStream::writeInt stores the int little-endian, the order ByteLayout decodes.
        out.writeInt ((int) (count < 0 ? (juce::int64) text.getNumBytesAsUTF8() : count));
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        out.flush();
        return block;
    }

    // Some state to lose: changed parameters, one undoable edit, editor fields.
    void makeChanges (TestProcessor& p)
    {
        // Opening a transaction makes the changes below one undoable step, so canUndo holds
        // afterwards.
        p.undoManager.beginNewTransaction();
        p.setParam ("semitones", 5.0f);
        p.setParam ("in_level", 0.5f);
        p.flushParameterState();
        p.editorWidth = 900;
        p.controlPanelX = 0.3f;
        pumpMessages();
    }

    // Counts only "ABSC" messages and ignores any other action message.
    struct AbscCounter : juce::ActionListener
    {
        void actionListenerCallback (const juce::String& message) override
        {
            if (message == "ABSC")
                ++count;
        }
        int count = 0;
    };
}

TEST (StateBlock, ByteLayout)
{
    TestProcessor p;
    pumpMessages();
    const auto block = saveState (p);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    // Reassembles the count little-endian; the top byte is widened to uint32 first, because an
    // int-promoted byte shifted by 24 could exceed the signed range.
    const juce::uint32 count = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | ((juce::uint32) bytes[7] << 24);
    // The count covers only the XML text: block size minus 4 magic bytes, 4 count bytes and the 1
    // trailing zero.
    EXPECT_EQ (count, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = xmlText (block);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<state>\r\n"));
    EXPECT_TRUE (text.endsWith ("</state>\r\n"));
    // Once every CRLF pair is removed, no lone LF or CR may remain.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')); // every line ends in "\r\n"
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\r'));

    // The otherState line passes 60 characters, so the next attribute wraps.
    EXPECT_TRUE (text.contains ("wnd.x=\"-1\"\r\n              wnd.y=\"-1\"")) << text;

    const int paramsAt = text.indexOf ("<params>");
    const int otherAt = text.indexOf ("<otherState ");
    // The searches start after otherState, so they find the two A/B elements in order.
    const int firstAb = text.indexOf (otherAt, "<Halvern ");
    const int secondAb = text.indexOf (firstAb + 1, "<Halvern ");
    EXPECT_GE (paramsAt, 0);
    EXPECT_LT (paramsAt, otherAt);
    EXPECT_LT (otherAt, firstAb);
    EXPECT_LT (firstAb, secondAb);

    juce::StringArray attributeOrder;
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    // Child 0 is params and child 1 is otherState, as the positions checked above require.
    auto* other = xml->getChildElement (1);
    for (int i = 0; i < other->getNumAttributes(); ++i)
        attributeOrder.add (other->getAttributeName (i));
    EXPECT_EQ (attributeOrder.joinIntoString (","), "preset_uid,wnd.x,wnd.y,ctrl.x,ctrl.y,b_state");
    EXPECT_EQ (other->getStringAttribute ("ctrl.x"), "0.5");
    EXPECT_EQ (other->getStringAttribute ("ctrl.y"), "0.0");
    EXPECT_EQ (other->getStringAttribute ("b_state"), "0");

    auto* params = xml->getChildElement (0);
    EXPECT_EQ (params->getTagName(), "params");
    EXPECT_EQ (params->getNumChildElements(), 5);
    EXPECT_EQ (params->getChildElement (0)->getTagName(), "PARAM");
}

TEST (StateBlock, RoundTripRestoresEverythingAndClearsUndo)
{
    TestProcessor source;
    pumpMessages();
    source.setParam ("semitones", -7.0f);
    source.setParam ("mix", 40.0f);
    source.setParam ("out_level", 0.25f);
    pumpMessages();
    // B is filled from the default preset, so on B only bypass changes and semitones reads 0.
    ASSERT_TRUE (source.switchABStates (true));
    source.setParam ("bypass", 1.0f);
    pumpMessages();
    source.currentPresetUid = "{11111111-2222-3333-4444-555555555555}";
    source.editorWidth = 1200;
    source.editorHeight = 700;
    source.controlPanelX = 0.25f;
    source.controlPanelY = 0.75f;
    const auto block = saveState (source);

    TestProcessor target;
    // The target gets its own changes and an undo step, so the restore has values to overwrite and
    // a history to clear.
    makeChanges (target);
    ASSERT_TRUE (target.undoManager.canUndo());

    target.setStateInformation (block.getData(), (int) block.getSize());
    pumpMessages();

    for (const char* id : { "in_level", "bypass", "out_level", "semitones", "mix" })
        EXPECT_EQ (target.getParam (id), source.getParam (id)) << id;
    EXPECT_EQ (target.getParam ("semitones"), 0.0f); // B started from the default preset
    EXPECT_EQ (target.currentPresetUid, source.currentPresetUid);
    EXPECT_EQ (target.editorWidth, 1200);
    EXPECT_EQ (target.editorHeight, 700);
    EXPECT_EQ (target.controlPanelX, 0.25f);
    EXPECT_EQ (target.controlPanelY, 0.75f);
    EXPECT_TRUE (target.isStateB);
    EXPECT_TRUE (target.stateA.isEquivalentTo (&source.stateA, false));
    EXPECT_TRUE (target.stateB.isEquivalentTo (&source.stateB, false));
    // A keeps the source's -7 semitones, stored as (-7 + 12) / 24 = 5/24.
    EXPECT_EQ (target.stateA.getDoubleAttribute ("semitones"), (double) (5.0f / 24.0f));
    EXPECT_FALSE (target.undoManager.canUndo());
    EXPECT_FALSE (target.undoManager.canRedo());
    // Saving the restored target reproduces the source's block byte for byte.
    EXPECT_EQ (saveState (target), block);
}

// Every defect leaves the processor and its undo history as they were.
TEST (StateBlock, MalformedBlocksAreIgnored)
{
    TestProcessor donor;
    donor.setParam ("semitones", 9.0f);
    const auto valid = saveState (donor);
    const auto validText = xmlText (valid);

    // Takes the block by value, so each case patches its own copy and valid stays intact.
    auto withBytes = [] (juce::MemoryBlock b, int offset, std::initializer_list<juce::uint8> bytes)
    {
        int i = offset;
        for (auto v : bytes)
            static_cast<juce::uint8*> (b.getData())[i++] = v;
        return b;
    };

    struct Case { const char* name; juce::MemoryBlock block; };
    // The cases cover a header with no text, a wrong fourth magic byte, a count of 0, a count
    // whose top byte 0x80 makes it negative as a signed int, a count claiming the whole text over
    // only half of it, text that is not XML, XML rooted at params, and an empty block.
    const Case cases[] = {
        { "8 bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "bad magic", withBytes (valid, 0, { 'V', 'C', '2', '?' }) },
        { "count 0", withBytes (valid, 4, { 0, 0, 0, 0 }) },
        { "count negative", withBytes (valid, 4, { 0, 0, 0, 0x80 }) },
        { "count past truncated data", makeBlock (validText.substring (0, validText.length() / 2), validText.length()) },
        { "not XML", makeBlock ("this is not xml at all") },
        { "root params", makeBlock ("<params><PARAM id=\"semitones\" value=\"9\"/></params>") },
        { "empty", juce::MemoryBlock() },
    };

    for (const auto& c : cases)
    {
        TestProcessor p;
        makeChanges (p);
        // Taken after makeChanges, so any effect of a bad block, including a cleared undo history,
        // would show.
        const auto before = saveState (p);
        ASSERT_TRUE (p.undoManager.canUndo());

        p.setStateInformation (c.block.getData(), (int) c.block.getSize());
        pumpMessages();

        EXPECT_EQ (saveState (p), before) << c.name;
        EXPECT_TRUE (p.undoManager.canUndo()) << c.name;
        EXPECT_EQ (p.getParam ("semitones"), 5.0f) << c.name;
    }
}

// "nan" or "inf" in a block must never reach a parameter or the editor fields:
// such a value counts as absent. The block itself is read (and, like every
// block that is read, clears the undo history).
TEST (StateBlock, NonFiniteValuesCountAsAbsent)
{
    TestProcessor p;
    makeChanges (p);
    const auto before = saveState (p);
    auto text = xmlText (before);

    for (const char* id : { "in_level", "out_level", "semitones", "mix", "bypass" })
    {
        const auto key = juce::String ("id=\"") + id + "\" value=\"";
        // at lands just past the opening quote and end on the closing quote, so only the number is
        // swapped.
        const int at = text.indexOf (key) + key.length();
        const int end = text.indexOf (at, "\"");
        text = text.substring (0, at) + (juce::String (id) == "mix" ? "inf" : "nan") + text.substring (end);
    }
    // The saved text of 0.3f is its double expansion, so the replacement must match it exactly;
    // the assertion after it shows it did.
    text = text.replace ("ctrl.x=\"0.300000011920929\"", "ctrl.x=\"nan\"").replace ("ctrl.y=\"0.0\"", "ctrl.y=\"-inf\"");
    ASSERT_TRUE (text.contains ("ctrl.x=\"nan\"")) << text;

    const auto block = makeBlock (text);
    p.setStateInformation (block.getData(), (int) block.getSize());
    pumpMessages();

    // Every non-finite value was skipped, so the block matches the one from before, yet the undo
    // history is gone because the block was read.
    EXPECT_EQ (saveState (p), before);
    EXPECT_EQ (p.getParam ("semitones"), 5.0f);
    EXPECT_EQ (p.getParam ("in_level"), 0.5f);
    EXPECT_EQ (p.controlPanelX, 0.3f);
    EXPECT_EQ (p.controlPanelY, 0.0f);
    EXPECT_FALSE (p.undoManager.canUndo());
}

TEST (StateBlock, RootIsMatchedWithoutCaseAndMissingAttributesHaveDefaults)
{
    TestProcessor p;
    p.controlPanelX = 0.8f;
    p.editorWidth = 500;
    // The root's case differs from the saved tag, params holds only semitones, and otherState
    // holds only wnd.y and ctrl.y.
    const auto block = makeBlock ("<State><params><PARAM id=\"semitones\" value=\"-3.0\"/></params>"
                                  "<otherState wnd.y=\"320px\" ctrl.y=\"0.6\"/></State>");

    p.setStateInformation (block.getData(), (int) block.getSize());
    pumpMessages();

    EXPECT_EQ (p.getParam ("semitones"), -3.0f);
    EXPECT_EQ (p.currentPresetUid, "");
    // A missing wnd.x resets editorWidth to -1, while a missing ctrl.x leaves controlPanelX at
    // 0.8.
    EXPECT_EQ (p.editorWidth, -1);
    // "320px" is read as 320.
    EXPECT_EQ (p.editorHeight, 320);
    EXPECT_EQ (p.controlPanelX, 0.8f);
    EXPECT_EQ (p.controlPanelY, 0.6f);
    EXPECT_FALSE (p.isStateB);
}

TEST (StateBlock, CountPastTheDataReadsWhatIsThere)
{
    TestProcessor donor;
    donor.setParam ("semitones", 11.0f);
    const auto text = xmlText (saveState (donor));

    TestProcessor p;
    // The header claims 1000 bytes more than follow; the complete XML that is there is still read,
    // so 11 arrives.
    const auto block = makeBlock (text, text.getNumBytesAsUTF8() + 1000);
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (p.getParam ("semitones"), 11.0f);
}

TEST (ParamsXml, HasSameParamsAsXml)
{
    TestProcessor p;
    juce::XmlElement xml ("x");
    p.storeParamsToXml (xml);
    EXPECT_TRUE (p.hasSameParamsAsXml (xml));

    struct Case { const char* name; std::function<void (juce::XmlElement&)> edit; bool same; };
    // Attributes that are not parameters, uid among them, are ignored and a 1e-9 difference is
    // tolerated; a missing parameter, a 0.05 difference or nan make the element differ.
    const Case cases[] = {
        { "extra attribute", [] (auto& x) { x.setAttribute ("other", 3); x.setAttribute ("uid", "{x}"); }, true },
        { "tiny difference", [] (auto& x) { x.setAttribute ("semitones", 0.5 + 1.0e-9); }, true },
        { "one missing", [] (auto& x) { x.removeAttribute ("mix"); }, false },
        { "one differs", [] (auto& x) { x.setAttribute ("semitones", 0.55); }, false },
        { "nan", [] (auto& x) { x.setAttribute ("semitones", "nan"); }, false },
    };

    for (const auto& c : cases)
    {
        juce::XmlElement copy (xml);
        c.edit (copy);
        EXPECT_EQ (p.hasSameParamsAsXml (copy), c.same) << c.name;
    }
}

TEST (ParamsXml, RestoreParamsFromXml)
{
    TestProcessor p;
    // p is reused, so each case starts from the values the previous one left.
    p.currentPresetUid = "{keep}";

    struct Case { const char* name; const char* semitones; const char* uid; float expected; const char* expectedUid; };
    // Values are normalised: 0.75 gives 0.75 * 24 - 12 = 6. nan and -inf keep the previous 12, 1.5
    // clamps to 12, -0.2 to -12, and absent keeps -12. A uid replaces currentPresetUid only when
    // present and non-empty, so "{new}" stays.
    const Case cases[] = {
        { "value and uid", "0.75", "{new}", 6.0f, "{new}" },
        { "no uid", "0.25", nullptr, -6.0f, "{new}" },
        { "empty uid", "1.0", "", 12.0f, "{new}" },
        { "nan keeps value", "nan", nullptr, 12.0f, "{new}" },
        { "inf keeps value", "-inf", nullptr, 12.0f, "{new}" },
        { "above 1 clamps", "1.5", nullptr, 12.0f, "{new}" },
        { "below 0 clamps", "-0.2", nullptr, -12.0f, "{new}" },
        { "absent keeps value", nullptr, nullptr, -12.0f, "{new}" },
    };

    for (const auto& c : cases)
    {
        juce::XmlElement xml ("preset");
        if (c.semitones != nullptr)
            xml.setAttribute ("semitones", c.semitones);
        if (c.uid != nullptr)
            xml.setAttribute ("uid", c.uid);

        p.restoreParamsFromXml (xml);
        EXPECT_EQ (p.getParam ("semitones"), c.expected) << c.name;
        // mix is never in the element, yet it must stay finite after every case.
        EXPECT_TRUE (std::isfinite (p.getParam ("mix"))) << c.name;
        EXPECT_EQ (p.currentPresetUid, c.expectedUid) << c.name;
    }
}

// Switch, change, undo, redo, copy: parameters, active state, both elements and
// the number of "ABSC" messages after every step.
TEST (ABStates, Script)
{
    TestProcessor p;
    AbscCounter absc;
    p.addActionListener (&absc);
    pumpMessages();

    auto change = [&p] (float semitones)
    {
        p.undoManager.beginNewTransaction(); // as a control's gesture does
        p.setParam ("semitones", semitones);
        p.flushParameterState();
        pumpMessages();
    };
    // Converts semitones to the value stored in the A and B elements; 3 gives 15/24 = 0.625.
    auto norm = [] (float semitones) { return (double) ((semitones + 12.0f) / 24.0f); };
    auto check = [&] (const char* step, float semis, bool isB, double aSemis, double bSemis, int abscCount)
    {
        pumpMessages();
        EXPECT_EQ (p.getParam ("semitones"), semis) << step;
        EXPECT_EQ (p.isStateB, isB) << step;
        EXPECT_DOUBLE_EQ (p.stateA.getDoubleAttribute ("semitones"), aSemis) << step;
        EXPECT_DOUBLE_EQ (p.stateB.getDoubleAttribute ("semitones"), bSemis) << step;
        EXPECT_EQ (absc.count, abscCount) << step;
    };

    change (3.0f);
    check ("change on A", 3.0f, false, norm (3), norm (0), 0);

    ASSERT_TRUE (p.switchABStates (true));
    // Switching loads B's 0 semitones and sends the first ABSC; A keeps 3.
    check ("switch to B", 0.0f, true, norm (3), norm (0), 1);
    EXPECT_EQ (p.stateA.getTagName(), "ab_state");
    EXPECT_EQ (p.stateB.getTagName(), "Halvern");
    // Switching to the state already active returns false.
    EXPECT_FALSE (p.switchABStates (true));

    change (-4.0f);
    check ("change on B", -4.0f, true, norm (3), norm (-4), 1);

    ASSERT_TRUE (p.undoManager.undo());
    // Undoing an edit made on B stays on B and sends no message.
    check ("undo change", 0.0f, true, norm (3), norm (0), 1);

    ASSERT_TRUE (p.undoManager.redo());
    check ("redo change", -4.0f, true, norm (3), norm (-4), 1);

    ASSERT_TRUE (p.undoManager.undo());
    check ("undo change again", 0.0f, true, norm (3), norm (0), 1);
    ASSERT_TRUE (p.undoManager.undo());
    // This undo reverses the switch itself: back on A at 3 semitones, with a second ABSC.
    check ("undo switch", 3.0f, false, norm (3), norm (0), 2);
    EXPECT_FALSE (p.stateA.isEquivalentTo (&p.stateB, false));

    ASSERT_TRUE (p.undoManager.redo());
    check ("redo switch", 0.0f, true, norm (3), norm (0), 3);

    change (7.0f);
    check ("change on B again", 7.0f, true, norm (3), norm (7), 3);

    ASSERT_TRUE (p.copyABStates());
    // Copying B onto A sends no message.
    check ("copy B onto A", 7.0f, true, norm (7), norm (7), 3);
    EXPECT_TRUE (p.stateA.isEquivalentTo (&p.stateB, false));
    EXPECT_FALSE (p.copyABStates()); // nothing to copy now

    ASSERT_TRUE (p.undoManager.undo());
    // Undoing the copy restores A's 3 semitones and leaves B and the active state alone.
    check ("undo copy", 7.0f, true, norm (3), norm (7), 3);

    ASSERT_TRUE (p.undoManager.redo());
    check ("redo copy", 7.0f, true, norm (7), norm (7), 3);

    ASSERT_TRUE (p.switchABStates (false));
    // Switching to A when both states are equal still sends ABSC, the fourth.
    check ("switch to A", 7.0f, false, norm (7), norm (7), 4);

    p.removeActionListener (&absc);
}

// A knob moved right after a switch, before the value-tree state's timer ran:
// undoing the knob must return to the switched-to values, not to the other state's.
TEST (ABStates, EditRightAfterSwitchUndoesToSwitchedValues)
{
    TestProcessor p;
    pumpMessages();
    p.undoManager.beginNewTransaction();
    p.setParam ("semitones", 3.0f);
    p.flushParameterState();

    ASSERT_TRUE (p.switchABStates (true));
    p.undoManager.beginNewTransaction();
    // The edit follows the switch with no message-loop pump in between.
    p.setParam ("mix", 20.0f);
    p.flushParameterState();

    ASSERT_TRUE (p.undoManager.undo());
    // Undoing the edit returns to B's values (mix 100, semitones 0), not A's 3 semitones, and
    // stays on B.
    EXPECT_EQ (p.getParam ("mix"), 100.0f);
    EXPECT_EQ (p.getParam ("semitones"), 0.0f);
    EXPECT_TRUE (p.isStateB);

    // The next undo reverses the switch.
    ASSERT_TRUE (p.undoManager.undo());
    EXPECT_EQ (p.getParam ("semitones"), 3.0f);
    EXPECT_FALSE (p.isStateB);
}
