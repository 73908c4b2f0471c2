#pragma once

#include "PresetTestSupport.h"

// Two presets, A (a user preset in "User") and B (a factory preset), and a
// manager over them; dialogs are found over the host window.
namespace presettest
{
    template <typename Content>
    inline Content* openContent (juce::Component& host, const juce::String& title)
    {
        if (! pumpUntil ([&host] { return findDialog (host) != nullptr; }))
            return nullptr;

        auto* dialog = findDialog (host);
        EXPECT_EQ (dialog->getName(), title);
        return dynamic_cast<Content*> (dialog->getContent());
    }

    inline bool noDialog (juce::Component& host)
    {
        return pumpUntil ([&host] { return findDialog (host) == nullptr; });
    }
} // namespace presettest

using presettest::openContent;
using presettest::noDialog;
using cmn::PluginPresetManager;

class PresetDialogs : public PresetFixture
{
protected:
    void SetUp() override
    {
        PresetFixture::SetUp();
        fileA = writeFull (userFolder().getChildFile ("A.sp_preset"), "{a}", "A", 0.5, true);
        fileB = writeFull (presetFolder().getChildFile ("B.sp_preset"), "{b}", "B", 0.25, false);
        makeManager();
        idA = itemIdOfFile (fileA);
        idB = itemIdOfFile (fileB);
    }

    // A preset with every parameter at its default and the given mix.
    juce::File writeFull (const juce::File& file, const juce::String& uid, const juce::String& name, double mix, bool user)
    {
        std::unique_ptr<juce::XmlElement> xml (PluginPresetManager::createPresetXml (*processor, uid, name));
        xml->setAttribute ("mix", mix);
        if (user)
            xml->setAttribute ("is_user", "1");
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (xml->writeTo (file));
        return file;
    }

    // Loads `itemId` and moves mix away from it.
    void loadWithChanges (int itemId)
    {
        ASSERT_TRUE (manager->loadPreset (itemId));
        processor->setNormalised ("mix", 0.0f);
        ASSERT_TRUE (pumpUntil ([this] { return host->combo.hasChanges; }));
    }

    juce::File fileA, fileB;
    int idA = 0, idB = 0;
};

