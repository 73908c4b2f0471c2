/*
 * Tests the version helpers in isolation: the running version and its record, strict three-part
 * parsing into Version with its range rules, numeric ordering, the lenient PluginVersion record, a
 * range-checked leading 64-bit integer reader, the byte-level JSON pre-check, and the document
 * parse with its own limits on nesting, numbers and UTF-8. The table tests seed each output with a
 * sentinel, so a failed parse is seen to leave it untouched.
 */
#include "ui/update/PluginLatestVersionChecker.h"
#include "ui/update/PluginVersion.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using cmn::PluginLatestVersionChecker;
using Version = PluginLatestVersionChecker::Version;

TEST (VersionParsing, RunningVersionIsTheProjectVersion)
{
    // A default-constructed Version equals the running 1.0.1, which the ordering and dialog tests
    // rely on.
    EXPECT_EQ (cmn::getRunningVersionText(), juce::String ("1.0.1"));
    const Version running;
    EXPECT_EQ (running, Version (1, 0, 1));

    const cmn::PluginVersion record ("1.0.1");
    EXPECT_EQ (record.companyName, juce::String ("Brisvane"));
    EXPECT_EQ (record.productName, juce::String ("Halvern"));
    EXPECT_TRUE (record.copyright.contains ("2024"));
}

TEST (VersionParsing, ParseVersionTable)
{
    struct Case { const char* text; bool ok; Version expected; };
    // Parts are split on '.' and each is read from its leading digits, skipping leading spaces, so
    // only the part count and the 32-bit range decide failure; "a.b.c" is valid and reads as
    // 0.0.0.
    const Case cases[] = {
        { "1.0.1",          true,  { 1, 0, 1 } },
        { "1.0.10",         true,  { 1, 0, 10 } },
        { "1..2",           true,  { 1, 0, 2 } },       // an empty part reads as 0
        { "2.0.0-beta",     true,  { 2, 0, 0 } },       // leading digits only
        { "a.b.c",          true,  { 0, 0, 0 } },
        { " 3. 4.5",        true,  { 3, 4, 5 } },
        { "1.1",            false, {} },
        { "1.0.1.1",        false, {} },
        { "",               false, {} },
        { "...",            false, {} },                // four empty parts
        { "1.0.2147483647", true,  { 1, 0, 2147483647 } },
        { "1.0.2147483648", false, {} },                // out of range is invalid, not wrapped
        { "1.0.99999999999999999999", false, {} },
        { "-2147483648.0.0", true, { -2147483647 - 1, 0, 0 } },
        { "-2147483649.0.0", false, {} },
    };

    for (const auto& c : cases)
    {
        // 7.7.7 seeds the output, and a failed parse must leave it unchanged.
        Version out (7, 7, 7);
        EXPECT_EQ (PluginLatestVersionChecker::parseVersion (c.text, out), c.ok) << c.text;
        EXPECT_EQ (out, c.ok ? c.expected : Version (7, 7, 7)) << c.text;
    }
}

TEST (VersionParsing, OrderComparesNumbersNotText)
{
    const Version running;
    // 1.0.10 is newer than 1.0.1 and 0.9.99 is not, which holds only when parts are compared as
    // numbers, major first.
    for (auto newer : { Version (1, 0, 2), Version (1, 1, 0), Version (2, 0, 0), Version (1, 0, 10) })
        EXPECT_TRUE (newer > running) << newer.major << "." << newer.minor << "." << newer.build;
    for (auto notNewer : { Version (1, 0, 1), Version (1, 0, 0), Version (0, 9, 99) })
        EXPECT_FALSE (notNewer > running) << notNewer.major << "." << notNewer.minor << "." << notNewer.build;
}

TEST (VersionParsing, PluginVersionRecordTable)
{
    struct Case { const char* text; int major, minor, build; };
    // Unlike parseVersion, this record accepts commas, any part count, empty text and overflow,
    // fills missing parts with 0, and keeps the text as given.
    const Case cases[] = {
        { "1.0.1",             1, 0, 1 },
        { "4, 5, 6",           4, 5, 6 },
        { "7..8",              7, 8, 0 },   // blank parts are dropped
        { "9",                 9, 0, 0 },
        { "",                  0, 0, 0 },
        { "1.99999999999.3",   1, 0, 3 },   // an overflowing part is 0
    };

    for (const auto& c : cases)
    {
        const cmn::PluginVersion v (c.text);
        EXPECT_EQ (v.major, c.major) << c.text;
        EXPECT_EQ (v.minor, c.minor) << c.text;
        EXPECT_EQ (v.build, c.build) << c.text;
        EXPECT_EQ (v.versionText, juce::String (c.text));
    }
}

TEST (VersionParsing, LeadingInt64IsRangeChecked)
{
    struct Case { const char* text; bool ok; juce::int64 value; };
    // Leading spaces are skipped and reading stops at the first non-digit; empty text is valid and
    // reads as 0, while a value past the int64 maximum fails and leaves the output at -5.
    const Case cases[] = {
        { "123456789012",          true,  123456789012LL },
        { "  42 bytes",            true,  42 },
        { "",                      true,  0 },
        { "9223372036854775807",   true,  9223372036854775807LL },
        { "9223372036854775808",   false, 0 },
        { "99999999999999999999",  false, 0 },
    };

    for (const auto& c : cases)
    {
        juce::int64 out = -5;
        EXPECT_EQ (cmn::parseLeadingInt64 (c.text, out), c.ok) << c.text;
        EXPECT_EQ (out, c.ok ? c.value : -5) << c.text;
    }
}

