#include <gtest/gtest.h>

#include "Watchdog.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
    std::string repeat (const std::string& s, int n)
    {
        std::string r;
        r.reserve (s.size() * (size_t) n);
        for (int i = 0; i < n; ++i)
            r += s;
        return r;
    }

    std::string nested (int levels, const std::string& inner = "")
    {
        return repeat ("<a>", levels) + inner + repeat ("</a>", levels);
    }

    // A DTD whose entity e<n> is `fanOut` references to e<n-1>, e0 being "xx",
    // and a document that refers to the last one.
    std::string chainedEntities (int levels, int fanOut)
    {
        std::string dtd = "<!DOCTYPE a [ <!ENTITY e0 \"xx\">";
        for (int i = 1; i <= levels; ++i)
            dtd += " <!ENTITY e" + std::to_string (i) + " \"" + repeat ("&e" + std::to_string (i - 1) + ";", fanOut) + "\">";
        return dtd + " ]><a>&e" + std::to_string (levels) + ";</a>";
    }

    struct Parsed
    {
        std::unique_ptr<juce::XmlElement> xml;
        juce::String error;
    };

    // Parses the bytes as they are, the way the state block is read.
    Parsed parseBytes (const std::string& bytes)
    {
        Parsed result;
        runOrAbort ("parsing", [&]
        {
            juce::XmlDocument doc (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()));
            result.xml = doc.getDocumentElement();
            result.error = doc.getLastParseError();
        });
        return result;
    }

    // The same bytes read from a file, as the settings and preset files are.
    Parsed parseFile (const std::string& bytes)
    {
        juce::TemporaryFile file (".xml");
        file.getFile().replaceWithData (bytes.data(), bytes.size());
        Parsed result;
        runOrAbort ("parsing a file", [&]
        {
            juce::XmlDocument doc (file.getFile());
            result.xml = doc.getDocumentElement();
            result.error = doc.getLastParseError();
        });
        return result;
    }

    struct Case
    {
        const char* name;
        std::string text;
        const char* error;       // nullptr: parses
        const char* subText;     // when it parses: the root's text content
    };

    const Case cases[] =
    {
        // Invalid UTF-8 ends the parse; it is never stepped over.
        { "byte FF after an element",          std::string ("<a>\xff"),                 "invalid UTF-8", nullptr },
        { "lead byte at the end of a value",   std::string ("<a b=\"\xf0"),             "invalid UTF-8", nullptr },
        { "truncated sequence in a name",      std::string ("<a\xe2\x82/>"),            "invalid UTF-8", nullptr },
        { "stray continuation byte in text",   std::string ("<a>x\x80y</a>"),           "invalid UTF-8", nullptr },
        { "overlong form in a name",           std::string ("<P\xc1\xad" "A/>"),     "invalid UTF-8", nullptr },
        { "overlong three-byte form",          std::string ("<a>\xe0\x81\xa1</a>"),    "invalid UTF-8", nullptr },
        { "encoded surrogate",                 std::string ("<a>\xed\xa0\x80</a>"),    "invalid UTF-8", nullptr },
        { "code above U+10FFFF",               std::string ("<a>\xf4\x90\x80\x80</a>"), "invalid UTF-8", nullptr },
        { "valid multi-byte text",             std::string ("<a>\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5</a>"), nullptr,
                                               "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5" },

        // A processing instruction among child elements is passed over.
        { "instruction before text",           "<a><?x?>b</a>",                         nullptr, "b" },
        { "instruction inside text",           "<a> x <?y z?> w</a>",                   nullptr, " x  w" },
        { "instruction before an element",     "<a> <?x?> <b/></a>",                    nullptr, "" },
        { "unterminated instruction in text",  "<a>x<?y",                               "unterminated processing instruction", nullptr },

        // Nesting is bounded.
        { "256 levels",                        nested (256, "t"),                       nullptr, "t" },
        { "257 levels",                        nested (257),                            "elements nested too deeply", nullptr },
        { "29,000 levels",                     nested (29000),                          "elements nested too deeply", nullptr },
        { "unclosed deep nesting",             repeat ("<a>", 100000),                  "elements nested too deeply", nullptr },

        // Entities at the end of the text, and codes that are no character.
        { "hex entity at the end",             "<a>&#x",                                "unexpected end of input", nullptr },
        { "hex entity at the end of a value",  "<a b=\"&#x",                            "unexpected end of input", nullptr },
        { "decimal entity at the end",         "<a>&#12",                               "unexpected end of input", nullptr },
        { "code above Unicode",                "<a>&#x110000;</a>",                     "illegal escape sequence", nullptr },
        { "surrogate code",                    "<a>&#xD800;</a>",                       "illegal escape sequence", nullptr },
        { "bad code, then an unknown entity",  "<a b=\"&#0;&foo;\"/>",                  "illegal escape sequence", nullptr },
        { "character entities",                "<a>&#65;&#x42;&lt;&amp;</a>",           nullptr, "AB<&" },
        { "unterminated named entity",         "<a>" + repeat ("&", 1000) + "</a>",     "unterminated entity", nullptr },

        // Entities of the document's own DTD that refer to others.
        { "entity referring to another",       "<!DOCTYPE a [<!ENTITY e \"!#x41;&amp;\">]><a>&e;</a>", nullptr, "!#x41;&" },
        { "entity referring to itself",        "<!DOCTYPE a [<!ENTITY e \"&e;\">]><a>&e;</a>",
                                               "entities nested too deeply or expanding too far", nullptr },
        { "entities twenty levels deep",       chainedEntities (20, 2), "entities nested too deeply or expanding too far", nullptr },
        { "entities growing tenfold",          chainedEntities (7, 10), "entities nested too deeply or expanding too far", nullptr },
        { "entities within the bounds",        chainedEntities (3, 2), nullptr, "xxxxxxxxxxxxxxxx" },
        { "entity with a code above Unicode",  "<!DOCTYPE a [<!ENTITY e \"&#xFFFFFFFF;\">]><a>&e;</a>",
                                               "illegal escape sequence", nullptr },

        // An attribute given twice.
        { "attribute given twice",             "<a b=\"1\" c=\"2\" b=\"3\"/>",            "duplicate attribute 'b'", nullptr },

        // A close tag without its '>'.
        { "close tag cut short",               "<a><b></b",                             "unmatched tags", nullptr },

        { "ordinary document",                 "<?xml version=\"1.0\"?>\r\n<!-- c -->\r\n<a x=\"1\"><![CDATA[<d>]]><b/></a>",
                                               nullptr, "<d>" },
    };
}

