/*
 * Checks the embedded resource table and the direct asset accessors against a hand-written list of
 * expected resources. Each row of expectedResources drives one parameterised test, which looks the
 * id up with findEmbeddedResource, loads it with loadEmbeddedResource and then checks it by kind.
 * PNGs are walked chunk by chunk with readPng and decoded by JUCE. Fonts must be TrueType files
 * that JUCE names Roboto, and SVGs must parse and have drawable bounds. Further tests cover the
 * table's order, unknown ids, how a caller's block is resized or kept, and damaged zlib streams
 * through the DamagedStream fixture.
 */
#include "framework/EmbeddedResources.h"
#include "resources/Assets.h"
#include "resources/ResourceTable.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace
{
// Picks which checks run after loading: only png rows are compared byte for byte with the stored
// data, while font and svg rows must be zlib-compressed.
enum class Kind { png, font, svg };

// One row of the table. Fields left out of an aggregate initialiser keep their defaults, so { 3,
// Kind::png, 100, 100 } means an RGBA PNG with no frame keywords.
struct Expected
{
    int id;
    Kind kind;
    int width = 0, height = 0;   // PNG pixel size
    int colourType = 6;          // PNG colour type: 6 RGBA, 2 RGB, 3 palette
    int frameW = 0, frameH = 0;  // "frame_w=" / "frame_h=" keywords, 0 = none
    bool recolouredIcon = false; // SVG drawn in black, recoloured by the buttons
};

// The order matters, because TableHoldsExactlyTheValidIdentifiers compares these ids in sequence
// with the table. { 2, Kind::png, 54, 108, 6, 54, 54 } is a strip of 108 / 54 = 2 frames. SVG rows
// pass zeros for the positional fields only to reach recolouredIcon; colourType is checked only
// for PNGs.
const Expected expectedResources[] = {
    { 2, Kind::png, 54, 108, 6, 54, 54 },
    { 3, Kind::png, 100, 100 },
    { 4, Kind::png, 64, 8128, 6, 64, 64 },
    { 5, Kind::png, 1628, 623 },
    { 6, Kind::png, 512, 512 },
    { 64000, Kind::font },
    { 64001, Kind::font },
    { 64008, Kind::svg },
    { 64009, Kind::svg, 0, 0, 0, 0, 0, true },
    { 64010, Kind::svg, 0, 0, 0, 0, 0, true },
    { 64011, Kind::svg, 0, 0, 0, 0, 0, true },
    { 64012, Kind::svg, 0, 0, 0, 0, 0, true },
    { 64013, Kind::png, 134, 128 },
    { 64014, Kind::svg, 0, 0, 0, 0, 0, true },
    { 64015, Kind::svg, 0, 0, 0, 0, 0, true },
    { 64016, Kind::svg, 0, 0, 0, 0, 0, true },
    { 64017, Kind::svg, 0, 0, 0, 0, 0, true },
    { 64018, Kind::svg, 0, 0, 0, 0, 0, true },
    { 64019, Kind::svg, 0, 0, 0, 0, 0, true },
    { 64020, Kind::svg, 0, 0, 0, 0, 0, true },
    { 64021, Kind::svg, 0, 0, 0, 0, 0, true },
    { 64022, Kind::svg, 0, 0, 0, 0, 0, true },
    { 64023, Kind::svg, 0, 0, 0, 0, 0, true },
    { 64024, Kind::svg, 0, 0, 0, 0, 0, true },
    { 64025, Kind::svg, 0, 0, 0, 0, 0, true },
    { 64026, Kind::svg, 0, 0, 0, 0, 0, true },
    { 64027, Kind::svg, 0, 0, 0, 0, 0, true },
    { 64028, Kind::svg, 0, 0, 0, 0, 0, true },
    { 64029, Kind::svg, 0, 0, 0, 0, 0, true },
    { 64030, Kind::svg, 0, 0, 0, 0, 0, true },
    { 64031, Kind::svg },
    { 64032, Kind::svg },
    { 64033, Kind::png, 134, 128, 3 },
};

// gtest finds this overload next to Expected and prints "resource <id>" in failure messages
// instead of the struct's raw bytes.
void PrintTo (const Expected& e, std::ostream* os) { *os << "resource " << e.id; }

// PNG stores lengths and sizes big-endian, so bytes 00 00 00 0D give 13. The caller must make sure
// four bytes are readable at p.
juce::uint32 be32 (const unsigned char* p)
{
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3];
}

