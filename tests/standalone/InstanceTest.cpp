// The per-user instance lock and the channel between copies, in-process and
// with forked children standing in for other copies and other users.

#include "standalone/InstanceChannel.h"
#include "standalone/InstanceLock.h"
#include "standalone/SingleInstance.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using cmn::InstanceChannel;
using cmn::InstanceLock;
using cmn::SingleInstance;

namespace
{
// Upper bound in milliseconds for every wait in these tests: the pump loops, each
// notifyRunningCopy call and the receive timeout in readUntilClosed, where 10000 becomes 10
// seconds.
constexpr int boundMs = 10000;
// User and group id that forked children switch to with setgid and setuid so they act as another
// user; the tests that use it skip unless run as root.
constexpr uid_t nobody = 65534;

// A private temporary folder, removed at the end.
struct TempFolder
{
    // Each TempFolder makes its own fresh directory under /tmp when constructed, so tests never
    // share sockets or lock files.
    TempFolder()
    {
        // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/halvern-instance-XXXXXX";
        path = mkdtemp (pattern);
    }

    // Deletes the folder together with everything the test left in it: sockets, links, lock files
    // and subfolders.
    ~TempFolder() { juce::File (path).deleteRecursively(); }

    // Joins a name onto the folder path, so dir / "Halvern.lock" gives the full path of that file.
    std::string operator/ (const std::string& name) const { return path + "/" + name; }

    std::string path;
};

// Sets (or, with nullptr, removes) an environment variable for one test.
struct ScopedEnv
{
    // The old value is saved before the change, so the destructor can put back the earlier state
    // exactly, whether the variable was set or unset.
    ScopedEnv (const char* n, const char* value) : name (n)
    {
        // hadValue separates a variable that was set to an empty string from one that was not set
        // at all.
        if (const char* old = std::getenv (n))
            previous = old, hadValue = true;

        if (value != nullptr)
            setenv (n, value, 1);
        else
            unsetenv (n);
    }

    // Restores on destruction, so several ScopedEnv objects for the same name unwind in reverse
    // order and the innermost change is undone first.
    ~ScopedEnv()
    {
        if (hadValue)
            setenv (name, previous.c_str(), 1);
        else
            unsetenv (name);
    }

    const char* name;
    std::string previous;
    bool hadValue = false;
};

// Runs the message loop until the condition holds or the bound passes.
bool pumpUntil (const std::function<bool()>& condition)
{
    // waitUntil calls this lambda repeatedly; each call first runs the JUCE message loop for up to
    // 5 ms, so the channel's callbacks can run on this thread while the test waits.
    return waitUntil ([&]
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return condition();
    }, boundMs);
}

// Records what reaches a channel's handler.
struct Received
{
    // The handler captures this, so the Received object must outlive the channel or SingleInstance
    // it is given to.
    InstanceChannel::Handler handler()
    {
        return [this] (const juce::String& commandLine)
        {
            // The check runs inside the handler, so every delivery is tested for arriving on the
            // message thread.
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            lines.add (commandLine);
        };
    }

    juce::StringArray lines;
};

// notifyRunningCopy blocks until the listener answers, and the listener runs
// on this (the message) thread: send from a helper thread and pump meanwhile.
bool notifyWhilePumping (const std::string& socketPath, const std::string& commandLine)
{
    // done tells the pump loop when to stop and answered carries the sender's result back; both
    // are written on the helper thread and read here, hence atomic.
    std::atomic<bool> done { false }, answered { false };
    std::thread sender ([&]
    {
        // The program name "Halvern" matches the one the listening channels in these tests are
        // created with.
        answered = InstanceChannel::notifyRunningCopy (socketPath, "Halvern", commandLine, boundMs);
        done = true;
    });
    // Pumping lets the listener, which runs on this thread, accept and answer while the sender is
    // blocked waiting for its reply.
    EXPECT_TRUE (pumpUntil ([&] { return done.load(); }));
    sender.join();
    return answered;
}

// Opens a plain Unix stream socket to the path with none of the channel's own checks, to play a
// foreign or misbehaving peer; returns the descriptor, or -1 after closing a socket that could not
// connect.
int connectRaw (const std::string& path)
{
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::snprintf (addr.sun_path, sizeof (addr.sun_path), "%s", path.c_str());
    const int fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (fd >= 0 && connect (fd, reinterpret_cast<const sockaddr*> (&addr), sizeof (addr)) == 0)
        return fd;

    if (fd >= 0)
        close (fd);

    return -1;
}

