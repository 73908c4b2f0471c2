/*
 * Implements both ends of the start channel with plain POSIX sockets. The listening side opens a
 * non-blocking socket and lets JUCE's event loop call acceptPending when peers wait and readFrom
 * when one has data. It keeps each peer's bytes in connections until a whole line has come, then
 * answers, drops the peer and calls the handler, while the timer sweeps peers that linger. The
 * connecting side, notifyRunningCopy, builds the line, connects, checks the peer's user and loops
 * on send and recv, waiting with poll until one shared deadline passes. Every registered peer
 * leaves through drop, which stops the timer once none is left.
 */
#include "standalone/InstanceChannel.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace cmn
{

namespace
{
    // Fills a Unix socket address from path; false for an empty path or one that leaves no room
    // for the terminating zero, so a path of exactly sizeof (sun_path) bytes is refused.
    bool makeAddress (const std::string& path, sockaddr_un& addr)
    {
        // Zeroes the whole struct so every byte past the copied path is zero.
        addr = {};
        addr.sun_family = AF_UNIX;

        if (path.empty() || path.size() >= sizeof (addr.sun_path))
            return false;

        // The + 1 copies the terminating zero as well.
        std::memcpy (addr.sun_path, path.c_str(), path.size() + 1);
        return true;
    }

    // True only when the kernel reports the peer's credentials (SO_PEERCRED, Linux) in full and
    // their uid equals this process's effective uid; a getsockopt failure counts as another user.
    bool peerIsThisUser (int fd)
    {
        ucred cred {};
        socklen_t len = sizeof (cred);
        return ::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0
            && len == sizeof (cred)
            && cred.uid == ::geteuid();
    }

    // Milliseconds left until deadline, at least 0.
    int remainingMs (std::chrono::steady_clock::time_point deadline)
    {
        // Recomputed on each call, so repeated waits share one deadline instead of each getting
        // the whole timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        return left > 0 ? (int) left : 0;
    }

    // Waits until fd is ready for events or the deadline passes; a signal that interrupts poll
    // retries with the time that is left. Any returned event counts, so an error or hangup also
    // gives true and the caller's next send or recv reports it.
    bool waitFor (int fd, short events, std::chrono::steady_clock::time_point deadline)
    {
        for (;;)
        {
            pollfd p { fd, events, 0 };
            const auto r = ::poll (&p, 1, remainingMs (deadline));

            if (r > 0)
                return true;

            // r == 0 means the deadline passed; any error other than EINTR gives up.
            if (r == 0 || errno != EINTR)
                return false;
        }
    }
}

//==============================================================================
int InstanceChannel::openListeningSocket (const std::string& socketPath, std::string& error)
{
    sockaddr_un addr;

    if (! makeAddress (socketPath, addr))
    {
        error = "socket path too long: " + socketPath;
        return -1;
    }

    // Non-blocking because acceptPending calls accept4 until it reports EAGAIN; close-on-exec so
    // programs this process starts do not inherit it.
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (fd < 0)
    {
        error = std::string ("cannot create a socket: ") + std::strerror (errno);
        return -1;
    }

    // The caller holds the instance lock, so whatever is here was left by a
    // copy that is gone.
    ::unlink (socketPath.c_str());

    // The three steps run in order and stop at the first failure, whose errno goes into the
    // message; chmod leaves the socket file readable and writable by its owner only.
    if (::bind (fd, reinterpret_cast<const sockaddr*> (&addr), sizeof (addr)) != 0
        || ::chmod (socketPath.c_str(), 0600) != 0
        || ::listen (fd, maxPendingConnections) != 0)
    {
        error = "cannot listen on " + socketPath + ": " + std::strerror (errno);
        ::close (fd);
        return -1;
    }

    return fd;
}

bool InstanceChannel::notifyRunningCopy (const std::string& socketPath, const std::string& appName,
                                         const std::string& commandLine, int timeoutMs)
{
    // One deadline for the send and receive loops together: with timeoutMs 2000 the whole exchange
    // waits about two seconds at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    sockaddr_un addr;

    if (! makeAddress (socketPath, addr))
        return false;

    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (fd < 0)
        return false;

    // Every line starts with the app name and a slash, the prefix readFrom requires.
    std::string message = appName + "/";

    // The line is one line; a command line too long for it is left out (the
    // running copy does not use it).
    if (message.size() + commandLine.size() + 1 <= maxMessageBytes)
        for (auto c : commandLine)
            message += (c == '\n' || c == '\r' || c == '\0') ? ' ' : c;

    // Line breaks and zero bytes become spaces because the receiver rejects any zero byte and ends
    // the line at the first newline. With a 7-character name the prefix is 8 bytes, so a command
    // line of up to 4087 bytes is kept and the whole line with this newline is at most 4096 bytes;
    // a longer one leaves only prefix and newline.
    message += '\n';

    // A full backlog (a copy that no longer reads) fails at once: EAGAIN.
    bool ok = ::connect (fd, reinterpret_cast<const sockaddr*> (&addr), sizeof (addr)) == 0
           && peerIsThisUser (fd);

    // Loops until the whole line is written: a partial send advances sent, EAGAIN or EINTR waits
    // for room until the deadline, and 0 or any other error stops. MSG_NOSIGNAL turns a closed
    // peer into an error instead of SIGPIPE.
    for (size_t sent = 0; ok && sent < message.size();)
    {
        const auto n = ::send (fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);

        if (n > 0)
            sent += (size_t) n;
        else if (n < 0 && (errno == EAGAIN || errno == EINTR))
            ok = waitFor (fd, POLLOUT, deadline);
        else
            ok = false;
    }

    std::string reply;

    // Reads until three bytes, the length of the expected answer, have come; the peer closing
    // first (recv returns 0) ends with ok false.
    while (ok && reply.size() < 3)
    {
        char buffer[4];
        // The first read asks for up to 4 bytes, one more than the answer, so a longer reply fails
        // the comparison below; later reads ask for 4 minus what has already come.
        const auto n = ::recv (fd, buffer, sizeof (buffer) - reply.size(), 0);

        if (n > 0)
            reply.append (buffer, (size_t) n);
        else if (n < 0 && (errno == EAGAIN || errno == EINTR))
            ok = waitFor (fd, POLLIN, deadline);
        else
            ok = false;
    }

    ::close (fd);
    // Only the exact three-byte answer counts; other bytes, a timeout or a closed peer give false,
    // and the socket is closed in every case.
    return ok && reply == "ok\n";
}

//==============================================================================
InstanceChannel::InstanceChannel (const std::string& socketPath, const juce::String& appName, Handler h)
    : path (socketPath), prefix ((appName + "/").toStdString()), handler (std::move (h))
{
    // On failure listenFd stays -1 and error holds the reason, which isListening and getError
    // report, and no callback is registered.
    listenFd = openListeningSocket (path, error);

    // The event loop calls acceptPending whenever the listening socket is readable, that is, when
    // peers wait in the backlog.
    if (listenFd >= 0)
        juce::LinuxEventLoop::registerFdCallback (listenFd, [this] (int) { acceptPending(); });
}

InstanceChannel::~InstanceChannel()
{
    // The timer stops first, so no sweep runs while the connections are torn down.
    stopTimer();

    // drop erases the entry, so taking begin() each time empties the map.
    while (! connections.empty())
        drop (connections.begin()->first);

    if (listenFd >= 0)
    {
        // Unregistered before close so the event loop never watches a closed or reused descriptor;
        // the socket file is removed only when this object bound it.
        juce::LinuxEventLoop::unregisterFdCallback (listenFd);
        ::close (listenFd);
        ::unlink (path.c_str());
    }
}

void InstanceChannel::acceptPending()
{
    // Accepts every waiting peer until accept4 fails with anything but EINTR or ECONNABORTED,
    // normally EAGAIN once the backlog is empty.
    for (;;)
    {
        const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);

        if (fd < 0)
        {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;

            return;   // EAGAIN: nothing more waiting
        }

        // Another user's process is turned away before a byte is read.
        if (! peerIsThisUser (fd) || (int) connections.size() >= maxPendingConnections)
        {
            ::close (fd);
            // Continues so the rest of the backlog is still drained; with maxPendingConnections 8,
            // a ninth peer arriving while eight are open is closed unread.
            continue;
        }

        // Creates the entry with its start time, which the timer compares against to expire it.
        connections[fd].openedAt = juce::Time::getMillisecondCounter();
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int readyFd) { readFrom (readyFd); });

        // The sweep runs every connectionTimeoutMs / 4, 500 ms for 2000, so a silent peer is
        // dropped between about 2000 and 2500 ms after it connected.
        if (! isTimerRunning())
            startTimer (connectionTimeoutMs / 4);
    }
}

