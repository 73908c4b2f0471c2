#pragma once

namespace cmn
{
/*  In an address-sanitizer build, keeps the OpenGL driver modules that are loaded now
    (Mesa's "*_dri.so") loaded until the process ends; elsewhere it does nothing.

    Mesa unloads its driver when the last X display using it closes, which happens before
    LeakSanitizer looks at the heap at exit. The blocks the driver still holds then have
    nobody left pointing at them and are reported as leaks, with stacks into a module that
    is gone. Call it while the display is still open (at shutdown, or before a test closes
    its own display). Any thread; it takes the dynamic loader's lock.
*/
void keepGlDriverLoadedForLeakCheck();
} // namespace cmn
