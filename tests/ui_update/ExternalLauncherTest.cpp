/*
 * Checks the external launcher against a script named xdg-open that StandInXdgOpen puts first on
 * PATH and that records the arguments it receives. URLs and folder paths full of shell
 * metacharacters must reach the script as exactly one argument equal to the input, and no command
 * embedded in them may run. Anything that is not an http or https address, or not an existing
 * folder, must be refused without calling the script.
 */
#include "tests/gpu/GlTestSupport.h"
#include "StandInXdgOpen.h"

#include "ui/common/ExternalLauncher.h"

#include <gtest/gtest.h>



TEST (ExternalLauncher, ShellMetacharactersReachXdgOpenAsOneArgument)
{
    StandInXdgOpen xdg;
    // The URLs below would create this marker file if any shell parsed them, so its absence
    // afterwards shows none did.
    const auto marker = xdg.root.getChildFile ("pwned");
    const auto m = marker.getFullPathName();

    const juce::String urls[] = {
        "https://www.brisvane.example/d?a=1;touch " + m + "&b=$(touch " + m + ")",
        "http://www.brisvane.example/`touch " + m + "`|sh'\"<>*?{}",
        "HTTPS://www.brisvane.example/ok",
    };

    for (const auto& url : urls)
    {
        // The third URL shows that the scheme is accepted in uppercase too.
        ASSERT_TRUE (cmn::openUrlExternally (url)) << url;
        const auto args = xdg.waitForArguments();
        ASSERT_EQ (args.size(), 1) << url;
        EXPECT_EQ (args[0], url);
    }

    EXPECT_FALSE (marker.exists());
    // Waits until the launcher reports no launch still running, so none outlives the test.
    EXPECT_TRUE (gputest::pumpUntil ([] { return cmn::getNumRunningExternalLaunches() == 0; }, 60000));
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

    // Pumps so that a refused launch that was queued anyway would have time to reach the script.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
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
    // A path that exists but is a file is refused as well.
    EXPECT_FALSE (cmn::openFolderExternally (xdg.binDir.getChildFile ("xdg-open"))); // a file, not a folder
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_FALSE (xdg.wasCalled());
}