// What a PNG's bytes say, read chunk by chunk (CRCs checked).
struct PngInfo
{
    bool valid = false;
    int width = 0, height = 0, bitDepth = 0, colourType = -1;
    std::vector<std::string> textKeywordsBeforeIdat;
    std::string error;
};

// Each chunk is a 4-byte length, a 4-byte type, the body and a 4-byte CRC over type and body,
// hence the 12 bytes of overhead added to len. The first structural or CRC error returns at once
// with valid false.
PngInfo readPng (const void* data, size_t size)
{
    static const unsigned char sig[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    PngInfo info;
    const auto* b = static_cast<const unsigned char*> (data);
    if (size < 8 || std::memcmp (b, sig, 8) != 0)
    {
        info.error = "no PNG signature";
        return info;
    }
    size_t pos = 8;
    bool seenIdat = false, seenEnd = false;
    // Stops once fewer than 12 bytes remain; any leftover bytes then fail the pos == size test
    // below.
    while (pos + 12 <= size)
    {
        const size_t len = be32 (b + pos);
        if (pos + 12 + len > size)
        {
            info.error = "chunk runs past the end";
            return info;
        }
        const std::string type (reinterpret_cast<const char*> (b + pos + 4), 4);
        const unsigned char* body = b + pos + 8;
        // crc32 with a null buffer yields zlib's initial value; the second call covers the type
        // and body, and the result must equal the word stored just after the body.
        uLong crc = crc32 (0L, Z_NULL, 0);
        crc = crc32 (crc, b + pos + 4, (uInt) (4 + len));
        if ((juce::uint32) crc != be32 (body + len))
        {
            info.error = "bad CRC in " + type;
            return info;
        }
        // An IHDR whose length is not 13 is skipped, which leaves width at 0 and makes the result
        // invalid.
        if (type == "IHDR" && len == 13)
        {
            info.width = (int) be32 (body);
            info.height = (int) be32 (body + 4);
            info.bitDepth = body[8];
            info.colourType = body[9];
        }
        else if (type == "tEXt" && ! seenIdat)
        {
            // A tEXt body is a keyword, a zero byte, then the text; only the keyword is kept, and
            // a body with no zero byte counts wholly as keyword.
            const auto* zero = static_cast<const unsigned char*> (std::memchr (body, 0, len));
            info.textKeywordsBeforeIdat.emplace_back (reinterpret_cast<const char*> (body),
                                                      zero != nullptr ? (size_t) (zero - body) : len);
        }
        else if (type == "IDAT")
            seenIdat = true;
        else if (type == "IEND")
        {
            seenEnd = true;
            // Moves past IEND so that the pos == size test can spot bytes after the end chunk.
            pos += 12 + len;
            break;
        }
        pos += 12 + len;
    }
    info.valid = seenIdat && seenEnd && pos == size && info.width > 0;
    if (! info.valid && info.error.empty())
        info.error = "missing IDAT/IEND or trailing bytes";
    return info;
}

// Distinct ARGB values in the rectangle, deduplicated by the set; the tests demand at least 24 to
// rule out a flat fill.
int countColours (const juce::Image& image, int x0, int y0, int w, int h)
{
    std::set<juce::uint32> colours;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return (int) colours.size();
}

// Frames are stacked vertically, so frame n covers rows n*fh to n*fh+fh-1. With fh = 64, frames 0
// and 1 compare rows 0–63 with rows 64–127, over the first fw columns only.
bool sameRegion (const juce::Image& image, int frameA, int frameB, int fw, int fh)
{
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x)
            if (image.getPixelAt (x, frameA * fh + y) != image.getPixelAt (x, frameB * fh + y))
                return false;
    return true;
}

