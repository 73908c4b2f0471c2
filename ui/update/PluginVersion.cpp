/*
 * Reads decimal integers the way atoi does but never overflows, and splits a version text into up
 * to three such numbers. PluginVersion reads each part with the int reader and keeps 0 for a part
 * that is out of range.
 */
#include "ui/update/PluginVersion.h"

#include <limits>

#ifndef HALVERN_VERSION_STRING
 #define HALVERN_VERSION_STRING JUCE_APPLICATION_VERSION_STRING
#endif

namespace cmn
{
namespace
{
template <typename Int>
bool parseLeading (const juce::String& text, Int& out)
{
    auto p = text.getCharPointer();

    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;

    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (p.getAndAdvance() == '-');

    // Accumulate as a negative number so that the lowest value fits too.
    Int value = 0;
    const Int lowest = std::numeric_limits<Int>::min();

    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const Int digit = (Int) (*p - '0');
        // Refuses before value * 10 - digit could pass the lowest value: for int, -214748364
        // followed by digit 8 fits exactly, but followed by digit 9 it fails.
        if (value < (lowest + digit) / 10)
            return false;
        value = (Int) (value * 10 - digit);
    }

    if (! negative)
    {
        // The lowest value has no positive counterpart, so "2147483648" fails while "-2147483648"
        // succeeds.
        if (value == lowest)
            return false;
        value = -value;
    }

    out = value;
    return true;
}
} // namespace

bool parseLeadingInt (const juce::String& text, int& out)
{
    return parseLeading (text, out);
}

bool parseLeadingInt64 (const juce::String& text, juce::int64& out)
{
    return parseLeading (text, out);
}

juce::String getRunningVersionText()
{
    return HALVERN_VERSION_STRING;
}

PluginVersion::PluginVersion (const juce::String& text)
    : companyName ("Brisvane"),
      productName ("Halvern"),
      copyright ("Copyright 2024 Brisvane"),
      versionText (text)
{
    juce::StringArray parts;
    // Both separators count and blank parts are dropped, so "1,,2.3" gives 1, 2 and 3.
    parts.addTokens (text, ",.", {});
    parts.trim();
    parts.removeEmptyStrings (true);

    int* const numbers[] = { &major, &minor, &build };

    for (int i = 0; i < 3 && i < parts.size(); ++i)
        if (! parseLeadingInt (parts[i], *numbers[i]))
            *numbers[i] = 0;
}

} // namespace cmn
