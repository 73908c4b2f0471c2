/*
 * Checks the options that cmn::makeSettingsFileOptions builds and the base name that
 * cmn::makeSettingsFileBaseName cleans. It covers the fixed option values, how the suffix is
 * normalised, which characters are stripped, and whether the default file lands under
 * XDG_CONFIG_HOME or HOME/.config. The SettingsFolder fixture gives each folder test its own HOME
 * under a temporary directory and restores HOME and XDG_CONFIG_HOME afterwards, so a test may set
 * or unset XDG_CONFIG_HOME freely. The last test writes through a real juce::PropertiesFile and
 * reads the value back, tying the options to the file on disk.
 */
#include "framework/SettingsOptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{
// Compares the options field by field and then their resolved default files, so two option sets
// count as equal only if they open the same file with the same behaviour.
void expectSameOptions (const juce::PropertiesFile::Options& a, const juce::PropertiesFile::Options& b)
{
    EXPECT_EQ (a.applicationName, b.applicationName);
    EXPECT_EQ (a.filenameSuffix, b.filenameSuffix);
    EXPECT_EQ (a.folderName, b.folderName);
    EXPECT_EQ (a.osxLibrarySubFolder, b.osxLibrarySubFolder);
    EXPECT_EQ (a.commonToAllUsers, b.commonToAllUsers);
    EXPECT_EQ (a.ignoreCaseOfKeyNames, b.ignoreCaseOfKeyNames);
    EXPECT_EQ (a.doNotSave, b.doNotSave);
    EXPECT_EQ (a.millisecondsBeforeSaving, b.millisecondsBeforeSaving);
    EXPECT_EQ (a.storageFormat, b.storageFormat);
    EXPECT_EQ (a.processLock, b.processLock);
    EXPECT_EQ (a.getDefaultFile(), b.getDefaultFile());
}

// Points HOME and XDG_CONFIG_HOME at a temporary folder for one test and puts
// both back afterwards.
class SettingsFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saveVar ("HOME", savedHome);
        saveVar ("XDG_CONFIG_HOME", savedXdg);
        // createTempFile only yields an unused name in the temp folder; createDirectory turns it
        // into a folder, and the test stops if that fails.
        root = juce::File::createTempFile ("halvern_settings");
        ASSERT_TRUE (root.createDirectory());
        // Only HOME is redirected here; XDG_CONFIG_HOME keeps its inherited value until a test
        // sets or unsets it.
        home = root.getChildFile ("home");
        ASSERT_TRUE (home.createDirectory());
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        restoreVar ("HOME", savedHome);
        restoreVar ("XDG_CONFIG_HOME", savedXdg);
        // Deleting the whole root also removes any xdg folder and settings file a test wrote.
        root.deleteRecursively();
    }

    // Leaves slot empty when the variable is unset, which restoreVar later turns into unsetenv
    // rather than an empty value.
    static void saveVar (const char* name, std::optional<std::string>& slot)
    {
        if (const char* v = std::getenv (name))
            slot = v;
    }

    // An empty slot means the variable was absent before the test, so it is removed rather than
    // set to an empty string.
    static void restoreVar (const char* name, const std::optional<std::string>& slot)
    {
        if (slot)
            ::setenv (name, slot->c_str(), 1);
        else
            ::unsetenv (name);
    }

    // Values from before the test; nullopt means the variable was unset.
    std::optional<std::string> savedHome, savedXdg;
    juce::File root, home;
};

