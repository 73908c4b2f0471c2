#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small HTTP/1.1 server on 127.0.0.1 (a free port) for the update tests. It
// answers each path from a table set by the test, one thread per connection,
// and records what it was asked and what it sent. Never reachable from
// outside the machine.
class LocalHttpServer
{
public:
    struct Response
    {
        int status = 200;
        std::string headers;         // extra header lines, each ending in "\r\n"
        std::string body;
        int dripBytesPerSecond = 0;  // 0 sends the body at once
        bool closeAfterHeaders = false; // sends the headers (with the full length) and hangs up
    };

    LocalHttpServer();
    ~LocalHttpServer();

    int getPort() const noexcept { return port; }
    std::string getRoot() const;     // "http://127.0.0.1:<port>/"

    void setResponse (const std::string& path, const Response& response);

    int getRequestCount (const std::string& path) const;
    // Body bytes sent so far on the paths' connections, and whether the whole
    // body of the latest answer on the path went out.
    size_t getBodyBytesSent (const std::string& path) const;
    bool hasFinishedSending (const std::string& path) const;

    // A 127.0.0.1 port that refuses connections: bound once, then released.
    static int findClosedPort();

private:
    void acceptLoop();
    void serve (int fd);

    struct PathRecord
    {
        int requests = 0;
        size_t bodyBytesSent = 0;
        bool finished = false;
    };

    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    mutable std::mutex lock;
    std::map<std::string, Response> responses;
    std::map<std::string, PathRecord> records;
    std::vector<std::thread> connections;
    std::thread acceptor;
};