TEST (XmlReader, DamagedInputTable)
{
    for (const auto& c : cases)
    {
        for (auto* source : { "text", "file" })
        {
            SCOPED_TRACE (std::string (c.name) + " (" + source + ")");
            const auto parsed = std::string (source) == "text" ? parseBytes (c.text) : parseFile (c.text);

            if (c.error == nullptr)
            {
                ASSERT_NE (parsed.xml, nullptr) << parsed.error;
                EXPECT_EQ (parsed.xml->getAllSubText(), juce::String::fromUTF8 (c.subText));
            }
            else
            {
                EXPECT_EQ (parsed.xml, nullptr);
                EXPECT_EQ (parsed.error, c.error);
            }
        }
    }
}

// Nesting within the limit still parses, element for element.
TEST (XmlReader, NestingUpToTheLimitKeepsEveryLevel)
{
    const auto parsed = parseBytes (nested (256));
    ASSERT_NE (parsed.xml, nullptr);

    int depth = 1;
    for (auto* e = parsed.xml.get(); e->getFirstChildElement() != nullptr; e = e->getFirstChildElement())
        ++depth;

    EXPECT_EQ (depth, 256);
}

// A reader may lower the nesting limit for its own documents; it cannot raise
// it above the default.
TEST (XmlReader, ReaderSetsALowerNestingLimit)
{
    const struct { int limit; int levels; bool parses; } cases[] =
    {
        { 3,      3,   true },
        { 3,      4,   false },
        { 1,      1,   true },
        { 1,      2,   false },
        { 0,      1,   true },   // below 1 counts as 1: the outer element is always read
        { 100000, 256, true },
        { 100000, 257, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("limit " + std::to_string (c.limit) + ", " + std::to_string (c.levels) + " levels");
        juce::XmlDocument doc (nested (c.levels, "t"));
        doc.setMaxNestingDepth (c.limit);
        const auto xml = doc.getDocumentElement();

        EXPECT_EQ (xml != nullptr, c.parses);
        EXPECT_EQ (doc.getLastParseError(), c.parses ? "" : "elements nested too deeply");
    }
}

// Stepping over a truncated sequence stops at the terminator, as reading does.
TEST (XmlReader, Utf8PointerStopsAtTruncatedSequence)
{
    const char text[] = { '\xf0', 0, 'X', 'Y', 'Z', 0 };
    juce::CharPointer_UTF8 p (text);
    ++p;
    EXPECT_EQ (p.getAddress(), text + 1);
    EXPECT_TRUE (p.isEmpty());

    const char two[] = { '\xe2', '\x82', 0, 'X', 0 };
    juce::CharPointer_UTF8 q (two);
    ++q;
    EXPECT_EQ (q.getAddress(), two + 2);

    const char whole[] = { '\xe2', '\x82', '\xac', 'X', 0 };
    juce::CharPointer_UTF8 r (whole);
    ++r;
    EXPECT_EQ (r.getAddress(), whole + 3);
}

// Exponents saturate: no wrap-around turns a huge exponent into a small one.
TEST (XmlReader, ExponentsSaturate)
{
    constexpr auto inf = std::numeric_limits<double>::infinity();

    const struct { const char* text; double expected; } numbers[] =
    {
        { "1e4294967297",                        inf },
        { "-1e4294967297",                       -inf },
        { "1e-4294967297",                       0.0 },
        { "1e9999999999",                        inf },
        { "1e2147483647",                        inf },
        { "10000000000000000000000e2147483647",  inf },
        { "1e308",                               1e308 },
        { "2.5e-3",                              0.0025 },
    };

    for (const auto& n : numbers)
    {
        SCOPED_TRACE (n.text);
        EXPECT_EQ (juce::String (n.text).getDoubleValue(), n.expected);

        juce::XmlElement e ("PARAM");
        e.setAttribute ("value", n.text);
        EXPECT_EQ (e.getDoubleAttribute ("value"), n.expected);
    }
}

// A settings file is first read only up to its outer element, from its first
// 8 KB: a character cut in two there is no damage, and the file still loads.
TEST (XmlReader, OuterElementReadKeepsFilesWithACharacterAtTheCut)
{
    std::string text = "<PROPERTIES><VALUE name=\"audioSetup\" val=\"";
    text.resize (8191, 'a');
    for (int i = 0; i < 100; ++i)
        text += "\xc3\xa9";
    text += "\"/></PROPERTIES>";

    juce::TemporaryFile file (".xml");
    file.getFile().replaceWithData (text.data(), text.size());

    const auto xml = juce::parseXMLIfTagMatches (file.getFile(), "PROPERTIES");
    ASSERT_NE (xml, nullptr);
    juce::String expected = juce::String::repeatedString ("a", 8191 - 42);
    for (int i = 0; i < 100; ++i)
        expected << juce::String::fromUTF8 ("\xc3\xa9");
    EXPECT_EQ (xml->getChildByName ("VALUE")->getStringAttribute ("val"), expected);
}

// A DTD may name a file; it is never read (it could be a device that never
// ends, or another user's data), so its entities stay unknown.
TEST (XmlReader, ExternalDtdIsNotRead)
{
    const auto folder = juce::File::createTempFile ("xml-dtd");
    ASSERT_TRUE (folder.createDirectory());
    folder.getChildFile ("ents.dtd").replaceWithText ("<!ENTITY e \"secret\">");
    folder.getChildFile ("doc.xml").replaceWithText ("<!DOCTYPE a SYSTEM \"ents.dtd\"><a>&e;</a>");

    juce::XmlDocument doc (folder.getChildFile ("doc.xml"));
    const auto xml = doc.getDocumentElement();
    folder.deleteRecursively();

    ASSERT_NE (xml, nullptr) << doc.getLastParseError();
    EXPECT_FALSE (xml->getAllSubText().contains ("secret")) << xml->getAllSubText();
}
