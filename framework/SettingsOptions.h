#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Options of every settings file of the program (juce::PropertiesFile).
//
// Thread safety: pure functions of their arguments and the environment;
// callable from any thread.

namespace cmn
{
// The product name as it appears in settings-file names: the characters
// " \ / # @ , ; : < > * ^ | ? removed first, then every space turned to "_".
juce::String makeSettingsFileBaseName (const juce::String& productName);

// The folder that holds the maker's settings files. On Linux this is
// $XDG_CONFIG_HOME/<maker>, or ~/.config/<maker> when the variable is unset,
// empty or not an absolute path.
juce::File getSettingsFolder (const juce::String& makerName);

// Options for a settings file named after the product ("Halvern") followed
// by nameSuffix, with the extension fileSuffix ("." is prepended when it does
// not start with one), saved as XML 3000 ms after a change.
// On Linux folderName holds the absolute folder of getSettingsFolder, so
// that JUCE's getDefaultFile lands in the XDG config folder rather than in
// ~/Brisvane; on other systems it is the maker's name "Brisvane".
juce::PropertiesFile::Options makeSettingsFileOptions (const juce::String& nameSuffix,
                                                      const juce::String& fileSuffix);
} // namespace cmn