// Everything the peer sends until it closes (or the bound passes).
std::string readUntilClosed (int fd)
{
    // The receive timeout makes a peer that never closes end the loop after boundMs of silence, 10
    // seconds, instead of hanging the test.
    timeval timeout { boundMs / 1000, 0 };
    setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));
    std::string all;
    char buffer[64];

    // The loop stops on end of stream (0) or on an error or timeout (negative) and returns
    // whatever arrived before that.
    for (ssize_t n; (n = recv (fd, buffer, sizeof (buffer), 0)) > 0;)
        all.append (buffer, (size_t) n);

    return all;
}

// Reaps a forked child while pumping the message loop, so this process's channel can serve it;
// returns its exit code, -1 if it had to be killed after the bound, or -1000 minus the signal
// number, e.g. -1009 for SIGKILL.
int waitForChild (pid_t child)
{
    int status = 0;
    // WNOHANG keeps waitpid from blocking, so the message loop keeps running between checks.
    const bool exited = pumpUntil ([&] { return waitpid (child, &status, WNOHANG) == child; });

    if (! exited)
    {
        // A child still running after the bound is killed and reaped, so it cannot outlive the
        // test.
        kill (child, SIGKILL);
        waitpid (child, &status, 0);
        return -1;
    }

    return WIFEXITED (status) ? WEXITSTATUS (status) : -1000 - WTERMSIG (status);
}
} // namespace

//==============================================================================
TEST (InstanceLock, ASecondLockOfTheSameUserIsRefusedUntilTheFirstGoes)
{
    TempFolder dir;
    const auto file = dir / "Halvern.lock";

    // Held through a unique_ptr so the lock can be released in the middle of the test with reset.
    auto first = std::make_unique<InstanceLock> (file);
    ASSERT_EQ (first->getState(), InstanceLock::State::held) << first->getError();

    {
        // Even in the same process, a second lock on the same file reports heldElsewhere rather
        // than held.
        InstanceLock second (file);
        EXPECT_EQ (second.getState(), InstanceLock::State::heldElsewhere);
    }

    // Destroying the first lock releases it, after which a new lock on the same path is held
    // again.
    first.reset();
    InstanceLock third (file);
    EXPECT_EQ (third.getState(), InstanceLock::State::held);
}

TEST (InstanceLock, AnUnopenableLockFileIsUnavailableNotHeld)
{
    TempFolder dir;
    // A symbolic link is never followed, and a folder cannot be opened for writing.
    ASSERT_EQ (symlink ((dir / "elsewhere").c_str(), (dir / "link.lock").c_str()), 0);
    // A folder where the lock file should be is the second case; "missing/x.lock", whose parent
    // folder does not exist, is the third.
    ASSERT_EQ (mkdir ((dir / "folder.lock").c_str(), 0700), 0);

    for (const auto* name : { "link.lock", "folder.lock", "missing/x.lock" })
    {
        InstanceLock lock (dir / name);
        EXPECT_EQ (lock.getState(), InstanceLock::State::unavailable) << name;
        // Every unavailable case must also carry an error message.
        EXPECT_FALSE (lock.getError().empty()) << name;
    }

    // The link's target must not exist afterwards, which shows the lock did not create the file
    // through the link.
    EXPECT_FALSE (juce::File (dir / "elsewhere").exists()) << "the link was followed";
}

