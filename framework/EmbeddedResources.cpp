#include "framework/EmbeddedResources.h"

#include "resources/ResourceTable.h"

namespace cmn
{
bool findEmbeddedResource (int resourceId, EmbeddedResourceData& info) noexcept
{
    const auto* r = halvern::resources::findResource (resourceId);
    if (r == nullptr)
        return false;

    info.data = r->blob->data;
    info.storedSize = r->blob->storedSize;
    info.fullSize = r->blob->fullSize;
    return true;
}

bool loadEmbeddedResource (int resourceId, juce::MemoryBlock& out)
{
    EmbeddedResourceData res;
    if (! findEmbeddedResource (resourceId, res))
        return false;

    return loadEmbeddedResourceData (res, out);
}

bool loadEmbeddedResourceData (const EmbeddedResourceData& res, juce::MemoryBlock& out)
{
    if (res.data == nullptr)
        return false;

    if (res.storedSize == res.fullSize)
    {
        out.replaceAll (res.data, res.storedSize);
        return true;
    }

    if (out.getSize() < res.fullSize)
        out.setSize (res.fullSize);

    // The stored bytes are read in place, never copied.
    juce::MemoryInputStream source (res.data, res.storedSize, false);
    juce::GZIPDecompressorInputStream inflater (&source, false,
                                                juce::GZIPDecompressorInputStream::zlibFormat);

    // read() may return less than asked on one call; keep reading until the
    // full size arrives or the stream stops (end or damage).
    auto* dest = static_cast<char*> (out.getData());
    std::size_t done = 0;
    while (done < res.fullSize)
    {
        const auto want = (int) juce::jmin<std::size_t> (res.fullSize - done, 1u << 20);
        const int got = inflater.read (dest + done, want);
        if (got <= 0)
            break;
        done += (std::size_t) got;
    }

    return done == res.fullSize;
}
} // namespace cmn
