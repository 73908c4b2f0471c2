/*
 * Settles the role in the constructor: find the user folder, try the lock, and open the channel
 * only once the lock is held. Each failure records its reason in problem and leaves the role as it
 * stood, so a folder or lock failure stays unguarded while a channel failure stays onlyCopy.
 */
#include "standalone/SingleInstance.h"

namespace cmn
{

SingleInstance::SingleInstance (const juce::String& appName, InstanceChannel::Handler onLaterStart)
    : name (appName.toStdString())
{
    std::string error;
    folder = InstanceLock::findUserFolder (name, error);

    if (folder.empty())
    {
        problem = error;
        return;
    }

    lock = std::make_unique<InstanceLock> (folder + "/" + name + ".lock");

    switch (lock->getState())
    {
        case InstanceLock::State::heldElsewhere:
            role = Role::anotherCopy;
            return;

        case InstanceLock::State::unavailable:
            problem = lock->getError();
            return;

        case InstanceLock::State::held:
            break;
    }

    role = Role::onlyCopy;
    // Made only after the lock is held, since opening the channel unlinks any old socket file.
    channel = std::make_unique<InstanceChannel> (socketPath(), appName, std::move (onLaterStart));

    if (! channel->isListening())
        problem = channel->getError();
}

bool SingleInstance::notifyRunningCopy (const juce::String& commandLine) const
{
    // Any role but anotherCopy gives false at once without touching the socket.
    return role == Role::anotherCopy
        && InstanceChannel::notifyRunningCopy (socketPath(), name, commandLine.toStdString(), notifyTimeoutMs);
}

} // namespace cmn
