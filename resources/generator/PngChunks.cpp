/*
 * Builds and edits PNG byte streams chunk by chunk. encodePng hands an image to JUCE's PNG
 * encoder, and insertTextKeywords copies such a stream while splicing tEXt chunks in directly
 * after IHDR. encodePalettePng quantises an image itself and writes the signature, IHDR, PLTE, an
 * optional tRNS, one IDAT and IEND. Every chunk written here goes through writeChunk, which frames
 * the data with a big-endian length, the four-letter type and the CRC from chunkCrc.
 */
#include "PngChunks.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

namespace halvern::generator
{
namespace
{
// The eight bytes every PNG stream starts with; encodePalettePng writes them and
// insertTextKeywords checks for them.
const unsigned char pngSignature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

void putBigEndian32 (juce::MemoryOutputStream& out, juce::uint32 v)
{
    const unsigned char b[4] = { (unsigned char) (v >> 24), (unsigned char) (v >> 16),
                                 (unsigned char) (v >> 8), (unsigned char) v };
    out.write (b, 4);
}

// Reads four bytes most significant first; the caller must already know that four bytes are
// available at p.
juce::uint32 getBigEndian32 (const unsigned char* p)
{
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3];
}

// The length counts only the data, while the CRC covers type and data but not the length. IEND
// with size 0 comes out as 12 bytes: a zero length, the type and its CRC.
void writeChunk (juce::MemoryOutputStream& out, const char* type, const void* data, size_t size)
{
    putBigEndian32 (out, (juce::uint32) size);
    out.write (type, 4);
    if (size > 0)
        out.write (data, size);
    putBigEndian32 (out, chunkCrc (type, data, size));
}

// Follows the PNG keyword rule: 1 to 79 bytes, each 32-126 or 161-255, with no leading or trailing
// space.
bool isValidKeyword (const std::string& k)
{
    if (k.empty() || k.size() > 79 || k.front() == ' ' || k.back() == ' ')
        return false;
    for (unsigned char c : k)
        if (c < 32 || (c > 126 && c < 161))
            return false;
    return true;
}
} // namespace

juce::uint32 chunkCrc (const char* type, const void* data, size_t size)
{
    uLong crc = crc32 (0L, Z_NULL, 0);
    crc = crc32 (crc, reinterpret_cast<const Bytef*> (type), 4);
    // Skipping the call for empty data keeps IEND's null pointer away from zlib.
    if (size > 0)
        crc = crc32 (crc, static_cast<const Bytef*> (data), (uInt) size);
    return (juce::uint32) crc;
}

juce::MemoryBlock encodePng (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, out))
        return {};
    return out.getMemoryBlock();
}

juce::MemoryBlock insertTextKeywords (const juce::MemoryBlock& png, const std::vector<std::string>& keywords)
{
    const auto* bytes = static_cast<const unsigned char*> (png.getData());
    const size_t size = png.getSize();
    // 33 bytes is the smallest stream holding the signature plus a whole IHDR chunk (4 length, 4
    // type, 13 data, 4 CRC), and IHDR's type must sit at offset 12.
    if (size < 8 + 25 || std::memcmp (bytes, pngSignature, 8) != 0 || std::memcmp (bytes + 12, "IHDR", 4) != 0)
        return {};

    // The 12 covers IHDR's length, type and CRC fields, so the usual 13-byte IHDR ends at 33.
    const size_t ihdrEnd = 8 + 12 + getBigEndian32 (bytes + 8);
    if (ihdrEnd > size)
        return {};

    juce::MemoryOutputStream out;
    out.write (bytes, ihdrEnd);
    // Keywords are checked while writing, so one bad keyword discards the whole result, even after
    // earlier ones went out.
    for (const auto& k : keywords)
    {
        if (! isValidKeyword (k))
            return {};
        std::string data = k;
        data.push_back ('\0'); // keyword terminator, then an empty text
        writeChunk (out, "tEXt", data.data(), data.size());
    }
    // Later chunks are copied byte for byte, so their CRCs stay valid.
    out.write (bytes + ihdrEnd, size - ihdrEnd);
    return out.getMemoryBlock();
}

