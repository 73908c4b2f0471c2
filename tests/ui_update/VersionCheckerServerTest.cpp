/*
 * Exercises PluginLatestVersionChecker end to end against LocalHttpServer. A table of server
 * answers runs one checker per row, all at the same time. The answers range from newer and older
 * documents through error statuses and a redirect to malformed, oversized, deeply nested and badly
 * encoded JSON, a body cut short, a slow drip and a refused port. Each checker's outcome, status,
 * parsed version and download fields are compared against its row. Other tests cover the checker's
 * starting state, that a check under way refuses a second start, that each check needs its
 * listener passed again, that a failed check keeps the last good JSON, and that destroying a
 * checker mid-download returns quickly without calling the listener.
 */
#include "LocalHttpServer.h"
#include "tests/gpu/GlTestSupport.h"
#include "VersionDocuments.h"

#include "ui/update/PluginLatestVersionChecker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using cmn::PluginLatestVersionChecker;
using Outcome = PluginLatestVersionChecker::Outcome;
using Version = PluginLatestVersionChecker::Version;


TEST (VersionChecker, DocumentAddressIsSiteRootPlusProductName)
{
    // Built from the build's own sources, so only the shape of its address is checked.
    const PluginLatestVersionChecker fromBuild;
    EXPECT_TRUE (fromBuild.url.endsWith ("/Halvern.json"));
    EXPECT_TRUE (fromBuild.url.startsWith ("http"));
    EXPECT_EQ (fromBuild.getProbeUrls().size(), 4);

    // No check is started, so this shows only how the address is composed and the starting state.
    // latestVersion starts at 1.0.1, the version that the equal row below treats as current.
    const PluginLatestVersionChecker local (sourcesAt ("http://127.0.0.1:9/a/"));
    EXPECT_EQ (local.url, juce::String ("http://127.0.0.1:9/a/Halvern.json"));
    EXPECT_EQ (local.statusCode, -1);
    EXPECT_TRUE (local.json.isVoid());
    EXPECT_FALSE (local.finished);
    EXPECT_FALSE (local.newVersionAvailable);
    EXPECT_EQ (local.downloadSize, 0);
    EXPECT_EQ (local.latestVersion, Version (1, 0, 1));
    EXPECT_EQ (local.getThreadName(), juce::String ("VersionCheker"));
}

