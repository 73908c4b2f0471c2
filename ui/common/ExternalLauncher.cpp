#include "ui/common/ExternalLauncher.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace cmn
{
namespace
{
// Owns the started processes until they end, so none is left as a zombie.
class LaunchedProcesses : private juce::Timer,
                          private juce::DeletedAtShutdown
{
public:
    ~LaunchedProcesses() override
    {
        stopTimer();
        clearSingletonInstance();
    }

    bool start (const juce::StringArray& arguments)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        auto process = std::make_unique<juce::ChildProcess>();

        // No stream wanted: the child's output goes to /dev/null.
        if (! process->start (arguments, 0))
            return false;

        processes.push_back (std::move (process));
        if (! isTimerRunning())
            startTimer (250);
        return true;
    }

    int getNumRunning()
    {
        reap();
        return (int) processes.size();
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (LaunchedProcesses)

private:
    void timerCallback() override
    {
        reap();
        if (processes.empty())
            stopTimer();
    }

    void reap()
    {
        // isRunning collects the exit status of a process that has ended.
        processes.erase (std::remove_if (processes.begin(), processes.end(),
                                         [] (const auto& p) { return ! p->isRunning(); }),
                         processes.end());
    }

    std::vector<std::unique_ptr<juce::ChildProcess>> processes;
};

JUCE_IMPLEMENT_SINGLETON (LaunchedProcesses)

const char* const launcherProgram = "xdg-open";

bool launch (const juce::String& argument)
{
    // An argument starting with "-" would read as an option; callers pass
    // "http..." or an absolute path, so this only guards the rule.
    if (argument.isEmpty() || argument.startsWithChar ('-'))
        return false;

    return LaunchedProcesses::getInstance()->start (juce::StringArray { launcherProgram, argument });
}
} // namespace

bool isOpenableWebUrl (const juce::String& url)
{
    for (auto p = url.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;

    const auto lower = url.toLowerCase();
    juce::String rest;

    if (lower.startsWith ("http://"))
        rest = url.substring (7);
    else if (lower.startsWith ("https://"))
        rest = url.substring (8);
    else
        return false;

    const auto host = rest.upToFirstOccurrenceOf ("/", false, false)
                          .upToFirstOccurrenceOf ("?", false, false)
                          .upToFirstOccurrenceOf ("#", false, false)
                          .fromLastOccurrenceOf ("@", false, false);
    return host.trim().isNotEmpty() && host == host.trim();
}

bool openUrlExternally (const juce::String& url)
{
    if (! isOpenableWebUrl (url))
        return false;

    return launch (url);
}

bool openFolderExternally (const juce::File& folder)
{
    if (! folder.isDirectory())
        return false;

    return launch (folder.getFullPathName());
}

int getNumRunningExternalLaunches()
{
    return LaunchedProcesses::getInstance()->getNumRunning();
}

} // namespace cmn