// Every "#rrggbb" colour named in an SVG text, upper-cased.
std::set<std::string> hexColours (const juce::String& text)
{
    std::set<std::string> found;
    const auto s = text.toStdString();
    // A match needs '#' plus exactly six hex digits, not followed by a letter or digit. So "#abc"
    // and an eight-digit value are left out, and "#ffffff" and "#FFFFFF" count once.
    for (size_t i = s.find ('#'); i != std::string::npos; i = s.find ('#', i + 1))
    {
        // Fewer than seven characters remain from i, so no later '#' can hold a full colour
        // either.
        if (i + 7 > s.size())
            break;
        std::string hex = s.substr (i + 1, 6);
        const bool allHex = std::all_of (hex.begin(), hex.end(), [] (char c) { return std::isxdigit ((unsigned char) c) != 0; });
        const bool ends = i + 7 == s.size() || ! std::isalnum ((unsigned char) s[i + 7]);
        if (allHex && ends)
        {
            for (auto& c : hex)
                c = (char) std::toupper ((unsigned char) c);
            found.insert (hex);
        }
    }
    return found;
}

class EveryResource : public ::testing::TestWithParam<Expected>
{
};

TEST_P (EveryResource, LoadsWithItsSizeAndContent)
{
    const auto& e = GetParam();
    cmn::EmbeddedResourceData stored;
    // The lookup gives the raw stored bytes with storedSize and fullSize; the load must produce
    // exactly fullSize bytes.
    ASSERT_TRUE (cmn::findEmbeddedResource (e.id, stored));

    juce::MemoryBlock block;
    ASSERT_TRUE (cmn::loadEmbeddedResource (e.id, block));
    ASSERT_EQ (block.getSize(), stored.fullSize);
    ASSERT_GT (block.getSize(), 0u);

    if (e.kind == Kind::png)
    {
        // PNG is stored as it is.
        EXPECT_EQ (stored.storedSize, stored.fullSize);
        // Uncompressed, so the loaded block must equal the stored bytes exactly.
        EXPECT_EQ (std::memcmp (block.getData(), stored.data, stored.fullSize), 0);

        const auto info = readPng (block.getData(), block.getSize());
        ASSERT_TRUE (info.valid) << info.error;
        EXPECT_EQ (info.width, e.width);
        EXPECT_EQ (info.height, e.height);
        EXPECT_EQ (info.bitDepth, 8);
        EXPECT_EQ (info.colourType, e.colourType);

        std::vector<std::string> wanted;
        // Strips must carry exactly frame_w and frame_h, in that order, before the image data, and
        // other PNGs none. For id 4 that is frame_w=64 and frame_h=64, giving 8128 / 64 = 127
        // frames.
        if (e.frameW > 0)
            wanted = { "frame_w=" + std::to_string (e.frameW), "frame_h=" + std::to_string (e.frameH) };
        EXPECT_EQ (info.textKeywordsBeforeIdat, wanted);

        // Decodes, and is a picture rather than a flat fill.
        const auto image = juce::ImageFileFormat::loadFrom (block.getData(), block.getSize());
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), e.width);
        EXPECT_EQ (image.getHeight(), e.height);
        // For a strip only the first frame is counted, since every frame alone should be a
        // picture.
        const int fh = e.frameH > 0 ? e.frameH : e.height;
        EXPECT_GE (countColours (image, 0, 0, e.width, fh), 24);

        // Frames of a strip differ from their neighbours.
        if (e.frameH > 0)
        {
            // Runs for height / frameH frames, comparing each one with the one before it.
            for (int f = 1; f < e.height / e.frameH; ++f)
                ASSERT_FALSE (sameRegion (image, f - 1, f, e.frameW, e.frameH)) << "frame " << f;
        }
    }
    else
    {
        // Fonts and SVG are zlib streams that inflate to the full size.
        EXPECT_LT (stored.storedSize, stored.fullSize);
        const auto* z = static_cast<const unsigned char*> (stored.data);
        // The low nibble of the first byte must be 8 (deflate), and the first two bytes read as a
        // big-endian number must be a multiple of 31, as zlib headers require.
        EXPECT_EQ (z[0] & 0x0f, 8) << "deflate method";
        EXPECT_EQ (((z[0] << 8) | z[1]) % 31, 0) << "zlib header check";
    }

    if (e.kind == Kind::font)
    {
        const auto* b = static_cast<const unsigned char*> (block.getData());
        // 00 01 00 00 is the version tag that opens a TrueType font.
        EXPECT_EQ (b[0], 0x00);
        EXPECT_EQ (b[1], 0x01);
        EXPECT_EQ (b[2], 0x00);
        EXPECT_EQ (b[3], 0x00);
        auto typeface = juce::Typeface::createSystemTypefaceFor (block.getData(), block.getSize());
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), "Roboto");
        // Id 64000 must be the Regular face, and any other font id the Bold face.
        EXPECT_EQ (typeface->getStyle(), e.id == 64000 ? "Regular" : "Bold");
    }

    if (e.kind == Kind::svg)
    {
        const auto text = block.toString();
        juce::XmlDocument doc (text);
        auto root = doc.getDocumentElement();
        ASSERT_NE (root, nullptr) << doc.getLastParseError();
        EXPECT_TRUE (root->hasTagName ("svg"));
        auto drawable = juce::Drawable::createFromSVG (*root);
        ASSERT_NE (drawable, nullptr);
        EXPECT_FALSE (drawable->getDrawableBounds().isEmpty());

        // Button icons are drawn in black only, so every state colour takes
        // the whole icon; the dialog icon and the drawings carry colours.
        const auto colours = hexColours (text);
        // Recoloured icons may name only black; every other SVG must name at least three distinct
        // colours.
        if (e.recolouredIcon)
            EXPECT_EQ (colours, std::set<std::string> { "000000" });
        else
            EXPECT_GE (colours.size(), 3u);
    }
}

