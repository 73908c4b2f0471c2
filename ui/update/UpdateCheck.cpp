/*
 * Runs the update-check action. A deferred call first confirms that the editor still exists. The
 * probe then asks the reachability sites, and only after that checks whether the checker is busy
 * before starting it.
 */
#include "ui/update/UpdateCheck.h"

#include "ui/editor/PluginEditor.h"

#include "ui/update/UrlReachability.h"
#include "ui/update/VersionCheckDialogs.h"

namespace cmn
{

void runUpdateCheckProbe (juce::Component* editor, PluginLatestVersionChecker* checker,
                          PluginLatestVersionChecker::Listener* listener)
{
    if (editor == nullptr || checker == nullptr)
        return;

    // Blocks the message thread for up to probeTimeoutMs per probe site. An empty list also counts
    // as unreachable and shows the no-internet message.
    if (findFirstReachableUrl (checker->getProbeUrls(), probeTimeoutMs) < 0)
    {
        VersionIsAppOfDateDialog::show (editor, getNoInternetMessage());
        return;
    }

    // A result is still on its way: this request is dropped.
    if (checker->isBusy())
        return;

    checker->startCheck (listener);
}

void checkForLatestUpdate (juce::Component& editor, PluginLatestVersionChecker::Listener& listener,
                           std::function<PluginLatestVersionChecker*()> checkerOf)
{
    juce::MessageManager::callAsync ([safeEditor = juce::Component::SafePointer<juce::Component> (&editor),
                                      &listener, checkerOf = std::move (checkerOf)]
    {
        if (safeEditor == nullptr)
            return;

        runUpdateCheckProbe (safeEditor.getComponent(), checkerOf(), &listener);
    });
}

void checkForLatestUpdate (PluginEditor& editor)
{
    juce::Component::SafePointer<PluginEditor> self (&editor);
    checkForLatestUpdate (editor, editor, [self]() -> PluginLatestVersionChecker*
    {
        // Null when the editor has gone or has no checker, which makes the probe return at once.
        return self != nullptr ? self->versionChecker.get() : nullptr;
    });
}

} // namespace cmn
