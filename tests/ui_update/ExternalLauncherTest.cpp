#include "PumpMessages.h"

#include "ui/common/ExternalLauncher.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Puts a stand-in "xdg-open" first on PATH that writes each argument it gets,
// NUL-terminated, to a record file.
class StandInXdgOpen
{
public:
    StandInXdgOpen()
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("halvern-launcher-test", {});
        root.createDirectory();
        binDir = root.getChildFile ("bin");
        binDir.createDirectory();
        record = root.getChildFile ("record");

        const auto script = binDir.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\n"
                                "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" + record.getFullPathName() + ".part\"\n"
                                "mv \"" + record.getFullPathName() + ".part\" \"" + record.getFullPathName() + "\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);

        const char* oldPath = std::getenv ("PATH");
        savedPath = oldPath != nullptr ? oldPath : "";
        ::setenv ("PATH", (binDir.getFullPathName() + ":" + savedPath).toRawUTF8(), 1);
    }

    ~StandInXdgOpen()
    {
        ::setenv ("PATH", savedPath.toRawUTF8(), 1);
        root.deleteRecursively();
    }

    // The arguments of the one call, once it has been recorded.
    juce::StringArray waitForArguments()
    {
        pumpMessagesUntil ([this] { return record.existsAsFile(); }, 30000);
        juce::MemoryBlock bytes;
        record.loadFileAsData (bytes);
        record.deleteFile();

        juce::StringArray args;
        const auto* p = static_cast<const char*> (bytes.getData());
        const auto* end = p + bytes.getSize();
        while (p < end)
        {
            const auto* zero = static_cast<const char*> (std::memchr (p, 0, (size_t) (end - p)));
            if (zero == nullptr)
                break;
            args.add (juce::String::fromUTF8 (p, (int) (zero - p)));
            p = zero + 1;
        }
        return args;
    }

    bool wasCalled() const { return record.existsAsFile(); }

    juce::File root, binDir, record;
    juce::String savedPath;
};
} // namespace

TEST (ExternalLauncher, ShellMetacharactersReachXdgOpenAsOneArgument)
{
    StandInXdgOpen xdg;
    const auto marker = xdg.root.getChildFile ("pwned");
    const auto m = marker.getFullPathName();

    const juce::String urls[] = {
        "https://www.brisvane.example/d?a=1;touch " + m + "&b=$(touch " + m + ")",
        "http://www.brisvane.example/`touch " + m + "`|sh'\"<>*?{}",
        "HTTPS://www.brisvane.example/ok",
    };

    for (const auto& url : urls)
    {
        ASSERT_TRUE (cmn::openUrlExternally (url)) << url;
        const auto args = xdg.waitForArguments();
        ASSERT_EQ (args.size(), 1) << url;
        EXPECT_EQ (args[0], url);
    }

    EXPECT_FALSE (marker.exists());
    EXPECT_TRUE (pumpMessagesUntil ([] { return cmn::getNumRunningExternalLaunches() == 0; }));
}

TEST (ExternalLauncher, OnlyWebAddressesAreOpened)
{
    StandInXdgOpen xdg;

    const char* refused[] = {
        "",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "ftp://www.brisvane.example/",
        "sh -c 'id'",
        "-http://www.brisvane.example/",
        "http://",
        "https:///path",
        "http://www.brisvane.example/\nsecond line",
        "//www.brisvane.example/",
        "xdg-open://x",
    };

    for (auto* url : refused)
    {
        EXPECT_FALSE (cmn::isOpenableWebUrl (url)) << url;
        EXPECT_FALSE (cmn::openUrlExternally (url)) << url;
    }

    pumpMessagesFor (300);
    EXPECT_FALSE (xdg.wasCalled());
    EXPECT_EQ (cmn::getNumRunningExternalLaunches(), 0);
}

TEST (ExternalLauncher, FoldersOpenAsOneAbsolutePath)
{
    StandInXdgOpen xdg;
    const auto folder = xdg.root.getChildFile ("Presets; rm -rf $HOME & `id`");
    ASSERT_TRUE (folder.createDirectory());

    ASSERT_TRUE (cmn::openFolderExternally (folder));
    const auto args = xdg.waitForArguments();
    ASSERT_EQ (args.size(), 1);
    EXPECT_EQ (args[0], folder.getFullPathName());

    EXPECT_FALSE (cmn::openFolderExternally (folder.getChildFile ("missing")));
    EXPECT_FALSE (cmn::openFolderExternally (xdg.binDir.getChildFile ("xdg-open"))); // a file, not a folder
    pumpMessagesFor (300);
    EXPECT_FALSE (xdg.wasCalled());
}