juce::MemoryBlock encodePalettePng (const juce::Image& source)
{
    const juce::Image image = source.convertedToFormat (juce::Image::ARGB);
    const int w = image.getWidth(), h = image.getHeight();
    if (w <= 0 || h <= 0)
        return {};

    // Un-premultiplied RGBA of every pixel.
    const size_t count = (size_t) w * (size_t) h;
    std::vector<juce::uint32> rgba (count);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            rgba[(size_t) y * (size_t) w + (size_t) x] = ((juce::uint32) c.getRed() << 24) | ((juce::uint32) c.getGreen() << 16)
                                                         | ((juce::uint32) c.getBlue() << 8) | c.getAlpha();
        }

    // Coarsen the colours until at most 256 buckets remain; each bucket's
    // palette entry is the mean of its members.
    std::vector<size_t> indexOf (count);
    std::vector<std::array<double, 5>> sums; // r, g, b, a, count
    // Each pass clears the low dropBits bits of every channel and stops at the first pass with 256
    // or fewer buckets. For example, at dropBits 3 the mask is 0xf8, so red values 0x9b and 0x9f
    // both become 0x98.
    for (int dropBits = 0; dropBits <= 6; ++dropBits)
    {
        std::map<juce::uint32, size_t> bucketOf;
        sums.clear();
        const juce::uint32 mask = 0xffu & ~((1u << dropBits) - 1u);
        const juce::uint32 fullMask = (mask << 24) | (mask << 16) | (mask << 8) | mask;
        for (size_t i = 0; i < count; ++i)
        {
            const auto p = rgba[i];
            // Fully transparent pixels share one entry whatever their colour.
            const juce::uint32 key = (p & 0xff) == 0 ? 0u : (p & fullMask) | 1u;
            auto it = bucketOf.find (key);
            if (it == bucketOf.end())
            {
                // Bucket numbers follow the first appearance of each key in row-major order and
                // serve as palette indices.
                it = bucketOf.emplace (key, sums.size()).first;
                sums.push_back ({ 0, 0, 0, 0, 0 });
            }
            indexOf[i] = it->second;
            auto& s = sums[it->second];
            s[0] += (p >> 24) & 0xff;
            s[1] += (p >> 16) & 0xff;
            s[2] += (p >> 8) & 0xff;
            s[3] += p & 0xff;
            s[4] += 1;
        }
        if (sums.size() <= 256)
            break;
    }
    // Even at dropBits 6 there can be 257 buckets, namely 256 keys of four levels per channel plus
    // the transparent one.
    if (sums.size() > 256)
        return {};

    std::vector<unsigned char> plte, trns;
    for (const auto& s : sums)
    {
        for (size_t c = 0; c < 3; ++c)
            plte.push_back ((unsigned char) juce::jlimit (0, 255, juce::roundToInt (s[c] / s[4])));
        trns.push_back ((unsigned char) juce::jlimit (0, 255, juce::roundToInt (s[3] / s[4])));
    }
    // tRNS may stop at the last entry that is not opaque.
    while (! trns.empty() && trns.back() == 255)
        trns.pop_back();

    // Scanlines with filter type 0, then zlib.
    std::vector<unsigned char> raw;
    // Each row is one filter byte followed by w index bytes. An index fits in a byte because at
    // most 256 buckets survive.
    raw.reserve ((size_t) (w + 1) * (size_t) h);
    for (int y = 0; y < h; ++y)
    {
        raw.push_back (0);
        for (int x = 0; x < w; ++x)
            raw.push_back ((unsigned char) indexOf[(size_t) y * (size_t) w + (size_t) x]);
    }
    // compressBound is zlib's worst-case output size, so compress2 has room; zsize then shrinks to
    // the bytes actually written.
    uLongf zsize = compressBound ((uLong) raw.size());
    std::vector<unsigned char> z (zsize);
    if (compress2 (z.data(), &zsize, raw.data(), (uLong) raw.size(), Z_BEST_COMPRESSION) != Z_OK)
        return {};
    z.resize (zsize);

    juce::MemoryOutputStream out;
    out.write (pngSignature, 8);
    unsigned char ihdr[13] = {};
    const juce::uint32 dims[2] = { (juce::uint32) w, (juce::uint32) h };
    for (int i = 0; i < 2; ++i)
        for (int b = 0; b < 4; ++b)
            ihdr[i * 4 + b] = (unsigned char) (dims[i] >> (24 - 8 * b));
    ihdr[8] = 8;  // bit depth
    ihdr[9] = 3;  // palette
    ihdr[10] = 0; // deflate
    ihdr[11] = 0; // adaptive filtering
    ihdr[12] = 0; // no interlace
    writeChunk (out, "IHDR", ihdr, sizeof (ihdr));
    // PLTE must precede tRNS and IDAT; it holds three bytes per bucket.
    writeChunk (out, "PLTE", plte.data(), plte.size());
    if (! trns.empty())
        writeChunk (out, "tRNS", trns.data(), trns.size());
    writeChunk (out, "IDAT", z.data(), z.size());
    writeChunk (out, "IEND", nullptr, 0);
    return out.getMemoryBlock();
}
} // namespace halvern::generator
