/*
 * Checks that damaged or oddly shaped state blocks given to DetuneProcessor::setStateInformation
 * leave the processor's state unchanged, or clamp it, and that each block then passes the state
 * round-trip check. Blocks are either decoded from base64 or built by blockOf, which wraps XML
 * text in the header and terminator layout. Each reproducer runs under runOrAbort, so a loop that
 * never ends fails the run instead of hanging it. The helpers read and set the "semitones"
 * parameter so that a change to the state can be seen after loading.
 */
#include <gtest/gtest.h>

#include "Watchdog.h"
#include "fuzz/StateBlockCheck.h"

#include <string>

namespace
{
    // A failed decode records a non-fatal test failure but still returns whatever bytes were
    // written, so the case goes on to run.
    juce::MemoryBlock fromBase64 (const char* text)
    {
        juce::MemoryOutputStream out;
        EXPECT_TRUE (juce::Base64::convertFromBase64 (out, text));
        return out.getMemoryBlock();
    }

    // A state block around the given XML text, as getStateInformation lays it out.
    juce::MemoryBlock blockOf (const std::string& xml)
    {
        juce::MemoryBlock block;
        // Passing false makes the stream write from the start of the block instead of appending to
        // its contents.
        juce::MemoryOutputStream out (block, false);
        out.write ("VC2!", 4);
        // The length counts only the XML bytes; the zero byte written after them is not included.
        out.writeInt ((int) xml.size());
        out.write (xml.data(), xml.size());
        out.writeByte (0);
        // The stream is still alive when block is copied out by the return, so without this flush
        // the returned block could lack buffered bytes.
        out.flush();
        return block;
    }

    // For example, nested (2) gives "<a><a></a></a>".
    std::string nested (int levels)
    {
        std::string s;
        for (int i = 0; i < levels; ++i) s += "<a>";
        for (int i = 0; i < levels; ++i) s += "</a>";
        return s;
    }

    juce::MemoryBlock saveState (juce::AudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    float semitones (DetuneProcessor& p)
    {
        // Reads the parameter's real-range value, not the normalised 0..1 value.
        return p.params.getRawParameterValue ("semitones")->load();
    }

    void setSemitones (DetuneProcessor& p, float value)
    {
        auto* param = p.params.getParameter ("semitones");
        // setValueNotifyingHost takes a normalised value, so the semitone value is converted into
        // the parameter's 0..1 range first.
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }
}

// The minimal inputs that crashed or hung the reader, plus neighbours: each is
// ignored (or, for the exponent, read as "no usable value"), leaving the
// processor's state as it was, and what is saved then loads back the same.
TEST (StateBlockDamage, ReproducersLeaveTheStateAsItWas)
{
    // Base64 entries hold raw bytes that blockOf cannot build from a std::string of text; the
    // others are built from readable XML.
    const struct { const char* name; juce::MemoryBlock block; } cases[] =
    {
        { "byte FF after an element",        fromBase64 ("VkMyIQQAAAA8YT7/") },
        { "processing instruction loop",     fromBase64 ("VkMyIQsAAAA8YT48P3g/PmI8L2E+AA==") },
        { "29,000 nested elements",          blockOf ("<state>" + nested (29000) + "</state>") },
        { "hex entity at the end",           fromBase64 ("VkMyIQYAAAA8YT4mI3g=") },
        { "exponent beyond int",             blockOf ("<state><params><PARAM id=\"semitones\" value=\"1e9999999999\"/>"
                                                      "</params></state>") },
        { "exponent wrapping to zero",       blockOf ("<state><params><PARAM id=\"semitones\" value=\"1e-4294967297\"/>"
                                                      "</params></state>") },
        { "invalid UTF-8 inside the state",  blockOf ("<state><params/><otherState preset_uid=\"\xc3\"/></state>") },
        { "deep nesting in the A state",     blockOf ("<state><params/><otherState/>" + nested (300) + "</state>") },
    };

    // One checker is reused for all cases; its report string is filled per call.
    statecheck::StateBlockRoundTrip check;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh processor is made inside each guarded run, so one case's state cannot carry into
        // the next.
        runOrAbort (c.name, [&]
        {
            DetuneProcessor p;
            // Setting 5 semitones first means any load that changes the parameter shows up as a
            // value other than 5.
            setSemitones (p, 5.0f);
            const auto before = saveState (p);

            p.setStateInformation (c.block.getData(), (int) c.block.getSize());

            const auto isExponent = juce::String (c.name).startsWith ("exponent");
            // The "exponent wrapping" block stores 1e-4294967297, which must read as 0 rather than
            // wrap to a large exponent; every other case must leave the value at 5.
            EXPECT_EQ (semitones (p), juce::String (c.name).startsWith ("exponent wrapping") ? 0.0f : 5.0f);

            // Exponent blocks are skipped in the byte comparison: the wrapping case stores 0, so
            // its saved state differs from the one taken before.
            if (! isExponent)
            {
                EXPECT_EQ (saveState (p), before);
            }

            juce::String report;
            // The check takes the block's full size, while setStateInformation takes an int.
            EXPECT_TRUE (check.roundTrips (c.block.getData(), c.block.getSize(), report)) << report;
        });
    }
}