TEST (InstanceLock, TheUserFolderIsTheRuntimeFolderOrAPrivateOneInTheTemporaryFolder)
{
    // One folder plays XDG_RUNTIME_DIR, the other TMPDIR, in which the fallback folder is made.
    TempFolder runtime, temp;
    // The fallback is the name, a dash and the effective user id inside TMPDIR, e.g.
    // HalvernTest-1000 for uid 1000.
    const std::string fallback = temp / ("HalvernTest-" + std::to_string (geteuid()));
    ScopedEnv tmpdir ("TMPDIR", temp.path.c_str());
    std::string error;

    {
        // With the trailing slash, the returned folder must still be the runtime path without it.
        ScopedEnv xdg ("XDG_RUNTIME_DIR", (runtime.path + "/").c_str());
        EXPECT_EQ (InstanceLock::findUserFolder ("HalvernTest", error), runtime.path);
    }

    // Each case makes the runtime folder unusable in one way: unset, relative, or readable by
    // others; all must lead to the same fallback folder.
    struct Case { const char* runtimeDir; int runtimeMode; };
    const Case fallbacks[] = {
        { nullptr, 0700 },              // unset
        { "relative/path", 0700 },      // not absolute
        { runtime.path.c_str(), 0755 }, // open to others
    };

    for (const auto& c : fallbacks)
    {
        // The mode is set on each pass; only the third case widens it to 0755.
        chmod (runtime.path.c_str(), (mode_t) c.runtimeMode);
        ScopedEnv xdg ("XDG_RUNTIME_DIR", c.runtimeDir);
        EXPECT_EQ (InstanceLock::findUserFolder ("HalvernTest", error), fallback) << error;
        // The fallback folder made by findUserFolder must itself pass isPrivateFolder.
        EXPECT_TRUE (InstanceLock::isPrivateFolder (fallback));
    }

    // A fallback that is not a private folder of ours is not used.
    ScopedEnv xdg ("XDG_RUNTIME_DIR", nullptr);
    // Opening the existing fallback to everyone makes it fail the private-folder check on the next
    // call.
    ASSERT_EQ (chmod (fallback.c_str(), 0777), 0);
    // An unusable folder yields an empty path and an explanation in error.
    EXPECT_EQ (InstanceLock::findUserFolder ("HalvernTest", error), "");
    EXPECT_NE (error.find ("not a private folder"), std::string::npos) << error;

    // The fallback is replaced by a link to the runtime folder, made private again with 0700, so
    // the link points at a private folder and must still be refused.
    ASSERT_EQ (rmdir (fallback.c_str()), 0);
    ASSERT_EQ (symlink (runtime.path.c_str(), fallback.c_str()), 0);
    chmod (runtime.path.c_str(), 0700);
    EXPECT_EQ (InstanceLock::findUserFolder ("HalvernTest", error), "") << "a link to a private folder is not one";
}

//==============================================================================
TEST (InstanceChannel, ALaterStartReachesTheHandlerOnTheMessageThread)
{
    TempFolder dir;
    Received received;
    // Constructing the channel creates the listening socket at this path and registers the handler
    // for incoming command lines.
    InstanceChannel channel (dir / "Halvern.socket", "Halvern", received.handler());
    ASSERT_TRUE (channel.isListening()) << channel.getError();

    struct stat st {};
    ASSERT_EQ (stat ((dir / "Halvern.socket").c_str(), &st), 0);
    EXPECT_TRUE (S_ISSOCK (st.st_mode));
    // Only the owner may read and write the socket file.
    EXPECT_EQ (st.st_mode & 0777, 0600u);

    // The newline inside the command line arrives as a space, so the two sends give "--one two
    // three" and an empty line, joined with "|" below.
    EXPECT_TRUE (notifyWhilePumping (dir / "Halvern.socket", "--one two\nthree"));
    // An empty command line is still delivered and answered.
    EXPECT_TRUE (notifyWhilePumping (dir / "Halvern.socket", ""));
    EXPECT_EQ (received.lines.joinIntoString ("|"), "--one two three|");
}

TEST (InstanceChannel, NobodyListeningIsNoAnswer)
{
    TempFolder dir;
    // With no socket file at all, notifyRunningCopy reports no answer.
    EXPECT_FALSE (InstanceChannel::notifyRunningCopy (dir / "Halvern.socket", "Halvern", "", boundMs));

    // A listener that is gone: its socket file is left, nobody accepts.
    std::string error;
    // Opens and at once closes a bare listening socket, leaving a file on which nobody accepts; a
    // notify through it must also report no answer.
    const int fd = InstanceChannel::openListeningSocket (dir / "Halvern.socket", error);
    ASSERT_GE (fd, 0) << error;
    close (fd);
    EXPECT_TRUE (juce::File (dir / "Halvern.socket").exists());
    EXPECT_FALSE (InstanceChannel::notifyRunningCopy (dir / "Halvern.socket", "Halvern", "", boundMs));
}

