#include "LocalHttpServer.h"

#include "ui/update/UrlReachability.h"

#include <gtest/gtest.h>

namespace
{
juce::String closedAddress()
{
    return "http://127.0.0.1:" + juce::String (LocalHttpServer::findClosedPort()) + "/";
}
} // namespace

// Any answer counts, whatever its status; only a refused connection does not.
TEST (UrlReachability, AnswerTable)
{
    LocalHttpServer server;
    LocalHttpServer::Response ok;
    ok.body = "hello";
    LocalHttpServer::Response missing;
    missing.status = 404;
    LocalHttpServer::Response moved;
    moved.status = 302;
    moved.headers = "Location: /ok\r\n";
    server.setResponse ("/ok", ok);
    server.setResponse ("/missing", missing);
    server.setResponse ("/moved", moved);

    const juce::String root (server.getRoot());
    EXPECT_TRUE (cmn::isUrlReachable (juce::URL (root + "ok"), 2000));
    EXPECT_TRUE (cmn::isUrlReachable (juce::URL (root + "missing"), 2000));
    EXPECT_TRUE (cmn::isUrlReachable (juce::URL (root + "moved"), 2000));
    EXPECT_FALSE (cmn::isUrlReachable (juce::URL (closedAddress()), 2000));
}

TEST (UrlReachability, ProbeStopsAtTheFirstSiteThatAnswers)
{
    LocalHttpServer first, fourth;
    LocalHttpServer::Response ok;
    ok.body = "hello";
    first.setResponse ("/", ok);
    fourth.setResponse ("/", ok);

    const juce::StringArray allClosed { closedAddress(), closedAddress(), closedAddress(), closedAddress() };
    EXPECT_EQ (cmn::findFirstReachableUrl (allClosed, 2000), -1);

    const juce::StringArray onlyFourth { closedAddress(), closedAddress(), closedAddress(), juce::String (fourth.getRoot()) };
    EXPECT_EQ (cmn::findFirstReachableUrl (onlyFourth, 2000), 3);
    EXPECT_EQ (fourth.getRequestCount ("/"), 1);

    const juce::StringArray firstUp { juce::String (first.getRoot()), closedAddress(), closedAddress(), juce::String (fourth.getRoot()) };
    EXPECT_EQ (cmn::findFirstReachableUrl (firstUp, 2000), 0);
    EXPECT_EQ (first.getRequestCount ("/"), 1);
    EXPECT_EQ (fourth.getRequestCount ("/"), 1); // not asked again
}