TEST (SettingsOptions, FixedValues)
{
    // The first argument is appended to the fixed name prefix, as the expected applicationName
    // shows.
    const auto o = cmn::makeSettingsFileOptions ("_app", ".cfg");
    EXPECT_EQ (o.applicationName, "Halvern_app");
    EXPECT_EQ (o.filenameSuffix, ".cfg");
    // Only the end of folderName is fixed; the leading part depends on the environment, which the
    // fixture tests check.
    EXPECT_TRUE (o.folderName.endsWith ("/Brisvane"));
    EXPECT_EQ (o.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE (o.commonToAllUsers);
    EXPECT_FALSE (o.ignoreCaseOfKeyNames);
    EXPECT_FALSE (o.doNotSave);
    EXPECT_EQ (o.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (o.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (o.processLock, nullptr);
}

TEST (SettingsOptions, SuffixWithAndWithoutDotGiveTheSameOptions)
{
    // The missing dot is added, so "cfg" and ".cfg" give identical options and the same default
    // file name.
    expectSameOptions (cmn::makeSettingsFileOptions ("_app", ".cfg"), cmn::makeSettingsFileOptions ("_app", "cfg"));
    EXPECT_EQ (cmn::makeSettingsFileOptions ("_app", "cfg").getDefaultFile().getFileName(), "Halvern_app.cfg");
}

TEST (SettingsOptions, EmptySuffixGivesADot)
{
    // An empty suffix still becomes a single dot, and an empty name part leaves the bare prefix.
    EXPECT_EQ (cmn::makeSettingsFileOptions ("_app", "").filenameSuffix, ".");
    EXPECT_EQ (cmn::makeSettingsFileOptions ("", "xml").applicationName, "Halvern");
}

TEST (SettingsOptions, CharactersAreRemovedBeforeSpacesBecomeUnderscores)
{
    struct Case { const char* in; const char* out; };
    // The order is fixed: forbidden characters are dropped first, then every remaining space
    // becomes an underscore. So "Pitch / Shift" keeps both spaces around the dropped slash and
    // gives two underscores. Leading and trailing spaces are not trimmed.
    const Case cases[] = {
        { "Halvern", "Halvern" },
        { "Pitch/Shift", "PitchShift" },           // no "_" where the slash was
        { "Pitch / Shift: Live?", "Pitch__Shift_Live" },
        { "a:b c?d", "ab_cd" },
        { "\"q\\u/h#a@c,s;c:l<g>s*c^b|q?", "quhacsclgscbq" },
        { " lead trail ", "_lead_trail_" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (cmn::makeSettingsFileBaseName (c.in), juce::String (c.out)) << c.in;
}

TEST_F (SettingsFolder, DefaultFileLiesInXdgConfigHome)
{
    // An absolute XDG_CONFIG_HOME is used as the base; the folder need not exist for
    // getDefaultFile to resolve.
    const auto xdg = root.getChildFile ("xdg");
    ::setenv ("XDG_CONFIG_HOME", xdg.getFullPathName().toRawUTF8(), 1);
    const auto o = cmn::makeSettingsFileOptions ("_app", ".cfg");
    EXPECT_EQ (o.getDefaultFile(), xdg.getChildFile ("Brisvane/Halvern_app.cfg"));
}

TEST_F (SettingsFolder, UnsetEmptyOrRelativeXdgFallsBackToDotConfig)
{
    // Unset, empty and relative values of XDG_CONFIG_HOME must each be treated as absent and
    // resolve under HOME/.config.
    const auto expected = home.getChildFile (".config/Brisvane/Halvern_app.cfg");
    ::unsetenv ("XDG_CONFIG_HOME");
    EXPECT_EQ (cmn::makeSettingsFileOptions ("_app", ".cfg").getDefaultFile(), expected);
    ::setenv ("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ (cmn::makeSettingsFileOptions ("_app", ".cfg").getDefaultFile(), expected);
    ::setenv ("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ (cmn::makeSettingsFileOptions ("_app", ".cfg").getDefaultFile(), expected);
}

TEST_F (SettingsFolder, PropertiesFileIsWrittenAsXmlInTheXdgFolder)
{
    const auto xdg = root.getChildFile ("xdg");
    ::setenv ("XDG_CONFIG_HOME", xdg.getFullPathName().toRawUTF8(), 1);
    // Writing uses the suffix without a dot and reading uses it with one, so both must name this
    // target.
    const auto target = xdg.getChildFile ("Brisvane/Halvern_app.cfg");
    {
        // Scoped so the PropertiesFile is destroyed before the file on disk is checked.
        juce::PropertiesFile file (cmn::makeSettingsFileOptions ("_app", "cfg"));
        EXPECT_EQ (file.getFile(), target);
        file.setValue ("posX", 120);
        // saveIfNeeded writes at once instead of waiting for the 3000 ms save delay.
        ASSERT_TRUE (file.saveIfNeeded());
    }
    ASSERT_TRUE (target.existsAsFile());
    auto xml = juce::parseXML (target);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
    // With XDG_CONFIG_HOME set, nothing may be created in HOME's own folder.
    EXPECT_FALSE (home.getChildFile ("Brisvane").exists());

    juce::PropertiesFile again (cmn::makeSettingsFileOptions ("_app", ".cfg"));
    // A fresh PropertiesFile reads the saved value; the -100 default would reveal a failed load.
    EXPECT_EQ (again.getIntValue ("posX", -100), 120);
}
} // namespace
