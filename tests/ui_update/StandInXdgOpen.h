/*
 * Makes a fresh temp folder with a bin directory, writes an executable shell script named xdg-open
 * into it and puts that directory first on PATH; destruction restores PATH and deletes the folder.
 * The script writes its arguments to record.part and then renames that file to record, so
 * waitForArguments, which waits for the record file, never reads a half-written one.
 * waitForArguments deletes the record after reading it, so each call expects one new launch.
 */
#pragma once

#include "tests/gpu/GlTestSupport.h"

#include <cstdlib>
#include <cstring>

// Puts a stand-in "xdg-open" first on PATH that writes each argument it gets,
// NUL-terminated, to a record file.
class StandInXdgOpen
{
public:
    StandInXdgOpen()
    {
        // getNonexistentChildFile gives a folder name not yet taken, so a leftover folder from an
        // earlier run is not reused.
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("halvern-launcher-test", {});
        root.createDirectory();
        binDir = root.getChildFile ("bin");
        binDir.createDirectory();
        record = root.getChildFile ("record");

        const auto script = binDir.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\n"
                                "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" + record.getFullPathName() + ".part\"\n"
                                "mv \"" + record.getFullPathName() + ".part\" \"" + record.getFullPathName() + "\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);

        const char* oldPath = std::getenv ("PATH");
        savedPath = oldPath != nullptr ? oldPath : "";
        ::setenv ("PATH", (binDir.getFullPathName() + ":" + savedPath).toRawUTF8(), 1);
    }

    ~StandInXdgOpen()
    {
        ::setenv ("PATH", savedPath.toRawUTF8(), 1);
        root.deleteRecursively();
    }

    // The arguments of the one call, once it has been recorded.
    juce::StringArray waitForArguments()
    {
        // The wait's result is ignored. After a timeout the record is missing and an empty list
        // comes back, which the callers' size checks catch.
        gputest::pumpUntil ([this] { return record.existsAsFile(); }, 30000);
        juce::MemoryBlock bytes;
        record.loadFileAsData (bytes);
        record.deleteFile();

        juce::StringArray args;
        const auto* p = static_cast<const char*> (bytes.getData());
        const auto* end = p + bytes.getSize();
        while (p < end)
        {
            // Each argument ends in the NUL written by the script's printf, and bytes after the
            // last NUL are dropped; "a\0b\0" gives "a" and "b".
            const auto* zero = static_cast<const char*> (std::memchr (p, 0, (size_t) (end - p)));
            if (zero == nullptr)
                break;
            args.add (juce::String::fromUTF8 (p, (int) (zero - p)));
            p = zero + 1;
        }
        return args;
    }

    bool wasCalled() const { return record.existsAsFile(); }

    juce::File root, binDir, record;
    juce::String savedPath;
};
