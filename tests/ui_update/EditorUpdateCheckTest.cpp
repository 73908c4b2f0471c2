/*
 * Drives the editor's update-check menu item against local HTTP servers and checks which of two
 * windows results: a desktop dialog window holding the newer-version offer, or an in-editor dialog
 * page saying the version is up to date. Each test opens an editor over the fixture's processor,
 * swaps in a checker whose document and probe addresses point at the fixture's servers, picks the
 * menu item and pumps the message loop until a window appears. TearDown cancels any modal
 * component left open, so a failed assertion does not leave a dialog behind for the next test.
 */
#include "LocalHttpServer.h"
#include "VersionDocuments.h"

#include "tests/gpu/GlTestSupport.h"
#include "tests/ui_frame/TestEditor.h"
#include "ui/dialogs/FullClientDialog.h"
#include "ui/update/VersionCheckDialogs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace
{
using uitest::EditorWindow;

// Returns the first DialogWindow among all the desktop's top-level components. The offer is found
// here rather than among the editor's children, because it opens as its own desktop window.
juce::DialogWindow* findOfferWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
            return w;
    return nullptr;
}

// Looks only at the editor's direct children for a FullClientDialog whose content is the
// up-to-date message page. A dialog with any other content gives null.
cmn::VersionIsAppOfDateDialog* findMessagePage (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* dialog = dynamic_cast<cmn::FullClientDialog*> (child))
            if (auto* page = dynamic_cast<cmn::VersionIsAppOfDateDialog*> (dialog->getContent()))
                return page;
    return nullptr;
}

// The editor's menu item, chosen as the menu list chooses it.
void chooseCheckForLatestUpdate (cmn::PluginEditor& editor)
{
    // Matches the item by its exact text, so renaming the menu entry makes these tests stop at the
    // FAIL below. The action runs at once, on the calling thread.
    for (auto& item : editor.getMainMenuItems())
        if (item.text == "Check for latest update...")
            return item.action();
    FAIL() << "no update item in the main menu";
}

class EditorUpdateCheck : public ::testing::Test
{
protected:
    EditorUpdateCheck()
    {
        // The probe site answers its root with a 200, so the probe address that localChecker
        // appends finds a site up.
        probeSite.setResponse ("/", ok ("up"));
    }

    void TearDown() override
    {
        // Ends the offer window or any other modal left by a failed test, then pumps briefly so
        // the closing is handled before the fixture's servers and processor are destroyed.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    std::unique_ptr<PluginLatestVersionChecker> localChecker()
    {
        // Points the version document at server's root and appends the probe site's root to the
        // probe addresses, so the fetch and the probe both stay on 127.0.0.1.
        auto sources = sourcesAt (server.getRoot());
        sources.probeUrls.add (juce::String (probeSite.getRoot()));
        return std::make_unique<PluginLatestVersionChecker> (sources);
    }

    // server answers the version document; probeSite answers only its root path.
    LocalHttpServer server, probeSite;
    DetuneProcessor processor;
};
} // namespace

TEST_F (EditorUpdateCheck, MenuItemOffersANewerVersionAndOtherwiseSaysUpToDate)
{
    EditorWindow w (processor);
    auto& editor = *w.editor;
    editor.versionChecker = localChecker();

    // 1.0.2 is newer than the running 1.0.1, so an offer window carrying these release notes is
    // expected.
    server.setResponse ("/Halvern.json", ok (linuxDocument ("1.0.2", "https://www.brisvane.example/get", "What is new")));
    chooseCheckForLatestUpdate (editor);
    ASSERT_TRUE (gputest::pumpUntil ([] { return findOfferWindow() != nullptr; }, 60000));

    auto* offer = dynamic_cast<cmn::PluginLatestVersionUserDialog*> (findOfferWindow()->getContentComponent());
    ASSERT_NE (offer, nullptr);
    EXPECT_EQ (offer->changeLog->getText(), juce::String ("What is new"));
    // A newer version must show only the offer, not also the up-to-date page.
    EXPECT_EQ (findMessagePage (editor), nullptr);
    // Ending the modal state closes the offer. The wait below makes sure it is gone before the
    // second check, because findOfferWindow would otherwise still find it.
    findOfferWindow()->exitModalState (0);
    ASSERT_TRUE (gputest::pumpUntil ([] { return findOfferWindow() == nullptr; }, 60000));

    // 1.0.1 equals the running version, so this check must end in the message page instead of an
    // offer.
    server.setResponse ("/Halvern.json", ok (linuxDocument ("1.0.1")));
    chooseCheckForLatestUpdate (editor);
    ASSERT_TRUE (gputest::pumpUntil ([&] { return findMessagePage (editor) != nullptr; }, 60000));
    EXPECT_EQ (findMessagePage (editor)->message, juce::String ("The current version of \"Halvern\" is up to date."));
    EXPECT_EQ (findOfferWindow(), nullptr);
    // One request per menu choice: the document was fetched afresh each time.
    EXPECT_EQ (server.getRequestCount ("/Halvern.json"), 2);
}

