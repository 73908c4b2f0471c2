/*
 * Implements LocalHttpServer with POSIX sockets. The constructor binds a listening socket to a
 * kernel-chosen loopback port and starts an acceptor thread, which polls every 20 ms and hands
 * each accepted connection to a new thread running serve. serve reads one request head, looks up
 * the path's canned response under the shared mutex, writes the head and the body, optionally one
 * byte at a time, and records requests and bytes sent per path. The destructor sets stopping,
 * which both loops check, then joins the acceptor and every connection thread before closing the
 * listener.
 */
#include "LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace
{
// Port 0 lets the kernel pick a free port. SOCK_CLOEXEC keeps the descriptor from being inherited
// by child processes.
int bindLoopback (int wantedPort)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error ("socket failed");

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons ((uint16_t) wantedPort);

    if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        ::close (fd);
        throw std::runtime_error ("bind failed");
    }
    return fd;
}

int boundPort (int fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof (address);
    ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length);
    // The port the kernel assigned, converted from network byte order.
    return ntohs (address.sin_port);
}

const char* reasonPhrase (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default:  return "Status";
    }
}
} // namespace

LocalHttpServer::LocalHttpServer()
{
    listenFd = bindLoopback (0);
    port = boundPort (listenFd);
    // A backlog of 64 leaves room for the answer-table test, which connects many checkers at once.
    if (::listen (listenFd, 64) != 0)
        throw std::runtime_error ("listen failed");

    acceptor = std::thread ([this] { acceptLoop(); });
}

LocalHttpServer::~LocalHttpServer()
{
    // stopping ends the acceptor's poll loop and makes serve return at its next check, so the
    // joins below finish within about one poll interval or one drip pause, even in the middle of a
    // drip.
    stopping = true;
    acceptor.join();
    for (auto& t : connections)
        t.join();
    ::close (listenFd);
}

std::string LocalHttpServer::getRoot() const
{
    return "http://127.0.0.1:" + std::to_string (port) + "/";
}

void LocalHttpServer::setResponse (const std::string& path, const Response& response)
{
    const std::lock_guard<std::mutex> l (lock);
    responses[path] = response;
}

int LocalHttpServer::getRequestCount (const std::string& path) const
{
    const std::lock_guard<std::mutex> l (lock);
    auto it = records.find (path);
    return it == records.end() ? 0 : it->second.requests;
}

size_t LocalHttpServer::getBodyBytesSent (const std::string& path) const
{
    const std::lock_guard<std::mutex> l (lock);
    auto it = records.find (path);
    return it == records.end() ? 0 : it->second.bodyBytesSent;
}

bool LocalHttpServer::hasFinishedSending (const std::string& path) const
{
    const std::lock_guard<std::mutex> l (lock);
    auto it = records.find (path);
    return it != records.end() && it->second.finished;
}

int LocalHttpServer::findClosedPort()
{
    const int fd = bindLoopback (0);
    const int closedPort = boundPort (fd);
    ::close (fd); // bound but never listening, and now released
    return closedPort;
}

void LocalHttpServer::acceptLoop()
{
    while (! stopping)
    {
        pollfd p { listenFd, POLLIN, 0 };
        // The 20 ms poll timeout bounds how long this loop takes to notice stopping.
        if (::poll (&p, 1, 20) <= 0)
            continue;

        const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;

        // Each connection gets its own thread, which closes its descriptor when serve returns. The
        // threads are joined only by the destructor, so the vector grows with every connection.
        const std::lock_guard<std::mutex> l (lock);
        connections.emplace_back ([this, fd] { serve (fd); ::close (fd); });
    }
}

void LocalHttpServer::serve (int fd)
{
    // Read the request head (the clients send no body).
    std::string request;
    char buffer[4096];

    // Reads until the blank line that ends the head, until 64 KiB have arrived, or until stopping
    // is set. A closed or failed recv drops the connection without an answer.
    while (request.find ("\r\n\r\n") == std::string::npos && request.size() < 65536 && ! stopping)
    {
        pollfd p { fd, POLLIN, 0 };
        if (::poll (&p, 1, 20) <= 0)
            continue;
        const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
        if (n <= 0)
            return;
        request.append (buffer, (size_t) n);
    }

    // The path is the text between the first two spaces of the request line; "GET /a/x.json
    // HTTP/1.1" gives "/a/x.json". A head without two spaces gets no answer.
    const auto firstSpace = request.find (' ');
    const auto secondSpace = request.find (' ', firstSpace + 1);
    if (firstSpace == std::string::npos || secondSpace == std::string::npos)
        return;
    const auto path = request.substr (firstSpace + 1, secondSpace - firstSpace - 1);

    Response response;
    {
        const std::lock_guard<std::mutex> l (lock);
        // Each new request on a path resets its byte count and finished flag, so those describe
        // the latest answer while requests keeps counting.
        auto& record = records[path];
        ++record.requests;
        record.bodyBytesSent = 0;
        record.finished = false;

        // A path never set answers 404 with the body "not found".
        auto it = responses.find (path);
        if (it != responses.end())
            response = it->second;
        else
            response = Response { 404, {}, "not found", 0, false };
    }

    const auto sendAll = [&] (const char* data, size_t size)
    {
        while (size > 0)
        {
            // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising
            // SIGPIPE, which would end the test process. Any failed send ends the connection.
            const auto n = ::send (fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= (size_t) n;
        }
        return true;
    };

    // Content-Length is always the full body length, even when closeAfterHeaders hangs up or a
    // drip is cut off, so the client sees a body that is too short. The extra headers come before
    // the blank line that ends the head.
    const auto head = "HTTP/1.1 " + std::to_string (response.status) + " " + reasonPhrase (response.status) + "\r\n"
                    + "Content-Length: " + std::to_string (response.body.size()) + "\r\n"
                    + "Content-Type: application/json\r\nConnection: close\r\n"
                    + response.headers + "\r\n";

    if (! sendAll (head.data(), head.size()) || response.closeAfterHeaders)
        return;

    const auto& body = response.body;
    // A drip sends one byte per chunk and sleeps 1000000 / rate microseconds after each; at 300
    // B/s that is 3333 µs, so 9000 bytes take about 30 s. Without a drip the body goes out in 16
    // KiB chunks with no pause.
    const size_t chunk = response.dripBytesPerSecond > 0 ? 1 : 16384;
    const auto pause = response.dripBytesPerSecond > 0 ? std::chrono::microseconds (1000000 / response.dripBytesPerSecond)
                                                       : std::chrono::microseconds (0);

    for (size_t offset = 0; offset < body.size(); offset += chunk)
    {
        if (stopping)
            return;

        const auto size = std::min (chunk, body.size() - offset);
        if (! sendAll (body.data() + offset, size))
            return;

        {
            const std::lock_guard<std::mutex> l (lock);
            // Counted after each successful send, so tests can poll the progress while a drip is
            // still running.
            records[path].bodyBytesSent += size;
        }

        if (pause.count() > 0)
            std::this_thread::sleep_for (pause);
    }

    const std::lock_guard<std::mutex> l (lock);
    // Set only once the whole body has gone out. A stop or a failed send returns earlier and
    // leaves it false.
    records[path].finished = true;
}