// Names each instance after its id, such as id64009, instead of its index.
std::string nameOf (const ::testing::TestParamInfo<Expected>& p) { return "id" + std::to_string (p.param.id); }

INSTANTIATE_TEST_SUITE_P (Table, EveryResource, ::testing::ValuesIn (expectedResources), nameOf);

TEST (EmbeddedResources, TableHoldsExactlyTheValidIdentifiers)
{
    std::vector<int> ids;
    // Walks the table's pointer range in order, so both order and membership are compared.
    for (auto* r = halvern::resources::resourcesBegin(); r != halvern::resources::resourcesEnd(); ++r)
        ids.push_back (r->id);
    std::vector<int> wanted;
    for (const auto& e : expectedResources)
        wanted.push_back (e.id);
    EXPECT_EQ (ids, wanted);
}

TEST (EmbeddedResources, InvalidIdentifiersLeaveTheBlockUntouched)
{
    // Covers the gaps next to valid ids (1, 7, 64002–64007, 64034, 63999) and values outside the
    // range (0, -1).
    for (int id : { 1, 7, 64002, 64003, 64004, 64005, 64006, 64007, 64034, -1, 0, 8, 63999 })
    {
        juce::MemoryBlock block (123);
        for (size_t i = 0; i < block.getSize(); ++i)
            block[i] = (char) (i * 7 + 1);
        const juce::MemoryBlock before (block);

        EXPECT_FALSE (cmn::loadEmbeddedResource (id, block)) << id;
        EXPECT_EQ (block, before) << id;

        cmn::EmbeddedResourceData info;
        EXPECT_FALSE (cmn::findEmbeddedResource (id, info)) << id;
    }
}

