/*
 * Tests the reachability helpers against LocalHttpServer instances and against ports that refuse
 * connections. isUrlReachable counts any HTTP answer, including 404 and 302, as reachable.
 * findFirstReachableUrl returns the index of the first address that answers, or -1, and asks no
 * later site once one has answered. A redirect to a non-web scheme must not lead to a connection.
 */
#include "LocalHttpServer.h"

#include "ui/update/UrlReachability.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
juce::String closedAddress()
{
    // Each call binds and releases a new loopback port, so that port refuses connections unless
    // something else claims it in between.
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
    // The fourth site was asked exactly once, so the probe does not ask a site again after it has
    // answered.
    EXPECT_EQ (fourth.getRequestCount ("/"), 1);

    const juce::StringArray firstUp { juce::String (first.getRoot()), closedAddress(), closedAddress(), juce::String (fourth.getRoot()) };
    EXPECT_EQ (cmn::findFirstReachableUrl (firstUp, 2000), 0);
    EXPECT_EQ (first.getRequestCount ("/"), 1);
    EXPECT_EQ (fourth.getRequestCount ("/"), 1); // not asked again
}

// A redirect may lead to http or https only: a 302 to ftp on a port this test
// listens on must never reach it. The kernel completes a connection into the
// backlog whether or not anyone accepts, so a non-blocking accept afterwards
// tells whether one was made.
TEST (UrlReachability, RedirectToAnotherSchemeIsNotFollowed)
{
    // Non-blocking, so the accept below returns at once with EAGAIN when no connection is waiting,
    // instead of hanging the test.
    const int listener = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE (listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    ASSERT_EQ (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    ASSERT_EQ (::listen (listener, 4), 0);
    // Port 0 was bound, so getsockname reads back the port the kernel picked.
    ASSERT_EQ (::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length), 0);
    const int ftpPort = ntohs (address.sin_port);

    LocalHttpServer server;
    LocalHttpServer::Response toFtp;
    toFtp.status = 302;
    toFtp.headers = "Location: ftp://127.0.0.1:" + std::to_string (ftpPort) + "/x\r\n";
    server.setResponse ("/to-ftp", toFtp);

    // The result is not checked; only whether the redirect led to the listener matters here.
    cmn::isUrlReachable (juce::URL (juce::String (server.getRoot()) + "to-ftp"), 2000);
    EXPECT_EQ (server.getRequestCount ("/to-ftp"), 1);

    const int accepted = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
    const int acceptError = errno;
    EXPECT_EQ (accepted, -1) << "the probe connected to the ftp listener";
    // An empty backlog makes accept fail with EAGAIN or EWOULDBLOCK, and either value is accepted.
    EXPECT_TRUE (acceptError == EAGAIN || acceptError == EWOULDBLOCK);

    if (accepted >= 0)
        ::close (accepted);
    ::close (listener);
}
