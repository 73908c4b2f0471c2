#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <string>

namespace cmn
{

/*  The local channel between copies of the program started by one user: a Unix
    stream socket in the user's own folder. The running copy listens; a later
    start connects, sends one line "<app name>/<command line>\n" and waits for
    "ok\n". Only peers of this process's user (SO_PEERCRED) are heard; any other
    peer, and anything that is not such a line within maxMessageBytes and
    connectionTimeoutMs, is dropped without an answer.

    Listening side: message thread only. It reads through JUCE's event loop,
    never blocks, and calls the handler on the message thread.
    notifyRunningCopy and openListeningSocket: any thread, plain POSIX (also
    usable in a forked child); notifyRunningCopy blocks for at most timeoutMs.
*/
class InstanceChannel : private juce::Timer
{
public:
    using Handler = std::function<void (const juce::String& commandLine)>;

    static constexpr size_t maxMessageBytes = 4096;
    static constexpr int maxPendingConnections = 8;
    static constexpr int connectionTimeoutMs = 2000;

    // Replaces whatever is at socketPath (a socket left by a killed copy): call
    // it only while holding the instance lock.
    InstanceChannel (const std::string& socketPath, const juce::String& appName, Handler handler);
    ~InstanceChannel() override;

    bool isListening() const noexcept { return listenFd >= 0; }
    const std::string& getError() const noexcept { return error; }

    // Tells the copy listening at socketPath that the program was started
    // again. True when it answered that it took the message.
    static bool notifyRunningCopy (const std::string& socketPath, const std::string& appName,
                                   const std::string& commandLine, int timeoutMs);

    // A non-blocking listening socket bound at socketPath (an old file there is
    // removed first), or -1 with error set.
    static int openListeningSocket (const std::string& socketPath, std::string& error);

private:
    struct Connection
    {
        std::string received;
        juce::uint32 openedAt = 0;
    };

    void acceptPending();
    void readFrom (int fd);
    void drop (int fd);
    void timerCallback() override;

    const std::string path;
    const std::string prefix;   // "<app name>/"
    Handler handler;
    int listenFd = -1;
    std::map<int, Connection> connections;
    std::string error;

    JUCE_DECLARE_NON_COPYABLE (InstanceChannel)
};

} // namespace cmn
