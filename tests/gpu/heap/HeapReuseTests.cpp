// Mesa's software rasteriser frees megabytes of 64 KB blocks after each frame on the
// render thread and takes them again on the next. Once the editor's renderer manager
// exists, memory freed like that stays in the heap: taking it again costs no page
// faults (each one costs the render thread a trip into the kernel).

#include "gpu/Render3DManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

#include <sys/resource.h>

TEST (HeapReuse, MemoryFreedOnAFrameIsTakenAgainWithoutPageFaults)
{
    juce::Component editor; // never on screen: no GL context is needed for this
    editor.setSize (100, 100);
    juce::Render3DManager manager (editor);

    long faults = -1;
    std::thread frameThread ([&faults] {
        constexpr size_t blockSize = 64 * 1024;
        std::vector<void*> held (64);
        auto takeAndTouch = [&] {
            for (auto& p : held)
            {
                p = std::malloc (blockSize);
                std::memset (p, 1, blockSize);
            }
        };
        auto release = [&] {
            for (auto it = held.rbegin(); it != held.rend(); ++it)
                std::free (*it);
        };
        takeAndTouch(); // one frame
        release();

        rusage before {}, after {};
        getrusage (RUSAGE_THREAD, &before);
        takeAndTouch(); // the next
        getrusage (RUSAGE_THREAD, &after);
        release();
        faults = after.ru_minflt - before.ru_minflt;
    });
    frameThread.join();

    std::cout << faults << " page faults taking the 4 MB again" << std::endl;
    EXPECT_GE (faults, 0);
    EXPECT_LT (faults, 64) << "one per page would be 1024";
}
