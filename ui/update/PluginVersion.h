#pragma once

#include <juce_core/juce_core.h>

namespace cmn
{

/*  A version text taken apart into numbers: "1.0.1" gives 1, 0 and 1. Parts
    are separated by "," or "."; blank parts are skipped; a missing or
    out-of-range number is 0.

    Threads: a plain value; any thread.
*/
struct PluginVersion
{
    explicit PluginVersion (const juce::String& versionText);
    virtual ~PluginVersion() = default;

    juce::String companyName;
    juce::String productName;
    juce::String copyright;
    juce::String versionText;

    int major = 0;
    int minor = 0;
    int build = 0;
};

// The running program's version text ("1.0.1", from the project version).
juce::String getRunningVersionText();

// Reads a decimal int the way atoi does (leading blanks, an optional sign,
// the leading digits; no digits gives 0), but refuses, returning false, a
// number outside the range of int instead of overflowing.
bool parseLeadingInt (const juce::String& text, int& out);

// The same for a 64-bit number (atoll), for sizes.
bool parseLeadingInt64 (const juce::String& text, juce::int64& out);

} // namespace cmn