TEST (InstanceChannel, GarbageIsDroppedWithoutAnAnswerAndTheChannelKeepsWorking)
{
    TempFolder dir;
    const auto path = dir / "Halvern.socket";
    Received received;
    InstanceChannel channel (path, "Halvern", received.handler());
    ASSERT_TRUE (channel.isListening()) << channel.getError();

    // "Halvern/" plus maxMessageBytes letters plus a newline is maxMessageBytes + 9 bytes, beyond
    // the limit.
    const std::string tooLong = "Halvern/" + std::string (InstanceChannel::maxMessageBytes, 'a') + "\n";
    // Each case is sent as raw bytes; for every one the channel must close the connection without
    // a reply and never call the handler.
    const std::string cases[] = {
        "garbage\n",
        "Halvern\n",                          // no separator
        "Other/x\n",                          // another program
        "Halvern/x",                          // no line end before closing
        std::string ("Halvern/a\0b\n", 12),   // a NUL inside
        "Halvern/\xff\xfe\n",                 // not UTF-8
        "Halvern/x\nmore",                    // more than one line
        "Halvern/x\nHalvern/y\n",
        tooLong,
        "",                                   // closes at once
    };

    for (const auto& bytes : cases)
    {
        // reply starts as "unset", so a peer that could not connect fails the empty-reply check
        // below.
        std::atomic<bool> done { false };
        std::string reply = "unset";
        std::thread peer ([&]
        {
            const int fd = connectRaw (path);
            if (fd >= 0)
            {
                // MSG_NOSIGNAL keeps a send to an already closed connection from raising SIGPIPE
                // in the test process.
                send (fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                // Closing only the write side lets the channel see end of stream, which the
                // no-line-end and empty cases rely on, while the peer can still read any reply.
                shutdown (fd, SHUT_WR);
                reply = readUntilClosed (fd);
                close (fd);
            }
            done = true;
        });
        EXPECT_TRUE (pumpUntil ([&] { return done.load(); }));
        peer.join();
        // An empty reply means the channel closed the connection without answering.
        EXPECT_EQ (reply, "") << juce::String (bytes).quoted();
    }

    EXPECT_TRUE (received.lines.isEmpty()) << received.lines.joinIntoString ("|");

    // A peer that connects and says nothing is closed after a while, not kept for ever.
    std::atomic<bool> closedByChannel { false };
    // This peer connects and sends nothing, then reads until the channel closes the connection.
    std::thread silent ([&]
    {
        const int fd = connectRaw (path);
        closedByChannel = fd >= 0 && readUntilClosed (fd).empty();
        if (fd >= 0)
            close (fd);
    });
    EXPECT_TRUE (pumpUntil ([&] { return closedByChannel.load(); }));
    silent.join();

    // After all the bad peers, a proper notify must still reach the handler, showing the listener
    // kept working.
    EXPECT_TRUE (notifyWhilePumping (path, "after"));
    EXPECT_EQ (received.lines.joinIntoString ("|"), "after");
}

TEST (InstanceChannel, APeerOfAnotherUserIsRefusedEvenWhenTheFileLetsItIn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to play another user";

    TempFolder dir;
    const auto path = dir / "Halvern.socket";
    Received received;
    InstanceChannel channel (path, "Halvern", received.handler());
    ASSERT_TRUE (channel.isListening()) << channel.getError();

    // Open the way, so only the credential check can turn the peer away.
    ASSERT_EQ (chmod (dir.path.c_str(), 0755), 0);
    ASSERT_EQ (chmod (path.c_str(), 0777), 0);

    const std::string message = "Halvern/from nobody\n";
    // The forked child becomes the other user and connects as a running copy would.
    const pid_t child = fork();

    if (child == 0)
    {
        // setgid comes before setuid, since once the user id is dropped the process can no longer
        // change its group.
        if (setgid (nobody) != 0 || setuid (nobody) != 0 || geteuid() != nobody)
            _exit (3);

        const int fd = connectRaw (path);
        if (fd < 0)
            _exit (2);

        send (fd, message.data(), message.size(), MSG_NOSIGNAL);
        // Exit codes 0 to 3 tell the parent what happened, as the message at the assertion spells
        // out.
        _exit (readUntilClosed (fd) == "ok\n" ? 0 : 1);
    }

    ASSERT_GT (child, 0);
    // Exit code 1 means the child connected and sent but did not receive "ok\n".
    EXPECT_EQ (waitForChild (child), 1) << "0: heard, 2: could not connect, 3: could not become nobody";
    EXPECT_TRUE (received.lines.isEmpty());

    // The same bytes from this user are heard.
    EXPECT_TRUE (notifyWhilePumping (path, "from root"));
    // The same kind of message from this user goes through notifyRunningCopy and reaches the
    // handler.
    EXPECT_EQ (received.lines.joinIntoString ("|"), "from root");
}

TEST (InstanceChannel, AListenerOfAnotherUserIsNotTold)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to play another user";

    TempFolder dir;
    // The folder is open to all so the child, as the other user, can create its socket in it.
    ASSERT_EQ (chmod (dir.path.c_str(), 0777), 0);
    const auto path = dir / "Halvern.socket";

    // Another user's socket where ours would be: it answers everyone.
    int ready[2];
    // The pipe tells the parent whether the child's listener is up before it is tested.
    ASSERT_EQ (pipe (ready), 0);
    const pid_t child = fork();

    if (child == 0)
    {
        std::string error;
        // The listener is opened only if the user switch succeeded; otherwise fd stays -1 and '0'
        // is reported.
        const int fd = (setgid (nobody) == 0 && setuid (nobody) == 0)
                     ? InstanceChannel::openListeningSocket (path, error) : -1;
        const char up = fd >= 0 && chmod (path.c_str(), 0777) == 0 ? '1' : '0';
        [[maybe_unused]] const auto n = write (ready[1], &up, 1);

        // Answers "ok\n" to any peer without checking anything, until it is killed.
        for (;;)
        {
            pollfd p { fd, POLLIN, 0 };
            poll (&p, 1, -1);
            const int peer = accept (fd, nullptr, nullptr);
            if (peer >= 0)
            {
                char buffer[256];
                [[maybe_unused]] const auto r = recv (peer, buffer, sizeof (buffer), 0);
                send (peer, "ok\n", 3, MSG_NOSIGNAL);
                close (peer);
            }
        }
    }

    ASSERT_GT (child, 0);
    // The parent closes its write end, so read returns 0 instead of blocking if the child exits
    // without writing.
    close (ready[1]);
    char up = 0;
    EXPECT_EQ (read (ready[0], &up, 1), 1);
    close (ready[0]);

    if (up == '1')
    {
        // The planted listener would answer a raw peer, but is not believed.
        const int fd = connectRaw (path);
        EXPECT_GE (fd, 0);
        if (fd >= 0)
        {
            send (fd, "Halvern/\n", 9, MSG_NOSIGNAL);
            EXPECT_EQ (readUntilClosed (fd), "ok\n");
            close (fd);
        }

        EXPECT_FALSE (InstanceChannel::notifyRunningCopy (path, "Halvern", "", boundMs));
    }

    // The child loops for ever, so it is killed and reaped here in every case.
    kill (child, SIGKILL);
    waitpid (child, nullptr, 0);
    // Checked only after the kill, so the child is stopped even when its listener never started.
    EXPECT_EQ (up, '1') << "the other user's listener did not start";
}

