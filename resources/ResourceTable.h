#pragma once

#include <cstddef>

// The table of numbered resources compiled into the program. The bytes are
// generated at build time from the files under resources/ (see
// resources/CMakeLists.txt); nothing is read from disk at run time.
//
// Thread safety: everything here is constant data, readable from any thread.

namespace halvern::resources
{
// One stored byte sequence. When storedSize equals fullSize the bytes are the
// resource itself; otherwise they are a zlib stream (header, deflate data,
// Adler-32) that inflates to exactly fullSize bytes.
struct EmbeddedBlob
{
    const unsigned char* data;
    std::size_t storedSize;
    std::size_t fullSize;
};

struct EmbeddedResource
{
    int id;
    const EmbeddedBlob* blob;
};

// The entry for id, or nullptr when no resource has that identifier.
const EmbeddedResource* findResource (int id) noexcept;

// Every entry, sorted by identifier.
const EmbeddedResource* resourcesBegin() noexcept;
const EmbeddedResource* resourcesEnd() noexcept;
} // namespace halvern::resources