// One row per server answer; every row runs its own checker against its own
// path, all at once, and each must end with the outcome of the row.
TEST (VersionChecker, ServerAnswerTable)
{
    LocalHttpServer server;
    const auto closedPort = LocalHttpServer::findClosedPort();

    LocalHttpServer::Response drip = ok (linuxDocument ("2.0.0", "https://www.brisvane.example/download",
                                                        std::string (6000, 'n')));
    // Over 6000 bytes at 300 B/s need more than 20 s, far past this row's 1500 ms deadline, so the
    // check must end as timedOut.
    drip.dripBytesPerSecond = 300;

    LocalHttpServer::Response cut = ok (linuxDocument ("2.0.0"));
    // The head promises the full length but the connection closes with no body; this row expects
    // unreadableDocument with status 200.
    cut.closeAfterHeaders = true;

    struct Row
    {
        std::string name;
        LocalHttpServer::Response response;
        Outcome outcome;
        int status;                  // expected statusCode
        std::string notes = {};      // release notes of a newer version
        Version latest = Version();  // expected latestVersion
        std::string siteRoot = {};   // empty: this row's path on the server
        // The row's download deadline in milliseconds; only the slow-drip row shortens it.
        int deadlineMs = 15000;
    };

    // Ten MiB of spaces for the ten-megabytes row, which must still end as unreadableDocument.
    const std::string tenMegabytes (10 * 1024 * 1024, ' ');

    // Hostile documents under the size cap. A single-quoted '"' flips what a
    // byte scanner takes for string and what for structure; C1 9B is an
    // overlong '['.
    const auto overlong = [] (const std::string& pair, size_t count)
    {
        // Repeats pair count times; ("ab", 3) gives "ababab".
        std::string s;
        for (size_t i = 0; i < count; ++i)
            s += pair;
        return s;
    };
    // An array holding a single-quoted string, followed by 65000 opening brackets that are never
    // closed.
    const std::string quotedDeep = "['\"'," + std::string (65000, '[');
    // 32740 closing brackets inside single quotes, then 32760 openers: a scanner that takes the
    // quoted part for structure sees its depth go below zero first.
    const std::string negativeDepth = "['" + std::string (32740, ']') + "'," + std::string (32760, '[');
    const std::string overlongDeep = "[" + overlong ("\xc1\x9b", 32700);
    // A well-formed Linux entry placed after a single-quoted value, with a size too large for a
    // 64-bit integer; this row expects unreadableDocument.
    const std::string hiddenWrap = "{\"a\":'\"',\"Linux\":{\"version\":\"2.0.0\",\"url\":\"https://www.brisvane.example/d\","
                                   "\"size\":100000000010560352017195216953,\"notes\":\"Fixes.\"}}";

    // Each row gives a name, which is also its path prefix, the server's answer, the expected
    // outcome and status, and for newer rows the expected notes and version. The defaults of
    // linuxDocument give the notes "Fixes." and a size equal to 12345, as the newer checks below
    // require. In the empty-middle row, "1..2" must read as 1.0.2.
    std::vector<Row> rows = {
        { "newer-1.0.2",   ok (linuxDocument ("1.0.2")),  Outcome::newerVersion, 200, "Fixes.", { 1, 0, 2 } },
        { "newer-1.1.0",   ok (linuxDocument ("1.1.0", "http://www.brisvane.example/d", "Line one\\nline two")),
                                                          Outcome::newerVersion, 200, "Line one\nline two", { 1, 1, 0 } },
        { "newer-2.0.0",   ok (linuxDocument ("2.0.0", "https://www.brisvane.example/d", "")),
                                                          Outcome::newerVersion, 200, "", { 2, 0, 0 } },
        { "newer-1.0.10",  ok (linuxDocument ("1.0.10")), Outcome::newerVersion, 200, "Fixes.", { 1, 0, 10 } },
        { "empty-middle",  ok (linuxDocument ("1..2")),   Outcome::newerVersion, 200, "Fixes.", { 1, 0, 2 } },
        { "size-string",   ok (linuxDocument ("1.0.2", "https://www.brisvane.example/d", "s", "\"12345\"")),
                                                          Outcome::newerVersion, 200, "s", { 1, 0, 2 } },
        { "equal",         ok (linuxDocument ("1.0.1")),  Outcome::upToDate, 200, {}, { 1, 0, 1 } },
        { "older",         ok (linuxDocument ("1.0.0")),  Outcome::upToDate, 200, {}, { 1, 0, 0 } },
        { "not-found",     status (404),                  Outcome::badStatus, 404 },
        { "bad-request",   status (400),                  Outcome::badStatus, 400 },
        { "redirect",      status (302, "Location: /newer-2.0.0/Halvern.json\r\n"), Outcome::badStatus, 302 },
        { "invalid-json",  ok ("{\"Linux\": {\"version\": \"2.0.0\""), Outcome::unreadableDocument, 200 },
        { "top-array",     ok ("[" + linuxDocument ("2.0.0") + "]"), Outcome::unreadableDocument, 200 },
        { "no-linux",      ok ("{\"OSX\":{\"version\":\"9.9.9\",\"notes\":\"\",\"url\":\"https://a.example/\",\"size\":1}}"),
                                                          Outcome::unreadableDocument, 200 },
        { "empty-url",     ok (linuxDocument ("2.0.0", "")), Outcome::unreadableDocument, 200, {}, { 2, 0, 0 } },
        { "two-parts",     ok (linuxDocument ("1.1")),    Outcome::unreadableDocument, 200 },
        { "four-parts",    ok (linuxDocument ("1.0.1.1")), Outcome::unreadableDocument, 200 },
        { "overflow-ver",  ok (linuxDocument ("1.0.4294967297")), Outcome::unreadableDocument, 200 },
        { "overflow-size", ok (linuxDocument ("2.0.0", "https://www.brisvane.example/d", "", "\"99999999999999999999\"")),
                                                          Outcome::unreadableDocument, 200, {}, { 2, 0, 0 } },
        { "overflow-json", ok (linuxDocument ("2.0.0", "https://www.brisvane.example/d", "", "99999999999999999999")),
                                                          Outcome::unreadableDocument, 200 },
        { "shell-url",     ok (linuxDocument ("2.0.0", "file:///bin/sh")), Outcome::unreadableDocument, 200, {}, { 2, 0, 0 } },
        { "ten-megabytes", ok ("{\"Linux\":" + tenMegabytes + "}"), Outcome::unreadableDocument, 200 },
        { "deep-100k",     ok (std::string (100 * 1024, '[')), Outcome::unreadableDocument, 200 },
        { "deep-60k",      ok (std::string (60 * 1024, '[')),  Outcome::unreadableDocument, 200 },
        { "not-utf8",      ok ("{\"Linux\":{\"version\":\"2.0.0\",\"notes\":\"\xff\xfe\"}}"), Outcome::unreadableDocument, 200 },
        { "quoted-deep",   ok (quotedDeep),               Outcome::unreadableDocument, 200 },
        { "negative-depth", ok (negativeDepth),           Outcome::unreadableDocument, 200 },
        { "overlong-deep", ok (overlongDeep),             Outcome::unreadableDocument, 200 },
        { "hidden-wrap",   ok (hiddenWrap),               Outcome::unreadableDocument, 200 },
        { "overlong-digit", ok (linuxDocument ("1.0.\xc0\xb2")), Outcome::unreadableDocument, 200 },
        { "surrogate",     ok (linuxDocument ("2.0.0", "https://www.brisvane.example/d", "\xed\xa0\x80")),
                                                          Outcome::unreadableDocument, 200 },
        { "above-10ffff",  ok (linuxDocument ("2.0.0", "https://www.brisvane.example/d", "\xf4\x90\x80\x80")),
                                                          Outcome::unreadableDocument, 200 },
        { "lone-escape",   ok (linuxDocument ("2.0.0", "https://www.brisvane.example/d", "\\ud800")),
                                                          Outcome::unreadableDocument, 200 },
        { "four-byte",     ok (linuxDocument ("1.0.2", "https://www.brisvane.example/d", "\xc3\xa9\xf0\x9f\x8e\xb5\\ud83c\\udfb5")),
                           Outcome::newerVersion, 200, "\xc3\xa9\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5", { 1, 0, 2 } },
        { "equal-no-url",  ok (linuxDocument ("1.0.1", "")), Outcome::upToDate, 200, {}, { 1, 0, 1 } },
        { "older-bad-size", ok (linuxDocument ("1.0.0", "https://www.brisvane.example/d", "", "\"99999999999999999999\"")),
                                                          Outcome::upToDate, 200, {}, { 1, 0, 0 } },
        { "cut-short",     cut,                           Outcome::unreadableDocument, 200 },
        { "slow-drip",     drip,                          Outcome::timedOut, 200, {}, Version(), {}, 1500 },
        { "closed-port",   ok (linuxDocument ("2.0.0")),  Outcome::noConnection, 0, {}, Version(),
                           "http://127.0.0.1:" + std::to_string (closedPort) + "/" },
    };

    // listeners is sized once and never resized, so the pointers passed to startCheck stay valid;
    // checkers holds unique_ptrs, so growing it does not move any checker.
    std::vector<std::unique_ptr<PluginLatestVersionChecker>> checkers;
    std::vector<RecordingListener> listeners (rows.size());

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        server.setResponse ("/" + row.name + "/Halvern.json", row.response);
        // A row without its own site root gets the server root plus its name and a slash, so every
        // row asks for a different path.
        const auto root = row.siteRoot.empty() ? server.getRoot() + row.name + "/" : row.siteRoot;
        checkers.push_back (std::make_unique<PluginLatestVersionChecker> (sourcesAt (root, row.deadlineMs)));
        // Every check is started before any pumping, so they all run at the same time.
        checkers.back()->startCheck (&listeners[i]);
    }

    // Waits until each listener has had at least one call; the loop below then requires exactly
    // one.
    ASSERT_TRUE (gputest::pumpUntil ([&]
    {
        for (auto& l : listeners)
            if (l.calls.empty())
                return false;
        return true;
    }, 60000));

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const auto& c = *checkers[i];
        SCOPED_TRACE (row.name);

        ASSERT_EQ (listeners[i].calls.size(), 1u);
        // The listener was told about its own checker, and the checker dropped the listener once
        // it had called it.
        EXPECT_EQ (listeners[i].calls[0], &c);
        EXPECT_TRUE (c.listeners.isEmpty());
        EXPECT_FALSE (c.isBusy());
        EXPECT_TRUE (c.finished);
        EXPECT_EQ (c.getOutcome(), row.outcome);
        EXPECT_EQ (c.statusCode, row.status);
        EXPECT_EQ (c.latestVersion, row.latest);

        const bool newer = row.outcome == Outcome::newerVersion;
        EXPECT_EQ (c.newVersionAvailable, newer);
        // Only newerVersion and upToDate leave the failure description empty.
        EXPECT_EQ (c.getFailureDescription().isEmpty(), newer || row.outcome == Outcome::upToDate);

        if (newer)
        {
            EXPECT_EQ (c.releaseNotes, juce::String (juce::CharPointer_UTF8 (row.notes.c_str())));
            EXPECT_TRUE (c.downloadUrl.startsWith ("http"));
            // Every newer row serves the size 12345, whether as a number or, in size-string, as a
            // string.
            EXPECT_EQ (c.downloadSize, 12345);
        }
        else
        {
            // Download fields are filled only for a newer version. Rows such as empty-url and
            // overflow-size parsed a version yet must leave them empty.
            EXPECT_TRUE (c.downloadUrl.isEmpty());
            EXPECT_TRUE (c.releaseNotes.isEmpty());
        }
    }

    // The redirect was not followed: its target was asked only by its own row.
    EXPECT_EQ (server.getRequestCount ("/newer-2.0.0/Halvern.json"), 1);
    EXPECT_EQ (server.getRequestCount ("/redirect/Halvern.json"), 1);

    // The drip was cut off by the deadline, far from its end.
    EXPECT_FALSE (server.hasFinishedSending ("/slow-drip/Halvern.json"));

    // The failures say why in plain words.
    const auto describe = [&] (const std::string& name)
    {
        // Finds a checker by its row name. An unknown name gives an empty string, which fails the
        // comparison.
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].name == name)
                return checkers[i]->getFailureDescription();
        return juce::String();
    };
    EXPECT_EQ (describe ("not-found"), juce::String ("the update server answered with status 404."));
    EXPECT_EQ (describe ("closed-port"), juce::String ("there is no connection to the update server."));
    EXPECT_EQ (describe ("invalid-json"), juce::String ("the version document could not be read."));
    EXPECT_EQ (describe ("slow-drip"), juce::String ("the update server did not answer in time."));
}

