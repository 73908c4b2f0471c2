#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace cmn
{

/*  One plain HTTP(S) GET of a small document through libcurl: no redirects
    followed, a connection time-out, a deadline for the whole transfer however
    slowly the bytes come, and a cap on the body (a longer body is refused
    without being read to its end).

    Threads: fetch runs on one thread at a time; stop may be called from any
    thread and makes a running fetch return at once (and the next one return
    before it connects, until rearm).
*/
class HttpDocumentFetch
{
public:
    struct Result
    {
        enum class Kind
        {
            complete,     // the whole answer arrived; see statusCode
            noConnection, // no connection to the server
            timedOut,     // no complete answer before the time-out or deadline
            tooLarge,     // the body is longer than the cap
            broken,       // the answer broke off or could not be read
            stopped       // stop was called
        };

        Kind kind = Kind::noConnection;
        int statusCode = 0;     // 0 when no status line arrived
        juce::MemoryBlock body; // the body of a complete answer
    };

    struct Options
    {
        int connectionTimeoutMs = 10000;
        int deadlineMs = 15000;
        size_t maxBodyBytes = 64 * 1024;
    };

    Result fetch (const juce::String& url, const Options& options);

    void stop();
    void rearm();

private:
    std::mutex lock;               // guards activeMulti and stopRequested
    void* activeMulti = nullptr;   // the CURLM of the running fetch
    bool stopRequested = false;
};

} // namespace cmn
