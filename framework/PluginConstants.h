#pragma once

#include <juce_core/juce_core.h>

// Process-wide names shared by the processor, the preset manager and the editor.
namespace cmn
{

namespace ParamIds
{
    inline const juce::String inLevel  { "in_level" };
    inline const juce::String bypass   { "bypass" };
    inline const juce::String outLevel { "out_level" };
}

// The built-in default preset always carries this uid.
inline const juce::String defaultPresetUid { "{5A9E27B3-6C1D-4F02-8B7E-91D3C0A64F58}" };

// Action message sent when the active A/B state switches.
inline const juce::String abStatesChangedMessage { "ABSC" };

// Keys and words of the preset index.
namespace PresetKeys
{
    inline const juce::String uid         { "uid" };
    inline const juce::String presetName  { "preset_name" };
    inline const juce::String presetFile  { "preset_file" };
    inline const juce::String itemId      { "itemId" };
    inline const juce::String isUser      { "is_user" };
    inline const juce::String userFolder  { "User" };
    inline const juce::String defaultName { "default" };
}

} // namespace cmn