void InstanceChannel::readFrom (int fd)
{
    // A callback for a descriptor already dropped finds no entry and does nothing.
    const auto it = connections.find (fd);

    if (it == connections.end())
        return;

    auto& received = it->second.received;

    // Reads everything available, stopping early once a newline has come or the bytes pass
    // maxMessageBytes; EAGAIN returns and keeps the bytes in received for the next callback.
    for (;;)
    {
        char buffer[1024];
        const auto n = ::recv (fd, buffer, sizeof (buffer), 0);

        if (n > 0)
        {
            received.append (buffer, (size_t) n);

            if (received.find ('\n') != std::string::npos || received.size() > maxMessageBytes)
                break;

            continue;
        }

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0 && errno == EAGAIN)
            return;   // more may come

        break;        // closed or failed
    }

    const auto end = received.find ('\n');

    // Only one shape passes: the first newline is the last byte, no more than maxMessageBytes come
    // before it, and the line starts with prefix, holds no zero byte and is valid UTF-8. Bytes
    // after the newline, a peer that closed before sending one, or another app's name all end in
    // drop with no answer.
    if (end == std::string::npos || end + 1 != received.size() || end > maxMessageBytes
        || received.compare (0, prefix.size(), prefix) != 0
        || received.find ('\0') != std::string::npos
        || ! juce::CharPointer_UTF8::isValidString (received.data(), (int) end))
    {
        drop (fd);
        return;
    }

    // The command line is what follows the prefix up to the newline: for App/--x followed by a
    // newline it is --x.
    const auto commandLine = juce::String::fromUTF8 (received.data() + prefix.size(), (int) (end - prefix.size()));

    static constexpr char ack[] = "ok\n";
    // Non-blocking and without SIGPIPE; the result is not checked because the peer is dropped next
    // in every case.
    [[maybe_unused]] const auto sent = ::send (fd, ack, sizeof (ack) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    // Dropped before the handler runs, so this connection is gone whatever the handler does.
    drop (fd);

    if (handler != nullptr)
        handler (commandLine);
}

// Unregisters, closes and forgets fd, in that order; the timer stops once no connection is left,
// so an idle channel runs no sweep.
void InstanceChannel::drop (int fd)
{
    juce::LinuxEventLoop::unregisterFdCallback (fd);
    ::close (fd);
    connections.erase (fd);

    if (connections.empty())
        stopTimer();
}

void InstanceChannel::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();
    // Expired descriptors are gathered first because drop erases from the map being walked.
    std::vector<int> expired;

    // Unsigned subtraction stays correct when the millisecond counter wraps around.
    for (const auto& [fd, c] : connections)
        if (now - c.openedAt > (juce::uint32) connectionTimeoutMs)
            expired.push_back (fd);

    for (auto fd : expired)
        drop (fd);
}

} // namespace cmn