TEST_F (EditorUpdateCheck, AnEditorWithoutCheckerDoesNothing)
{
    EditorWindow w (processor);
    // Without a checker the menu item must neither probe nor open any window. The 500 ms pump
    // gives any queued work time to show itself.
    w.editor->versionChecker.reset();

    chooseCheckForLatestUpdate (*w.editor);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);

    EXPECT_EQ (probeSite.getRequestCount ("/"), 0);
    EXPECT_EQ (findMessagePage (*w.editor), nullptr);
    EXPECT_EQ (findOfferWindow(), nullptr);
}

TEST_F (EditorUpdateCheck, ClosingTheEditorDuringASlowDownloadReturnsAtOnce)
{
    LocalHttpServer::Response drip = ok (linuxDocument ("2.0.0", "https://www.brisvane.example/d", std::string (9000, 'n')));
    drip.dripBytesPerSecond = 300; // 30 s for the whole body; the deadline is 15 s
    server.setResponse ("/Halvern.json", drip);

    auto w = std::make_unique<EditorWindow> (processor);
    w->editor->versionChecker = localChecker();
    chooseCheckForLatestUpdate (*w->editor);
    // Waits until more than 100 body bytes have gone out, so the editor closes in the middle of
    // the download rather than before the request starts.
    ASSERT_TRUE (gputest::pumpUntil ([&] { return server.getBodyBytesSent ("/Halvern.json") > 100; }, 60000));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Destroying the window destroys the editor and its checker. The time is printed for
    // inspection; the assertions below are what prove the download was dropped.
    w.reset();
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
    std::printf ("closing the editor during a 300 B/s download took %.1f ms\n", elapsedMs);

    EXPECT_FALSE (server.hasFinishedSending ("/Halvern.json"));
    // At 300 B/s, 4500 bytes is 15 s of sending, so staying under it shows the close did not wait
    // out the deadline.
    EXPECT_LT (server.getBodyBytesSent ("/Halvern.json"), 4500u); // well before the deadline

    // Pumps after the close so that any queued result could surface; a checker that is gone must
    // not produce an offer.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    EXPECT_EQ (findOfferWindow(), nullptr);
}

// The product's editor gets a checker of its own, aimed at the build's site,
// and probes four different sites in turn: three over plain http, then one
// over https.
TEST_F (EditorUpdateCheck, ProductEditorCarriesACheckerForTheBuildsAddresses)
{
    // createEditor builds the product editor, which must already carry a checker without the test
    // assigning one.
    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
    auto* editor = dynamic_cast<cmn::PluginEditor*> (created.get());
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (editor->versionChecker, nullptr);

    const auto build = cmn::UpdateCheckSources::fromBuild();
    EXPECT_TRUE (build.siteRoot.endsWith ("/"));
    // The document address is the site root plus the document name; the trailing slash checked
    // above keeps this join from running the two together.
    EXPECT_EQ (editor->versionChecker->url, build.siteRoot + "Halvern.json");
    EXPECT_FALSE (editor->versionChecker->isBusy());

    const auto probes = editor->versionChecker->getProbeUrls();
    ASSERT_EQ (probes.size(), 4) << probes.joinIntoString (" ");
    juce::StringArray hosts;
    for (int i = 0; i < probes.size(); ++i)
    {
        const auto scheme = i < 3 ? juce::String ("http://") : juce::String ("https://");
        EXPECT_TRUE (probes[i].startsWith (scheme)) << i << ": " << probes[i];
        const auto host = probes[i].fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);
        EXPECT_TRUE (host.isNotEmpty()) << probes[i];
        hosts.addIfNotAlreadyThere (host);
    }
    EXPECT_EQ (hosts.size(), 4) << "four different sites";
}
