#pragma once

#include <juce_core/juce_core.h>

namespace cmn
{

/*  Opens web pages and folders in the user's desktop programs through
    "xdg-open", started with an argument list: the address or path reaches it
    as exactly one argument and never passes through a shell, so text from
    outside (a downloaded document, a file name) cannot run commands.

    Threads: message thread only. The launcher keeps each started process and
    reaps it from a timer once it has ended.
*/

// True for an absolute http or https address with a host and without control
// characters: the only addresses openUrlExternally hands on.
bool isOpenableWebUrl (const juce::String& url);

// Starts "xdg-open <url>". Returns false, starting nothing, when the address
// is not openable (see isOpenableWebUrl) or the process could not be started.
bool openUrlExternally (const juce::String& url);

// Starts "xdg-open <absolute path>" for an existing folder. Returns false,
// starting nothing, when the folder does not exist or the process could not
// be started.
bool openFolderExternally (const juce::File& folder);

// Processes started by the two functions above that have not been reaped yet.
int getNumRunningExternalLaunches();

} // namespace cmn
