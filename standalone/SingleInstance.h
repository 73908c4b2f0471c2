#pragma once

#include "standalone/InstanceChannel.h"
#include "standalone/InstanceLock.h"

#include <memory>

namespace cmn
{

/*  One running copy per user: the instance lock and, for the copy that holds
    it, the channel on which later starts reach it. Both live in the user's own
    folder (InstanceLock::findUserFolder), so other users run copies of their own.
    Message thread only.
*/
class SingleInstance
{
public:
    enum class Role
    {
        onlyCopy,      // holds the lock (and listens, unless getProblem says otherwise)
        anotherCopy,   // a copy of this user runs: tell it and go
        unguarded      // no lock could be made: run anyway; getProblem says why
    };

    // onLaterStart runs on the message thread when a later start reaches us.
    SingleInstance (const juce::String& appName, InstanceChannel::Handler onLaterStart);

    Role getRole() const noexcept { return role; }
    const juce::String& getProblem() const noexcept { return problem; }

    // anotherCopy: asks the running copy to come to the front. True when it answered.
    bool notifyRunningCopy (const juce::String& commandLine) const;

    // Shutting down: later starts are refused at once instead of waiting for
    // an answer that will not come. The lock stays until destruction.
    void stopListening() { channel = nullptr; }

    static constexpr int notifyTimeoutMs = 2000;

private:
    std::string folder, name;
    std::unique_ptr<InstanceLock> lock;
    std::unique_ptr<InstanceChannel> channel;
    Role role = Role::unguarded;
    juce::String problem;

    std::string socketPath() const { return folder + "/" + name + ".socket"; }

    JUCE_DECLARE_NON_COPYABLE (SingleInstance)
};

} // namespace cmn