// Text between the state's elements is not a slot: A and B are the third and
// fourth elements, and text inside them is not kept.
TEST (StateBlockDamage, SlotsTakeElementsOnly)
{
    // Text nodes x, y, z, w and v sit between and inside the elements; only elements may count as
    // slots.
    const auto block = blockOf ("<state><params/>x<otherState wnd.x=\"640\"/>y<A semitones=\"0.75\">z<s>w</s></A>"
                                "v<B semitones=\"0.25\"/></state>");
    DetuneProcessor p;
    p.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (p.editorWidth, 640);
    EXPECT_EQ (p.stateA.getTagName(), "A");
    EXPECT_EQ (p.stateB.getTagName(), "B");
    EXPECT_EQ (p.stateA.getDoubleAttribute ("semitones"), 0.75);
    EXPECT_EQ (p.stateB.getDoubleAttribute ("semitones"), 0.25);
    // getNumChildElements also counts text children, so 1 means only <s> survived in A, and 0
    // below means the "w" text inside <s> was dropped.
    EXPECT_EQ (p.stateA.getNumChildElements(), 1);
    EXPECT_EQ (p.stateA.getChildByName ("s")->getNumChildElements(), 0);

    statecheck::StateBlockRoundTrip check;
    juce::String report;
    EXPECT_TRUE (check.roundTrips (block.getData(), block.getSize(), report)) << report;
}

// A stored value outside its parameter's range is stored back as the value
// the parameter holds, also when that is the value it held already.
TEST (StateBlockDamage, StoredValuesAreTheClampedValues)
{
    // Semitones 60 must clamp to 12; mix -5 and cents 7.4 test the other parameters' clamping.
    const auto block = blockOf ("<state><params><PARAM id=\"semitones\" value=\"60.0\"/>"
                                "<PARAM id=\"mix\" value=\"-5\"/><PARAM id=\"cents\" value=\"7.4\"/></params></state>");
    DetuneProcessor p;

    // The second load stores values the parameters already hold after the first load, which is the
    // case the test's header names.
    for (int load = 0; load < 2; ++load)
    {
        SCOPED_TRACE (load);
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (semitones (p), 12.0f);

        // The XML inside the saved block is parsed back so that each stored PARAM value can be
        // compared with the live parameter.
        const auto xml = juce::parseXML (statecheck::xmlTextOf (saveState (p)));
        ASSERT_NE (xml, nullptr);
        auto* params = xml->getChildByName ("params");
        ASSERT_NE (params, nullptr);

        for (auto* param : params->getChildIterator())
        {
            const auto id = param->getStringAttribute ("id");
            // Comparing as float matches the precision of the atomic parameter value, so a stored
            // unclamped value such as 60 would fail here.
            EXPECT_EQ ((float) param->getDoubleAttribute ("value"), p.params.getRawParameterValue (id)->load()) << id;
        }

        // Pins the clamped semitone value directly, in case both the stored and live values were
        // wrong in the same way.
        EXPECT_EQ (params->getChildByAttribute ("id", "semitones")->getDoubleAttribute ("value"), 12.0);
    }

    statecheck::StateBlockRoundTrip check;
    juce::String report;
    EXPECT_TRUE (check.roundTrips (block.getData(), block.getSize(), report)) << report;
}