// A compressed load into a larger block writes the inflated bytes at its start and leaves the
// block's size and the rest of its bytes alone.
TEST (EmbeddedResources, LargerBlockKeepsItsSizeForCompressedResources)
{
    juce::MemoryBlock fresh;
    ASSERT_TRUE (cmn::loadEmbeddedResource (64009, fresh));
    // Makes sure 5000 really exceeds the icon, so the tail check below has bytes to test.
    ASSERT_LT (fresh.getSize(), 5000u);

    juce::MemoryBlock block (5000);
    block.fillWith (0xAB);
    ASSERT_TRUE (cmn::loadEmbeddedResource (64009, block));
    ASSERT_EQ (block.getSize(), 5000u);
    EXPECT_EQ (std::memcmp (block.getData(), fresh.getData(), fresh.getSize()), 0);
    EXPECT_TRUE (juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) fresh.getSize())
                     .trimStart()
                     .startsWith ("<?xml"));
    for (size_t i = fresh.getSize(); i < block.getSize(); ++i)
        ASSERT_EQ ((unsigned char) block[i], 0xAB) << i;
}

// An uncompressed load sets a 1 MiB block to the resource's exact size rather than keeping it.
TEST (EmbeddedResources, UncompressedResourceSetsTheExactSize)
{
    juce::MemoryBlock block (1 << 20);
    block.fillWith (0x55);
    ASSERT_TRUE (cmn::loadEmbeddedResource (2, block));
    cmn::EmbeddedResourceData info;
    ASSERT_TRUE (cmn::findEmbeddedResource (2, info));
    EXPECT_EQ (block.getSize(), info.fullSize);
    EXPECT_EQ (std::memcmp (block.getData(), info.data, info.fullSize), 0);
}

TEST (EmbeddedResources, EveryLoadInflatesAgainIntoTheCallersBlock)
{
    juce::MemoryBlock a, b;
    ASSERT_TRUE (cmn::loadEmbeddedResource (64000, a));
    ASSERT_TRUE (cmn::loadEmbeddedResource (64000, b));
    EXPECT_EQ (a, b);
    // Each load fills its own block, so the two results are equal but never share storage.
    EXPECT_NE (a.getData(), b.getData());
}

// Copies the stored bytes of font 64000 into a writable vector so tests can damage them and load
// through loadEmbeddedResourceData, with good as the intact reference.
class DamagedStream : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (cmn::findEmbeddedResource (64000, original));
        bytes.assign (static_cast<const unsigned char*> (original.data),
                      static_cast<const unsigned char*> (original.data) + original.storedSize);
        ASSERT_TRUE (cmn::loadEmbeddedResource (64000, good));
    }

    bool load (juce::MemoryBlock& out, size_t storedSize)
    {
        // fullSize stays the intact one, while storedSize may be cut short.
        cmn::EmbeddedResourceData d { bytes.data(), storedSize, original.fullSize };
        return cmn::loadEmbeddedResourceData (d, out);
    }

    cmn::EmbeddedResourceData original;
    std::vector<unsigned char> bytes;
    juce::MemoryBlock good;
};

TEST_F (DamagedStream, CorruptDeflateDataReturnsFalse)
{
    // Inverts 64 bytes in the middle of the deflate data.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
        bytes[i] = (unsigned char) ~bytes[i];
    juce::MemoryBlock out;
    EXPECT_FALSE (load (out, bytes.size()));
}

TEST_F (DamagedStream, BadHeaderReturnsFalse)
{
    // A zero first byte makes the compression method 0 instead of 8.
    bytes[0] = 0x00;
    juce::MemoryBlock out;
    EXPECT_FALSE (load (out, bytes.size()));
}

