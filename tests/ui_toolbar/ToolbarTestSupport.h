#pragma once

#include "ui/dialogs/FullClientDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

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
} // namespace uitest
