/*
 * Drives the version-check dialogs end to end: a local HTTP server serves the version document, a
 * PluginLatestVersionChecker fetches it, and EditorStandIn, passed to the check, hands each result
 * to cmn::showVersionCheckResult. Results are found in two places: the desktop's DialogWindows
 * hold offers, and the editor's FullClientDialog children hold message pages. Checks, launches and
 * closes finish asynchronously, so every test pumps the message loop until the expected state
 * appears. TearDown cancels all modal components and pumps again so no dialog outlives its test.
 * The layout tests pin exact bounds and sample rendered colours.
 */
#include "LocalHttpServer.h"
#include "tests/gpu/GlTestSupport.h"
#include "StandInXdgOpen.h"
#include "VersionDocuments.h"

#include "tests/common/MouseEvents.h"
#include "ui/PluginLookAndFeel.h"
#include "ui/common/ExternalLauncher.h"
#include "ui/dialogs/FullClientDialog.h"
#include "ui/update/UpdateCheck.h"
#include "ui/update/VersionCheckDialogs.h"

#include <gtest/gtest.h>

#include <memory>

using cmn::FullClientDialog;
using cmn::PluginLatestVersionUserDialog;
using cmn::VersionIsAppOfDateDialog;
using uitest::Mouse;

namespace
{
// A window standing in for the editor: it shows what a check ended with, as
// the editor's latestVersionChecked does.
struct EditorStandIn : juce::Component, PluginLatestVersionChecker::Listener
{
    // Opaque, 900 by 600 and placed on the desktop, so dialogs shown inside it are really on
    // screen and isShowing can be checked.
    EditorStandIn()
    {
        setOpaque (true);
        setSize (900, 600);
        addToDesktop (0);
        setVisible (true);
    }

    ~EditorStandIn() override { removeFromDesktop(); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    // Counts each delivered result; check() and several tests wait on this counter, and a count of
    // zero shows that no result reached the editor.
    void latestVersionChecked (PluginLatestVersionChecker* c) override
    {
        ++results;
        cmn::showVersionCheckResult (this, c);
    }

    int results = 0;
};

// Returns the first DialogWindow among the desktop's top-level components, or nullptr; message
// pages live inside the editor, so this finds only offer windows.
juce::DialogWindow* findOfferWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
            return w;
    return nullptr;
}

// Counts every desktop DialogWindow, so a test can tell a single offer from a duplicate.
int countOfferWindows()
{
    int n = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        n += dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)) != nullptr ? 1 : 0;
    return n;
}

// Only direct children of the editor are searched: each must be a FullClientDialog whose content
// is a VersionIsAppOfDateDialog, and a page nested deeper is not found.
std::vector<VersionIsAppOfDateDialog*> messagePages (juce::Component& editor)
{
    std::vector<VersionIsAppOfDateDialog*> pages;
    for (auto* child : editor.getChildren())
        if (auto* dialog = dynamic_cast<FullClientDialog*> (child))
            if (auto* page = dynamic_cast<VersionIsAppOfDateDialog*> (dialog->getContent()))
                pages.push_back (page);
    return pages;
}

class VersionDialogs : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Closes any offer or page a test left open, then pumps so the asynchronous closing
        // finishes before the fixture is destroyed.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    // Runs one check against the server's document and waits for its result.
    void check (const LocalHttpServer::Response& answer)
    {
        server.setResponse ("/Halvern.json", answer);
        ASSERT_TRUE (checker.startCheck (editor.get()));
        // The wait is for one result more than were counted here, so results from earlier rows do
        // not end it.
        const int before = editor->results;
        ASSERT_TRUE (gputest::pumpUntil ([&] { return editor->results > before; }, 60000));
        // The extra 50 ms let messages posted while the result was being shown run before the test
        // inspects the dialogs.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    LocalHttpServer server;
    // Built from the server's root, so every document fetch in these tests goes to the local
    // server.
    PluginLatestVersionChecker checker { sourcesAt (server.getRoot()) };
    // Created with the fixture, so each test starts with a showing editor and a result count of
    // zero.
    std::unique_ptr<EditorStandIn> editor = std::make_unique<EditorStandIn>();
};
} // namespace

