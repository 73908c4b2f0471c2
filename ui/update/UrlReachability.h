#pragma once

#include <juce_core/juce_core.h>

namespace cmn
{

// Opens a GET stream to the address (connection time-out timeoutMs, up to 5
// redirects followed) and reports whether one was obtained; the status is not
// examined and nothing is read. Blocks the calling thread for up to the
// time-out; the update check calls it on the message thread.
bool isUrlReachable (const juce::URL& url, int timeoutMs);

// Asks the addresses in turn, stopping at the first that answers. Returns its
// index, or -1 when none answered.
int findFirstReachableUrl (const juce::StringArray& urls, int timeoutMs);

} // namespace cmn