TEST (VersionChecker, EachCheckStandsOnItsOwnAndNeedsItsListenerAgain)
{
    LocalHttpServer server;
    server.setResponse ("/Halvern.json", ok (linuxDocument ("1.0.2")));
    PluginLatestVersionChecker checker (sourcesAt (server.getRoot()));
    RecordingListener listener;

    // The first start is accepted because the checker is idle.
    EXPECT_TRUE (checker.startCheck (&listener));
    EXPECT_FALSE (checker.startCheck (&listener)); // under way: refused
    ASSERT_TRUE (gputest::pumpUntil ([&] { return ! listener.calls.empty(); }, 60000));
    // Extra pumping shows that no second call arrives for the one check.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (listener.calls.size(), 1u);
    EXPECT_TRUE (checker.newVersionAvailable);
    EXPECT_EQ (server.getRequestCount ("/Halvern.json"), 1);

    // The server now publishes the running version: the next check finds
    // nothing newer, and json keeps the last document.
    server.setResponse ("/Halvern.json", ok (linuxDocument ("1.0.1")));
    // Accepted again because the first check has finished. The listener must be passed anew, since
    // a finished check drops it.
    EXPECT_TRUE (checker.startCheck (&listener));
    ASSERT_TRUE (gputest::pumpUntil ([&] { return listener.calls.size() == 2; }, 60000));
    EXPECT_FALSE (checker.newVersionAvailable);
    EXPECT_EQ (checker.getOutcome(), Outcome::upToDate);
    EXPECT_TRUE (checker.json.isObject());

    // A failed check keeps the json of the last 200 answer.
    server.setResponse ("/Halvern.json", status (500));
    // 500 gives badStatus, and statusCode reports it even though json still comes from the earlier
    // 200 answer.
    checker.startCheck (&listener);
    ASSERT_TRUE (gputest::pumpUntil ([&] { return listener.calls.size() == 3; }, 60000));
    EXPECT_EQ (checker.getOutcome(), Outcome::badStatus);
    EXPECT_EQ (checker.statusCode, 500);
    EXPECT_TRUE (checker.json.isObject());
    EXPECT_TRUE (checker.listeners.isEmpty());
}