//==============================================================================
TEST (SingleInstance, AnotherUserRunsACopyOfTheirOwn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to play another user";

    TempFolder temp;
    // Mode 01777 is world-writable with the sticky bit, so both root and the other user can make
    // their own folders in it.
    ASSERT_EQ (chmod (temp.path.c_str(), 01777), 0);
    ScopedEnv xdg ("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv tmpdir ("TMPDIR", temp.path.c_str());

    Received received;
    // Root's copy takes the lock in its own folder and becomes the only copy.
    SingleInstance ours ("HalvernTest", received.handler());
    ASSERT_EQ (ours.getRole(), SingleInstance::Role::onlyCopy) << ours.getProblem();

    const pid_t child = fork();

    if (child == 0)
    {
        if (setgid (nobody) != 0 || setuid (nobody) != 0)
            _exit (3);

        std::string error;
        // The other user's folder is expected inside the same TMPDIR, named with its own user id.
        const auto folder = InstanceLock::findUserFolder ("HalvernTest", error);
        if (folder != temp / "HalvernTest-65534")
            _exit (2);

        // The child holding its own lock shows root's running copy does not stop another user.
        InstanceLock lock (folder + "/HalvernTest.lock");
        _exit (lock.getState() == InstanceLock::State::held ? 0 : 1);
    }

    ASSERT_GT (child, 0);
    EXPECT_EQ (waitForChild (child), 0) << "1: lock not held, 2: not its own folder, 3: could not become nobody";
}

//==============================================================================
TEST (SingleInstance, AKilledCopyLeavesNothingThatStopsTheNextStart)
{
    TempFolder runtime;
    ScopedEnv xdg ("XDG_RUNTIME_DIR", runtime.path.c_str());
    const auto lockPath = runtime / "Halvern.lock";
    const auto socketPath = runtime / "Halvern.socket";

    // A copy in another process: holds the lock, listens, never answers.
    int ready[2];
    // The pipe reports whether the child holds the lock and has its socket open.
    ASSERT_EQ (pipe (ready), 0);
    const pid_t child = fork();

    if (child == 0)
    {
        InstanceLock lock (lockPath);
        std::string error;
        // The child reports up only with both the lock held and a listening socket; it never
        // accepts, so connections get no answer.
        const bool up = lock.getState() == InstanceLock::State::held
                     && InstanceChannel::openListeningSocket (socketPath, error) >= 0;
        const char status = up ? '1' : '0';
        [[maybe_unused]] const auto n = write (ready[1], &status, 1);
        // pause keeps the process, and with it the lock, alive until SIGKILL.
        for (;;)
            pause();
    }

    ASSERT_GT (child, 0);
    close (ready[1]);
    char status = 0;
    ASSERT_EQ (read (ready[0], &status, 1), 1);
    close (ready[0]);
    ASSERT_EQ (status, '1');

    {
        Received received;
        // The lock held by the child makes this one anotherCopy; the scope destroys it before the
        // child is killed.
        SingleInstance second ("Halvern", received.handler());
        EXPECT_EQ (second.getRole(), SingleInstance::Role::anotherCopy);
    }

    // SIGKILL gives the child no chance to remove its socket file, as the next assertion confirms.
    ASSERT_EQ (kill (child, SIGKILL), 0);
    int childStatus = 0;
    ASSERT_EQ (waitpid (child, &childStatus, 0), child);
    ASSERT_TRUE (juce::File (socketPath).exists()) << "the killed copy's socket file is left";

    Received received;
    // Once the process is gone its lock no longer counts, and the leftover socket file does not
    // stop this start: onlyCopy with no problem.
    SingleInstance next ("Halvern", received.handler());
    EXPECT_EQ (next.getRole(), SingleInstance::Role::onlyCopy);
    EXPECT_TRUE (next.getProblem().isEmpty()) << next.getProblem();

    // A later start of the same user reaches it through the replaced socket.
    Received unused;
    // A further start sees next's lock and becomes anotherCopy.
    SingleInstance later ("Halvern", unused.handler());
    ASSERT_EQ (later.getRole(), SingleInstance::Role::anotherCopy);

    std::atomic<bool> done { false }, answered { false };
    // Same helper-thread pattern as notifyWhilePumping, using the SingleInstance's own notify.
    std::thread start ([&] { answered = later.notifyRunningCopy ("again"); done = true; });
    EXPECT_TRUE (pumpUntil ([&] { return done.load(); }));
    start.join();
    EXPECT_TRUE (answered);
    // The message reached next's handler and not the later copy's own.
    EXPECT_EQ (received.lines.joinIntoString ("|"), "again");
    EXPECT_TRUE (unused.lines.isEmpty());
}

TEST (SingleInstance, WithoutAnyUsableFolderTheProgramRunsUnguarded)
{
    TempFolder temp;
    ScopedEnv xdg ("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv tmpdir ("TMPDIR", temp.path.c_str());
    // Something that is no folder where the private folder would go.
    ASSERT_TRUE (juce::File (temp / ("HalvernTest-" + std::to_string (geteuid()))).replaceWithText ("x"));

    Received received;
    // Neither copy can take a lock, so both run side by side.
    SingleInstance first ("HalvernTest", received.handler());
    SingleInstance second ("HalvernTest", received.handler());

    for (auto* s : { &first, &second })
    {
        EXPECT_EQ (s->getRole(), SingleInstance::Role::unguarded);
        EXPECT_TRUE (s->getProblem().contains ("not a private folder")) << s->getProblem();
        // An unguarded copy has no running copy to notify and reports false.
        EXPECT_FALSE (s->notifyRunningCopy ({}));
    }
}