// At the default 500 by 200 the Ok button is 129 by 24 at (182, 166); at 300 by 100 it becomes 75
// wide at (110, 66), so both its width and its position follow the page size.
TEST_F (VersionDialogs, MessagePageLayout)
{
    VersionIsAppOfDateDialog page (editor.get(), "Text");
    EXPECT_EQ (page.getWidth(), 500);
    EXPECT_EQ (page.getHeight(), 200);
    EXPECT_EQ (page.okButton.getButtonText(), juce::String ("Ok"));
    EXPECT_EQ (page.okButton.getBounds(), juce::Rectangle<int> (182, 166, 129, 24));
    EXPECT_EQ (page.message, juce::String ("Text"));

    page.setSize (300, 100);
    EXPECT_EQ (page.okButton.getBounds(), juce::Rectangle<int> (110, 66, 75, 24)); // q = 25

    // The badge: a disc in 0x00B0B9 at 0.4 over the background with the "?"
    // cut out of it (even-odd), nothing outside the disc.
    page.setSize (500, 200);
    // Children included and scale 1, so pixel coordinates match component coordinates.
    const auto image = page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f);
    const auto bg = cmn::PluginLookAndFeel::getInstance()->backgroundColour;
    const auto disc = bg.interpolatedWith (juce::Colour (0xFF00B0B9), 0.4f);
    // A colour distance of at most 2 allows for rounding in the blend and antialiasing.
    const auto near = [] (juce::Colour a, juce::Colour b) { return gputest::colourDistance (a, b) <= 2; };

    EXPECT_TRUE (near (image.getPixelAt (15, 15), bg));
    EXPECT_TRUE (near (image.getPixelAt (40, 80), disc));   // left part of the disc (33..127)
    // This point may land on the glyph or on the disc, so either colour passes.
    EXPECT_TRUE (near (image.getPixelAt (80, 120), disc) || near (image.getPixelAt (80, 120), bg));

    // Scans a 30 by 60 box over the badge: background-coloured pixels there are the cut-out glyph,
    // disc-coloured ones the fill around it.
    int holes = 0, filled = 0;
    for (int y = 50; y < 110; ++y)
        for (int x = 65; x < 95; ++x)
        {
            holes += near (image.getPixelAt (x, y), bg) ? 1 : 0;
            filled += near (image.getPixelAt (x, y), disc) ? 1 : 0;
        }
    EXPECT_GT (holes, 100);   // the glyph
    EXPECT_GT (filled, 300);  // the disc around it
}

TEST_F (VersionDialogs, OfferLayout)
{
    // Set before the dialog is built; the change log must show exactly these notes.
    checker.releaseNotes = "First line\nSecond line";
    checker.downloadUrl = "https://www.brisvane.example/d";
    PluginLatestVersionUserDialog offer (&checker);

    // Pins the offer's fixed 518 by 269 size and the bounds of each child.
    EXPECT_EQ (offer.getWidth(), 518);
    EXPECT_EQ (offer.getHeight(), 269);
    EXPECT_EQ (offer.contentLabel->getName(), juce::String ("Content Label"));
    EXPECT_EQ (offer.contentLabel->getBounds(), juce::Rectangle<int> (88, 40, 397, 51));
    EXPECT_EQ (offer.changeLogLabel->getText(), juce::String ("Release Notes:"));
    EXPECT_EQ (offer.changeLogLabel->getBounds(), juce::Rectangle<int> (22, 92, 341, 24));
    EXPECT_EQ (offer.changeLog->getBounds(), juce::Rectangle<int> (24, 112, 476, 102));
    EXPECT_EQ (offer.changeLog->getText(), juce::String ("First line\nSecond line"));
    EXPECT_TRUE (offer.changeLog->isReadOnly());
    EXPECT_FALSE (offer.changeLog->isCaretVisible());
    EXPECT_EQ (offer.okButton->getButtonText(), juce::String ("OK"));
    EXPECT_EQ (offer.okButton->getBounds(), juce::Rectangle<int> (340, 232, 70, 28));
    EXPECT_EQ (offer.cancelButton->getButtonText(), juce::String ("Cancel"));
    EXPECT_EQ (offer.cancelButton->getBounds(), juce::Rectangle<int> (424, 232, 70, 28));
    ASSERT_NE (offer.icon, nullptr);

    // The icon is drawn into (20, 17, 64, 64); the rest is background.
    const auto image = offer.createComponentSnapshot ({ 0, 0, 100, 100 }, false, 1.0f);
    // The snapshot leaves children out, so only the offer's own painting, the icon, is sampled.
    const auto bg = cmn::PluginLookAndFeel::getInstance()->backgroundColour;
    // Pixels in the 64 by 64 icon box that differ from the background by more than 8 count as
    // drawn; the corners at (5, 5) and (90, 90) must match the background exactly.
    int iconPixels = 0;
    for (int y = 17; y < 81; ++y)
        for (int x = 20; x < 84; ++x)
            iconPixels += gputest::colourDistance (image.getPixelAt (x, y), bg) > 8 ? 1 : 0;
    EXPECT_GT (iconPixels, 200);
    EXPECT_EQ (gputest::colourDistance (image.getPixelAt (5, 5), bg), 0);
    EXPECT_EQ (gputest::colourDistance (image.getPixelAt (90, 90), bg), 0);

    // Without a dialog window around it, OK and Cancel do nothing: the modal
    // component holding it stays modal and no browser is started.
    StandInXdgOpen xdg;
    // A plain Component made modal holds the offer, so the buttons have no DialogWindow parent to
    // close.
    juce::Component holder;
    holder.addAndMakeVisible (offer);
    holder.enterModalState (false);
    // buttonClicked is called directly, with no mouse events involved.
    for (auto* button : { offer.okButton.get(), offer.cancelButton.get() })
        offer.buttonClicked (button);
    EXPECT_TRUE (holder.isCurrentlyModal (false));
    // Waits until no external launch is running before asserting that none reached the launcher.
    ASSERT_TRUE (gputest::pumpUntil ([] { return cmn::getNumRunningExternalLaunches() == 0; }));
    EXPECT_FALSE (xdg.wasCalled());
}