TEST (VersionParsing, NestingAndNumberLengthAreCheckedOutsideStrings)
{
    // depth is the deepest bracket nesting that still passes.
    const auto within = [] (const std::string& s, int depth)
    {
        return cmn::isJsonSafeToParse (s.data(), s.size(), depth);
    };

    EXPECT_TRUE (within ("{\"a\":[1,{\"b\":[]}]}", 4));
    EXPECT_FALSE (within ("{\"a\":[1,{\"b\":[]}]}", 3));
    EXPECT_TRUE (within ("{\"a\":\"[[[[[[[[\"}", 1));          // brackets in a string
    EXPECT_TRUE (within ("{\"a\\\"[[[[\":1}", 1));              // escaped quote keeps the string open
    // 100,000 open brackets fail at a limit of 32, while exactly 32 levels pass.
    EXPECT_FALSE (within (std::string (100000, '['), 32));
    EXPECT_TRUE (within (std::string (32, '[') + std::string (32, ']'), 32));

    // Numbers outside strings are limited to 18 digits, so 19 digits fail even though such a value
    // can fit in 64 bits.
    EXPECT_TRUE (within ("{\"size\":123456789012345678}", 1));       // 18 digits
    EXPECT_FALSE (within ("{\"size\":1234567890123456789}", 1));     // 19 digits
    EXPECT_FALSE (within ("[-99999999999999999999]", 1));
    EXPECT_TRUE (within ("{\"size\":\"99999999999999999999\"}", 1)); // in a string: read later, range-checked
}

// The parse itself carries the limits: a single-quoted '"' hides the rest of
// the text from the byte pre-check, so the nesting and the numbers below reach
// the JSON reader. The bytes are checked as UTF-8 before anything reads them.
TEST (VersionParsing, DocumentParseTable)
{
    // hidden places inner between the two single-quoted elements of an array; nested builds levels
    // of open, a 0, then levels of close.
    const auto hidden = [] (const std::string& inner) { return "['\"'," + inner + ",'\"']"; };
    const auto nested = [] (int levels, const std::string& open, const std::string& close)
    {
        std::string s;
        for (int i = 0; i < levels; ++i) s += open;
        s += "0";
        for (int i = 0; i < levels; ++i) s += close;
        return s;
    };

    struct Case { std::string text; bool ok; };
    // Nesting up to 32 levels and numbers within the int64 range pass; an escaped surrogate must
    // come as a high then low pair; raw bytes must be well-formed UTF-8.
    const Case cases[] = {
        { hidden (nested (31, "[", "]")),            true },  // 32 levels with the outer array
        { hidden (nested (32, "[", "]")),            false },
        { hidden (nested (31, "{\"a\":", "}")),      true },
        { hidden (nested (32, "{\"a\":", "}")),      false },
        { hidden ("9223372036854775807"),            true },
        { hidden ("9223372036854775808"),            false },
        { hidden ("-9223372036854775808"),           true },
        { hidden ("-9223372036854775809"),           false },
        { hidden ("100000000010560352017195216953"), false }, // wraps to 12345 in 64 bits
        { hidden ("-x"),                             false },
        { "[\"\\ud83c\\udfb5\"]",                    true },  // an escaped surrogate pair
        { "[\"\\udfb5\"]",                           false },
        { "[\"\\ud83c\"]",                           false },
        { "[\"\\ud83c\\u0041\"]",                    false },
        { "[\"\xc3\xa9\xe2\x82\xac\xed\x9f\xbf\xf0\x9f\x8e\xb5\xf4\x8f\xbf\xbf\"]", true },
        { "[\"\xc0\xaf\"]",                          false }, // overlong forms
        { "[\"\xe0\x80\xaf\"]",                      false },
        { "[\"\xf0\x80\x80\xaf\"]",                  false },
        { "[\"\xed\xa0\x80\"]",                      false }, // a surrogate
        { "[\"\xf4\x90\x80\x80\"]",                  false }, // above U+10FFFF
        { "[\"\xc3\"]",                              false }, // cut short
        { "[\"\x80\"]",                              false },
        { "[\"\xff\"]",                              false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PluginLatestVersionChecker::parseDocument (c.text.data(), c.text.size()).isVoid(), ! c.ok) << c.text;

    // Reads element 1 of the hidden array, the inner value, as int64; both int64 extremes must
    // come back exactly.
    const auto number = [&] (const std::string& digits)
    {
        const auto text = hidden (digits);
        return static_cast<juce::int64> (PluginLatestVersionChecker::parseDocument (text.data(), text.size())[1]);
    };
    EXPECT_EQ (number ("9223372036854775807"), std::numeric_limits<juce::int64>::max());
    EXPECT_EQ (number ("-9223372036854775808"), std::numeric_limits<juce::int64>::min());
    EXPECT_EQ (number ("-2147483648"), -2147483648LL);

    // The escaped pair must decode to a single code point, compared with its UTF-8 bytes.
    const std::string pair = "[\"\\ud83c\\udfb5\"]";
    EXPECT_EQ (PluginLatestVersionChecker::parseDocument (pair.data(), pair.size())[0].toString(),
               juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5")));
}
