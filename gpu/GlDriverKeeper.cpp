/*
 * In an address-sanitizer build, lists the loaded modules whose path contains "_dri.so" and
 * reopens each one so that it stays mapped until exit. In any other build the function compiles to
 * an empty body.
 */
#include "gpu/GlDriverKeeper.h"

#if defined(__SANITIZE_ADDRESS__)
 #include <cstring>
 #include <dlfcn.h>
 #include <link.h>
 #include <string>
 #include <vector>
#endif

namespace cmn
{
void keepGlDriverLoadedForLeakCheck()
{
#if defined(__SANITIZE_ADDRESS__)
    std::vector<std::string> drivers;

    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* out)
                     {
                         const char* name = info->dlpi_name;
                         if (name != nullptr && std::strstr (name, "_dri.so") != nullptr)
                             static_cast<std::vector<std::string>*> (out)->emplace_back (name);
                         // Returning 0 keeps the iteration going over every loaded module.
                         return 0;
                     },
                     &drivers);

    // Outside the iteration, which holds the loader's lock. The handles are never closed.
    for (const auto& d : drivers)
        dlopen (d.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}
} // namespace cmn
