/*
 * Builds the JUCE PropertiesFile options shared by every settings file of the program. The file
 * name is the product name with reserved characters removed and spaces turned to underscores, plus
 * a caller suffix. getSettingsFolder resolves the XDG config folder on Linux and BSD. On other
 * systems the folder is only the maker's name, and JUCE places it under the user's
 * application-data location.
 */
#include "framework/SettingsOptions.h"

#include <cstdlib>

namespace cmn
{
namespace
{
const char* const productName = "Halvern";
const char* const makerName = "Brisvane";
} // namespace

// "My App: Pro" loses ':' to become "My App Pro", then "My_App_Pro".
juce::String makeSettingsFileBaseName (const juce::String& name)
{
    // Removal first, so a removed character never leaves an underscore behind.
    return name.removeCharacters ("\"\\/#@,;:<>*^|?").replaceCharacter (' ', '_');
}

juce::File getSettingsFolder (const juce::String& maker)
{
   #if JUCE_LINUX || JUCE_BSD
    juce::File base;
    if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"))
    {
        const juce::String dir = juce::String::fromUTF8 (xdg);
        // The XDG rules ignore a relative path.
        if (dir.startsWithChar ('/'))
            base = juce::File (dir);
    }
    // Still empty when the variable is unset, empty or relative.
    if (base == juce::File())
        base = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return base.getChildFile (maker);
   #else
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (maker);
   #endif
}

juce::PropertiesFile::Options makeSettingsFileOptions (const juce::String& nameSuffix,
                                                      const juce::String& fileSuffix)
{
    juce::PropertiesFile::Options options;
    options.applicationName = makeSettingsFileBaseName (productName) + nameSuffix;
    // "settings" becomes ".settings"; ".xml" is kept as is.
    options.filenameSuffix = fileSuffix.startsWithChar ('.') ? fileSuffix : "." + fileSuffix;
   #if JUCE_LINUX || JUCE_BSD
    options.folderName = getSettingsFolder (makerName).getFullPathName();
   #else
    options.folderName = makerName;
   #endif
    options.osxLibrarySubFolder = "Application Support";
    // Per-user files rather than a folder shared by all users.
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // No inter-process lock guards the file while it is read or saved.
    options.processLock = nullptr;
    return options;
}
} // namespace cmn
