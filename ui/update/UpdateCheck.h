#pragma once

#include "ui/update/PluginLatestVersionChecker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cmn
{
class PluginEditor;

/*  The "Check for latest update..." action. It posts the reachability probe
    to the message loop and returns; the probe asks the checker's probe sites
    in turn (2000 ms each, on the message thread) and then either starts the
    checker with the listener or shows the no-internet message over the
    editor. A request while a check is under way is dropped silently.

    checkerOf is asked for the checker when the probe runs, and only if the
    editor still exists; the listener must live as long as the editor (it is
    the editor itself).

    Threads: message thread only.
*/
void checkForLatestUpdate (juce::Component& editor, PluginLatestVersionChecker::Listener& listener,
                           std::function<PluginLatestVersionChecker*()> checkerOf);

// The action of "Check for latest update..." for an editor and its own
// versionChecker; nothing happens when the editor has none.
void checkForLatestUpdate (PluginEditor& editor);

// The probe itself, run at once.
void runUpdateCheckProbe (juce::Component* editor, PluginLatestVersionChecker* checker,
                          PluginLatestVersionChecker::Listener* listener);

constexpr int probeTimeoutMs = 2000;

} // namespace cmn
