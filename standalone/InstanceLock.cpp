#include "standalone/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cmn
{

InstanceLock::InstanceLock (const std::string& lockFilePath)
{
    fd = ::open (lockFilePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (fd < 0)
    {
        error = "cannot open " + lockFilePath + ": " + std::strerror (errno);
        return;
    }

    int result;
    do result = ::flock (fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);

    if (result == 0)
    {
        state = State::held;
        return;
    }

    if (errno == EWOULDBLOCK)
        state = State::heldElsewhere;
    else
        error = "cannot lock " + lockFilePath + ": " + std::strerror (errno);

    ::close (fd);
    fd = -1;
}

InstanceLock::~InstanceLock()
{
    // Closing the only descriptor of the open file releases the lock. The file
    // stays: removing it would race a start that has just opened it.
    if (fd >= 0)
        ::close (fd);
}

bool InstanceLock::isPrivateFolder (const std::string& path)
{
    struct stat st {};
    return ::lstat (path.c_str(), &st) == 0
        && S_ISDIR (st.st_mode)
        && st.st_uid == ::geteuid()
        && (st.st_mode & 077) == 0;
}

std::string InstanceLock::findUserFolder (const std::string& appName, std::string& error)
{
    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
    {
        std::string folder (runtime);

        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();

        if (isPrivateFolder (folder))
            return folder;
    }

    std::string temp = "/tmp";

    if (const char* tmpdir = std::getenv ("TMPDIR"); tmpdir != nullptr && tmpdir[0] == '/')
        temp = tmpdir;

    const auto fallback = temp + "/" + appName + "-" + std::to_string (::geteuid());

    if (::mkdir (fallback.c_str(), 0700) != 0 && errno != EEXIST)
    {
        error = "cannot create " + fallback + ": " + std::strerror (errno);
        return {};
    }

    // Someone else may have made it first: use it only if it is ours alone.
    if (! isPrivateFolder (fallback))
    {
        error = fallback + " is not a private folder of this user";
        return {};
    }

    return fallback;
}

} // namespace cmn
