#pragma once

#include "ui/dialogs/FullClientDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

// Helpers of the toolbar and settings-page tests. Message thread only.
namespace uitest
{
inline void pump (int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// The in-window dialog open over parent, null when none.
inline cmn::FullClientDialog* findDialog (juce::Component& parent)
{
    for (auto* c : parent.getChildren())
        if (auto* d = dynamic_cast<cmn::FullClientDialog*> (c))
            return d;
    return nullptr;
}

// HOME (and with it the documents folder) and XDG_CONFIG_HOME in a fresh folder.
class ScopedHome
{
public:
    ScopedHome()
    {
        for (auto& [name, value] : saved)
            if (const char* v = std::getenv (name))
                value = v;

        char pattern[] = "/tmp/halvern-toolbar-XXXXXX";
        dir = juce::File (juce::String (mkdtemp (pattern)));
        setenv ("HOME", dir.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", dir.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        for (auto& [name, value] : saved)
        {
            if (value)
                setenv (name, value->c_str(), 1);
            else
                unsetenv (name);
        }
        dir.deleteRecursively();
    }

    juce::File dir;

private:
    std::pair<const char*, std::optional<std::string>> saved[2] { { "HOME", {} }, { "XDG_CONFIG_HOME", {} } };
};
} // namespace uitest