TEST (VersionChecker, DestroyingDuringASlowDripReturnsAtOnce)
{
    LocalHttpServer server;
    LocalHttpServer::Response drip = ok (linuxDocument ("2.0.0", "https://www.brisvane.example/d", std::string (9000, 'n')));
    drip.dripBytesPerSecond = 300; // 30 s for the whole body
    server.setResponse ("/Halvern.json", drip);

    RecordingListener listener;
    auto checker = std::make_unique<PluginLatestVersionChecker> (sourcesAt (server.getRoot()));
    checker->startCheck (&listener);

    // Waits for more than 100 bytes, so the reset happens in the middle of the body.
    ASSERT_TRUE (gputest::pumpUntil ([&] { return server.getBodyBytesSent ("/Halvern.json") > 100; }, 60000));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    checker.reset();
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
    std::printf ("destroying the checker during a 300 B/s drip took %.1f ms\n", elapsedMs);

    // Gone long before the drip (or the 15 s deadline) could have ended.
    EXPECT_FALSE (server.hasFinishedSending ("/Halvern.json"));
    // At 300 B/s, 4500 bytes is 15 s of sending; staying below it shows the destructor did not
    // wait out the deadline.
    EXPECT_LT (server.getBodyBytesSent ("/Halvern.json"), 4500u);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    // A destroyed checker never calls its listener, even after queued messages have been pumped.
    EXPECT_TRUE (listener.calls.empty());
}