TEST_F (VersionDialogs, MessagePageShowsInTheEditorAndOkClosesOnlyIt)
{
    // A null editor shows nothing and enters no modal state.
    VersionIsAppOfDateDialog::show (nullptr, "nothing");
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    VersionIsAppOfDateDialog::show (editor.get(), "Hello");
    auto pages = messagePages (*editor);
    ASSERT_EQ (pages.size(), 1u);
    // The page's FullClientDialog parent carries the title, a dismiss button and
    // close-on-click-outside.
    auto* dialog = pages[0]->findParentComponentOfClass<FullClientDialog>();
    EXPECT_EQ (dialog->getName(), juce::String ("Latest Version Checker"));
    EXPECT_NE (dialog->getDismissButton(), nullptr);
    EXPECT_TRUE (dialog->getOptions().closeOnClickOutside);
    EXPECT_EQ (pages[0]->message, juce::String ("Hello"));

    // Ok must remove only the page: the editor stays showing and nothing is left modal.
    Mouse::click (pages[0]->okButton, pages[0]->okButton.getLocalBounds().getCentre());
    ASSERT_TRUE (gputest::pumpUntil ([&] { return messagePages (*editor).empty(); }, 60000));
    EXPECT_TRUE (editor->isShowing());
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

// A newer version opens the offer window; the same or an older one, or a
// failure, shows the message page with the matching text.
TEST_F (VersionDialogs, ResultTable)
{
    // One served answer, whether an offer window is expected, and otherwise the exact page text.
    struct Row
    {
        LocalHttpServer::Response answer;
        bool offer;
        juce::String message;
    };

    const juce::String upToDate ("The current version of \"Halvern\" is up to date.");
    const juce::String failed ("The check for a newer version of \"Halvern\" could not be completed: ");

    // The running version is 1.0.1, so the first four rows are newer; 1.0.10 needs a numeric build
    // comparison, since as text it sorts below 1.0.2. A 302 is reported as a failure, not
    // followed.
    const Row rows[] = {
        { ok (linuxDocument ("1.0.2", "https://www.brisvane.example/a", "Notes 1.0.2")), true, {} },
        { ok (linuxDocument ("1.1.0", "https://www.brisvane.example/b", "Notes 1.1.0")), true, {} },
        { ok (linuxDocument ("2.0.0", "https://www.brisvane.example/c", "")), true, {} },
        { ok (linuxDocument ("1.0.10", "https://www.brisvane.example/d", "Notes 1.0.10")), true, {} },
        { ok (linuxDocument ("1.0.1")), false, upToDate },
        { ok (linuxDocument ("1.0.0")), false, upToDate },
        { status (302, "Location: /Halvern.json\r\n"), false, failed + "the update server answered with status 302." },
        { status (404), false, failed + "the update server answered with status 404." },
        { ok ("not json"), false, failed + "the version document could not be read." },
    };

    for (const auto& row : rows)
    {
        // The body labels any failure, so the failing row can be identified.
        SCOPED_TRACE (row.answer.body);
        check (row.answer);

        if (row.offer)
        {
            auto* window = findOfferWindow();
            ASSERT_NE (window, nullptr);
            EXPECT_EQ (countOfferWindows(), 1);
            EXPECT_EQ (window->getName(), juce::String ("A new version of 'Halvern' is available"));
            EXPECT_TRUE (window->isCurrentlyModal());
            // No message page is shown alongside the offer.
            EXPECT_TRUE (messagePages (*editor).empty());

            auto* offer = dynamic_cast<PluginLatestVersionUserDialog*> (window->getContentComponent());
            ASSERT_NE (offer, nullptr);
            // The change log shows the checker's releaseNotes, which must equal the Linux notes of
            // the served document, including the empty notes of the 2.0.0 row.
            EXPECT_EQ (offer->changeLog->getText(), checker.releaseNotes);
            EXPECT_EQ (offer->changeLog->getText(), juce::String (juce::JSON::parse (juce::String (row.answer.body))
                                                                      .getProperty ("Linux", {}).getProperty ("notes", {}).toString()));
            EXPECT_TRUE (offer->changeLog->isReadOnly());
            EXPECT_TRUE (offer->changeLog->isMultiLine());
            EXPECT_EQ (offer->contentLabel->getText(),
                       juce::String ("A new version of 'Halvern' is available - would you like to download it?"));
            // OK and Cancel at the bottom right, whatever frame the window got.
            const auto w = offer->getWidth(), h = offer->getHeight();
            // Relative to the offer's current size: OK ends 108 from the right edge (178 - 70) and
            // Cancel 24 from it, both 9 above the bottom (37 - 28); at 518 by 269 this gives the
            // fixed layout's (340, 232) and (424, 232).
            EXPECT_EQ (offer->okButton->getBounds(), juce::Rectangle<int> (w - 178, h - 37, 70, 28));
            EXPECT_EQ (offer->cancelButton->getBounds(), juce::Rectangle<int> (w - 94, h - 37, 70, 28));

            // Cancel must close the window before the next row, so each row starts with no offer.
            Mouse::click (*offer->cancelButton, offer->cancelButton->getLocalBounds().getCentre());
            ASSERT_TRUE (gputest::pumpUntil ([] { return findOfferWindow() == nullptr; }, 60000));
        }
        else
        {
            EXPECT_EQ (findOfferWindow(), nullptr);
            auto pages = messagePages (*editor);
            ASSERT_EQ (pages.size(), 1u);
            EXPECT_EQ (pages[0]->message, row.message);
            // Closes the page through the dialog's close command rather than its button, then
            // waits until it is gone.
            pages[0]->findParentComponentOfClass<FullClientDialog>()->postCommandMessage (FullClientDialog::closeCommandId);
            ASSERT_TRUE (gputest::pumpUntil ([&] { return messagePages (*editor).empty(); }, 60000));
        }
    }
}

TEST_F (VersionDialogs, OkOpensTheDownloadPageThroughTheLauncherAndEscapeOnlyCloses)
{
    StandInXdgOpen xdg;
    // The URL holds '&' and '$(id)'; the launcher must receive it as one argument, unchanged.
    const std::string url = "https://www.brisvane.example/get?v=2&x=$(id)";

    check (ok (linuxDocument ("2.0.0", url, "Notes")));
    auto* window = findOfferWindow();
    ASSERT_NE (window, nullptr);
    // Escape closes the offer without launching anything; the extra 300 ms give a late launch time
    // to show up.
    Mouse::key (*window, juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (gputest::pumpUntil ([] { return findOfferWindow() == nullptr; }, 60000));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_FALSE (xdg.wasCalled());

    // A second check opens a fresh offer to test the OK path.
    check (ok (linuxDocument ("2.0.0", url, "Notes")));
    window = findOfferWindow();
    ASSERT_NE (window, nullptr);
    auto* offer = dynamic_cast<PluginLatestVersionUserDialog*> (window->getContentComponent());
    ASSERT_NE (offer, nullptr);
    Mouse::click (*offer->okButton, offer->okButton->getLocalBounds().getCentre());
    ASSERT_TRUE (gputest::pumpUntil ([] { return findOfferWindow() == nullptr; }, 60000));

    // The launcher receives the document's URL as its only argument.
    const auto args = xdg.waitForArguments();
    ASSERT_EQ (args.size(), 1);
    EXPECT_EQ (args[0], juce::String (url));
}

TEST_F (VersionDialogs, NoInternetMessageWhenEveryProbeSiteIsAClosedPort)
{
    // Four probe URLs at closed local ports, so every reachability probe fails.
    cmn::UpdateCheckSources sources = sourcesAt (server.getRoot());
    for (int i = 0; i < 4; ++i)
        sources.probeUrls.add ("http://127.0.0.1:" + juce::String (LocalHttpServer::findClosedPort()) + "/");
    PluginLatestVersionChecker offline (sources);
    server.setResponse ("/Halvern.json", ok (linuxDocument ("2.0.0")));

    cmn::checkForLatestUpdate (*editor, *editor, [&] { return &offline; });
    ASSERT_TRUE (gputest::pumpUntil ([&] { return ! messagePages (*editor).empty(); }, 60000));

    const auto pages = messagePages (*editor);
    ASSERT_EQ (pages.size(), 1u);
    EXPECT_EQ (pages[0]->message, cmn::getNoInternetMessage());
    EXPECT_TRUE (pages[0]->message.startsWith ("No internet sites seem to be accessible from your computer."));
    // After the probes fail the no-internet page shows and the checker is not busy; even after 1.2
    // s more, the version document was never requested and no result reached the listener.
    EXPECT_FALSE (offline.isBusy());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1200);
    EXPECT_EQ (server.getRequestCount ("/Halvern.json"), 0);
    EXPECT_EQ (editor->results, 0);
}

TEST_F (VersionDialogs, TwoQuickRequestsStartOneCheckAndALaterOneStartsAnother)
{
    LocalHttpServer probeSite;
    probeSite.setResponse ("/", ok ("up"));
    cmn::UpdateCheckSources sources = sourcesAt (server.getRoot());
    // Only the fourth of four probes can succeed, so a probe failure must not end the check.
    for (int i = 0; i < 3; ++i)
        sources.probeUrls.add ("http://127.0.0.1:" + juce::String (LocalHttpServer::findClosedPort()) + "/");
    sources.probeUrls.add (juce::String (probeSite.getRoot())); // only the fourth answers
    PluginLatestVersionChecker online (sources);
    server.setResponse ("/Halvern.json", ok (linuxDocument ("1.0.1")));

    cmn::checkForLatestUpdate (*editor, *editor, [&] { return &online; });
    cmn::checkForLatestUpdate (*editor, *editor, [&] { return &online; });
    ASSERT_TRUE (gputest::pumpUntil ([&] { return editor->results > 0; }, 60000));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);

    EXPECT_EQ (editor->results, 1);
    EXPECT_EQ (server.getRequestCount ("/Halvern.json"), 1);
    // Both requests probe the live site, yet only one document fetch and one result follow, so the
    // second request does not start a second fetch.
    EXPECT_EQ (probeSite.getRequestCount ("/"), 2);
    EXPECT_EQ (messagePages (*editor).size(), 1u);
    // The checker holds no listeners once the result has been delivered.
    EXPECT_TRUE (online.listeners.isEmpty());

    // Closes the page so the later request starts from a clean editor.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    // The listener was removed with the result; a new request registers it again.
    cmn::checkForLatestUpdate (*editor, *editor, [&] { return &online; });
    ASSERT_TRUE (gputest::pumpUntil ([&] { return editor->results == 2; }, 60000));
    EXPECT_EQ (server.getRequestCount ("/Halvern.json"), 2);
}

TEST_F (VersionDialogs, EditorClosedBeforeTheProbeRunsDoesNothing)
{
    LocalHttpServer probeSite;
    probeSite.setResponse ("/", ok ("up"));
    cmn::UpdateCheckSources sources = sourcesAt (server.getRoot());
    sources.probeUrls.add (juce::String (probeSite.getRoot()));
    PluginLatestVersionChecker online (sources);

    bool asked = false;
    cmn::checkForLatestUpdate (*editor, *editor, [&] { asked = true; return &online; });
    // The editor is destroyed before the loop runs, so the deferred work finds it gone: the
    // factory is never asked, no probe is sent and the checker stays idle.
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    EXPECT_FALSE (asked);
    EXPECT_EQ (probeSite.getRequestCount ("/"), 0);
    EXPECT_FALSE (online.isBusy());
    // Restores an editor for the rest of the fixture's life.
    editor = std::make_unique<EditorStandIn>();
}