TEST_F (DamagedStream, TruncatedStreamKeepsWhatWasInflatedAndTheRestOfTheBlock)
{
    juce::MemoryBlock out (original.fullSize);
    out.fillWith (0xAB);
    EXPECT_FALSE (load (out, bytes.size() / 2));
    ASSERT_EQ (out.getSize(), original.fullSize);
    // Relies on half of the stream inflating to at least 1000 bytes; the last byte still holding
    // the filler shows nothing was written past the inflated part.
    EXPECT_EQ (std::memcmp (out.getData(), good.getData(), 1000), 0);
    EXPECT_EQ ((unsigned char) out[out.getSize() - 1], 0xAB);
}

TEST (Assets, DirectAssetsHaveTheirFormatAndSize)
{
    // Assets hand out data and size directly, with no table lookup or inflation.
    const auto font = halvern::assets::robotoRegularTtf();
    ASSERT_GT (font.size, 4u);
    EXPECT_EQ (std::memcmp (font.data, "\x00\x01\x00\x00", 4), 0);
    auto typeface = juce::Typeface::createSystemTypefaceFor (font.data, font.size);
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Roboto");
    EXPECT_EQ (typeface->getStyle(), "Regular");

    // The regular face of the look-and-feel is the same font.
    juce::MemoryBlock regular;
    ASSERT_TRUE (cmn::loadEmbeddedResource (64000, regular));
    // The table's regular font must be byte for byte the same as this asset.
    EXPECT_EQ (regular, juce::MemoryBlock (font.data, font.size));

    struct Png { halvern::assets::Asset asset; int w, h, colourType; };
    const Png pngs[] = {
        { halvern::assets::faderThumbHorizontalPng(), 63, 74, 6 },
        { halvern::assets::faderThumbVerticalPng(), 94, 38, 6 },
        { halvern::assets::levelBarHorizontalPng(), 540, 14, 2 },
        { halvern::assets::levelBarVerticalPng(), 14, 540, 2 },
    };
    for (const auto& p : pngs)
    {
        const auto info = readPng (p.asset.data, p.asset.size);
        ASSERT_TRUE (info.valid) << info.error;
        EXPECT_EQ (info.width, p.w);
        EXPECT_EQ (info.height, p.h);
        EXPECT_EQ (info.bitDepth, 8);
        EXPECT_EQ (info.colourType, p.colourType);
        const auto image = juce::ImageFileFormat::loadFrom (p.asset.data, p.asset.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_GE (countColours (image, 0, 0, p.w, p.h), 24);
    }
}

TEST (Assets, LevelBarsRampFromQuietToLoud)
{
    const auto h = halvern::assets::levelBarHorizontalPng();
    const auto v = halvern::assets::levelBarVerticalPng();
    const auto hi = juce::ImageFileFormat::loadFrom (h.data, h.size);
    const auto vi = juce::ImageFileFormat::loadFrom (v.data, v.size);
    ASSERT_TRUE (hi.isValid() && vi.isValid());
    // Loud end is red, quiet end is not; the vertical bar is the horizontal one turned (quiet at the bottom).
    // Column 536 is a lit segment (every sixth column is a darker gap).
    const auto loud = hi.getPixelAt (536, 7), quiet = hi.getPixelAt (0, 7);
    EXPECT_GT (loud.getRed(), 200);
    EXPECT_LT (loud.getGreen(), 100);
    EXPECT_LT (quiet.getRed(), 100);
    // The vertical bar is the horizontal one turned: horizontal (i, j) maps to vertical (j, 539 -
    // i). So column 0, the quiet end, becomes row 539 at the bottom. The test samples every 37th
    // column and every 3rd row.
    for (int i = 0; i < 540; i += 37)
        for (int j = 0; j < 14; j += 3)
            ASSERT_EQ (hi.getPixelAt (i, j), vi.getPixelAt (j, 539 - i)) << i << "," << j;
}
} // namespace
