#pragma once

#include <string>

namespace cmn
{

/*  The per-user single-instance lock: a file in the user's runtime folder held
    with flock() for the life of the object. The kernel drops the lock when the
    holding process ends, however it ends, so a killed copy never blocks the
    next start. The descriptor is close-on-exec, so programs we start (a
    browser through xdg-open) do not keep the lock after we are gone.

    Plain POSIX, no JUCE: usable before the runtime is up and in a forked child.
    Not thread-safe: one thread owns an instance.
*/
class InstanceLock
{
public:
    enum class State
    {
        held,           // this object holds the lock
        heldElsewhere,  // another open of the file (another process) holds it
        unavailable     // no lock could be made; getError says why
    };

    explicit InstanceLock (const std::string& lockFilePath);
    ~InstanceLock();

    State getState() const noexcept { return state; }
    const std::string& getError() const noexcept { return error; }

    // The user's own folder for the lock file and the start channel:
    // $XDG_RUNTIME_DIR when it is a folder of this user closed to others,
    // otherwise "<appName>-<uid>" in $TMPDIR (or /tmp), created for this user
    // (mode 0700) and
    // used only when it is the user's own and closed to others. Empty when
    // neither can be used; error then says why.
    static std::string findUserFolder (const std::string& appName, std::string& error);

    // True when path is a folder (not a link) owned by this process's user
    // that nobody else can enter or write.
    static bool isPrivateFolder (const std::string& path);

private:
    int fd = -1;
    State state = State::unavailable;
    std::string error;

    InstanceLock (const InstanceLock&) = delete;
    InstanceLock& operator= (const InstanceLock&) = delete;
};

} // namespace cmn
