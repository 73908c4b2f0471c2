/*
 * Exercises ControlImageStrip from raw PNG bytes to painted pixels. readFrameSize walks the chunks
 * after the signature and takes frame_w and frame_h from tEXt chunks; hand-built byte vectors test
 * it against lying lengths, cut buffers and odd numbers. decodeStrip turns PNG data into a record
 * with an image and a frame size, and getNumFrames counts how many frames fit. Strips built from a
 * resource id share one decoded image through a cache with a use count. drawFrame scales one frame
 * into an area, and ParamControlStatic paints its frame or solid blue.
 */
#include "tests/ui_controls/UiTestSupport.h"

#include "framework/EmbeddedResources.h"
#include "ui/controls/ControlImageStrip.h"
#include "ui/controls/ParamControl.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>

using cmn::ControlImageStrip;

namespace
{
// Most significant byte first, as PNG stores chunk lengths: 13 becomes 00 00 00 0D.
void putBigEndian (std::vector<unsigned char>& out, juce::uint32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back ((unsigned char) (v >> shift));
}

// A chunk as the walker sees it: length, type, data and a 4-byte CRC (not checked).
void putChunk (std::vector<unsigned char>& out, const char* type, const std::string& data,
               juce::uint32 length = UINT32_MAX)
{
    // UINT32_MAX as the length means "use the data's true size"; an explicit length lets a case
    // write a header that lies about its data.
    putBigEndian (out, length == UINT32_MAX ? (juce::uint32) data.size() : length);
    out.insert (out.end(), type, type + 4);
    out.insert (out.end(), data.begin(), data.end());
    out.insert (out.end(), 4, 0);
}

std::vector<unsigned char> signature()
{
    return { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
}

std::string text (const char* keyword)
{
    // Appends one zero byte, which ends the text inside the chunk's data.
    return std::string (keyword) + std::string (1, '\0');
}

struct WalkCase
{
    const char* name;
    std::vector<unsigned char> bytes;
    size_t size; // bytes the walker may read; the rest lies outside its buffer
    // The sizes the walker must report; -1 means the output was left untouched.
    int width, height;
};

std::vector<WalkCase> walkCases()
{
    std::vector<WalkCase> cases;
    // The size defaults to the whole vector; a smaller one models a buffer that ends early.
    const auto add = [&] (const char* name, std::vector<unsigned char> b, int w, int h, size_t size = SIZE_MAX)
    {
        const auto n = size == SIZE_MAX ? b.size() : size;
        cases.push_back ({ name, std::move (b), n, w, h });
    };

    {
        auto b = signature();
        putChunk (b, "IHDR", std::string (13, '\0'));
        putChunk (b, "tEXt", text ("frame_w=54"));
        putChunk (b, "tEXt", text ("frame_h=27"));
        putChunk (b, "IDAT", "x");
        add ("valid", b, 54, 27);
    }
    {
        auto b = signature();
        putChunk (b, "tEXt", "frame_w=64"); // no zero byte: the text runs to the chunk's end
        putChunk (b, "tEXt", text ("frame_h=-3"));
        add ("no terminator, negative", b, 64, -3);
    }
    {
        auto b = signature();
        // Worked size: 8 signature bytes, 4 + 4 + 11 + 4 = 23 for the first chunk, then the second
        // chunk's 8-byte header and the 8 data bytes "frame_h=", so w is read and h stays -1.
        putChunk (b, "tEXt", text ("frame_w=64"));
        putChunk (b, "tEXt", text ("frame_h=64"));
        // The size ends inside the second chunk's data: its "64" lies outside the buffer.
        add ("truncated", b, 64, -1, 8 + 23 + 8 + 8);
    }
    {
        auto b = signature();
        putChunk (b, "tEXt", text ("frame_w=64"));
        // The second chunk claims 4000 bytes, far past the buffer's end, so it is not read; the
        // first chunk still gives w.
        putChunk (b, "tEXt", text ("frame_h=64"), 4000);
        add ("oversized length", b, 64, -1);
    }
    {
        auto b = signature();
        // A length this close to 2^32 wraps around when added to an offset held in 32 bits; with
        // it, neither size may be read.
        putChunk (b, "tEXt", text ("frame_w=64"), 0xFFFFFFF8u);
        putChunk (b, "tEXt", text ("frame_h=64"));
        add ("length near 2^32", b, -1, -1);
    }
    {
        auto b = signature();
        putChunk (b, "tEXt", text ("frame_w=0"));
        putChunk (b, "tEXt", text ("frame_h=0"));
        add ("zero size", b, 0, 0);
    }
    {
        auto b = signature();
        // An image without tEXt chunks leaves both sizes untouched.
        putChunk (b, "IHDR", std::string (13, '\0'));
        putChunk (b, "IDAT", "x");
        putChunk (b, "IEND", "");
        add ("no chunks", b, -1, -1);
    }
    {
        auto b = signature();
        // Chunks after the first IDAT are not read, so a frame size placed there is ignored.
        putChunk (b, "IDAT", "x");
        putChunk (b, "tEXt", text ("frame_w=64"));
        add ("text after image data", b, -1, -1);
    }
    {
        auto b = signature();
        // Text without digits reads as 0, a number too large for int reads as INT_MAX, and an
        // empty tEXt chunk is passed over.
        putChunk (b, "tEXt", text ("frame_w=abc"));
        putChunk (b, "tEXt", text ("frame_h=99999999999"));
        putChunk (b, "tEXt", "");
        add ("no digits, huge, empty", b, 0, INT_MAX);
    }
    {
        auto b = signature();
        // One altered signature byte makes the walker read nothing.
        b[1] = 'X';
        putChunk (b, "tEXt", text ("frame_w=64"));
        add ("not a PNG", b, -1, -1);
    }
    {
        auto b = signature();
        putChunk (b, "tEXt", text ("frame_w=64"));
        // The buffer ends right after the signature, before any chunk.
        add ("signature only", b, -1, -1, 8);
    }
    {
        auto b = signature();
        putChunk (b, "tEXt", text ("frame_w=64"));
        // Only six of the first chunk's eight header bytes lie inside the buffer.
        add ("header cut", b, -1, -1, 8 + 6);
    }
    return cases;
}
} // namespace

TEST (ImageStrip, ChunkWalkerReadsFrameSizesAndNothingOutsideItsBytes)
{
    for (const auto& c : walkCases())
    {
        // Exactly `size` bytes of their own, so a sanitizer sees any read past them.
        const auto buffer = std::make_unique<unsigned char[]> (juce::jmax ((size_t) 1, c.size));
        std::memcpy (buffer.get(), c.bytes.data(), c.size);

        int w = -1, h = -1;
        ControlImageStrip::readFrameSize (buffer.get(), c.size, w, h);
        EXPECT_EQ (w, c.width) << c.name;
        EXPECT_EQ (h, c.height) << c.name;
    }

    int w = -1, h = -1;
    // A null buffer with a nonzero size leaves the outputs untouched.
    ControlImageStrip::readFrameSize (nullptr, 100, w, h);
    EXPECT_EQ (w, -1);
}

TEST (ImageStrip, DecodedStripsCountTheirFrames)
{
    // 108 x 54 holds two 54 x 54 frames side by side; 54 x 162 holds three stacked.
    juce::Image sideBySide (juce::Image::ARGB, 108, 54, true);
    juce::Image stacked (juce::Image::ARGB, 54, 162, true);

    struct Case
    {
        const char* name;
        const juce::Image& image;
        juce::StringArray keywords;
        int frameWidth, frameHeight, frames;
    };

    // Without a usable size the whole image is one frame; a zero or negative value falls back to
    // the image's own width or height, so "zero width only" gives 54 x 54 and three frames, while
    // a frame wider than the image keeps its size and fits zero times.
    const Case cases[] = {
        { "horizontal", sideBySide, { "frame_w=54", "frame_h=54" }, 54, 54, 2 },
        { "vertical", stacked, { "frame_w=54", "frame_h=54" }, 54, 54, 3 },
        { "no chunks: one frame", stacked, {}, 54, 162, 1 },
        { "zero size is not given", stacked, { "frame_w=0", "frame_h=0" }, 54, 162, 1 },
        { "zero width only", stacked, { "frame_w=0", "frame_h=54" }, 54, 54, 3 },
        { "negative size", sideBySide, { "frame_w=-54", "frame_h=54" }, 108, 54, 1 },
        { "frame wider than the image", sideBySide, { "frame_w=200", "frame_h=54" }, 200, 54, 0 },
    };

    for (const auto& c : cases)
    {
        const auto png = uitest::pngWithTextChunks (c.image, c.keywords);
        const auto record = ControlImageStrip::decodeStrip (77, png.data(), png.size());

        ASSERT_TRUE (record.image != nullptr && record.image->isValid()) << c.name;
        EXPECT_EQ (record.frameWidth, c.frameWidth) << c.name;
        EXPECT_EQ (record.frameHeight, c.frameHeight) << c.name;
        EXPECT_EQ (ControlImageStrip::getNumFrames (&record), c.frames) << c.name;
    }

    const unsigned char garbage[] = { 0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5, 6 };
    // Sizes 0, 4 and the full ten bytes: an empty buffer, a bare signature and a signature
    // followed by bytes that are not PNG all give no image and zero frames.
    for (size_t size : { (size_t) 0, (size_t) 4, sizeof (garbage) })
    {
        const auto record = ControlImageStrip::decodeStrip (77, garbage, size);
        EXPECT_FALSE (record.image != nullptr && record.image->isValid()) << size;
        EXPECT_EQ (ControlImageStrip::getNumFrames (&record), 0);
    }
}

TEST (ImageStrip, ResourceStripsReadTheirFrameSizes)
{
    // The embedded knob strip has 64 x 64 frames, 127 of them; the LED strip has two frames 54
    // pixels wide.
    const ControlImageStrip knob (cmn::ResourceId::knobStrip, {}, {});
    ASSERT_TRUE (knob.hasImage());
    EXPECT_EQ (knob.stripImage->frameWidth, 64);
    EXPECT_EQ (knob.stripImage->frameHeight, 64);
    EXPECT_EQ (knob.getNumFrames(), 127);

    const ControlImageStrip led (cmn::ResourceId::powerLedStrip, {}, {});
    ASSERT_TRUE (led.hasImage());
    EXPECT_EQ (led.stripImage->frameWidth, 54);
    EXPECT_EQ (led.getNumFrames(), 2);

    // Only the uncompressed pictures 2 to 6 are strips; the switch picture,
    // fonts and unknown numbers give no image.
    for (int id : { cmn::ResourceId::bypassSwitch, cmn::ResourceId::regularFont, 7, -1, 0 })
    {
        // Ids with no strip give a strip without image or frames, and they register no use in the
        // cache.
        const ControlImageStrip none (id, {}, {});
        EXPECT_FALSE (none.hasImage()) << id;
        EXPECT_EQ (none.stripImage, nullptr) << id;
        EXPECT_EQ (none.getNumFrames(), 0) << id;
        EXPECT_EQ (ControlImageStrip::getUseCount (id), 0) << id;
    }
}

TEST (ImageStrip, StripsOfOneResourceShareOneImageWhileAnyLives)
{
    constexpr int id = cmn::ResourceId::knobStrip;
    // Precondition: no strip of this resource is alive, so the counts below start from zero.
    ASSERT_EQ (ControlImageStrip::getUseCount (id), 0);

    juce::Image firstDecoded;
    {
        auto a = std::make_unique<ControlImageStrip> (id, juce::Rectangle<double> (0.1, 0.2, 0.3, 0.4), juce::Rectangle<int> (0, -27, 64, 64));
        auto b = std::make_unique<ControlImageStrip> (id, juce::Rectangle<double>(), juce::Rectangle<int>());
        ASSERT_TRUE (a->hasImage() && b->hasImage());
        // Both strips point at one decoded image.
        EXPECT_EQ (a->stripImage->image, b->stripImage->image);
        EXPECT_EQ (ControlImageStrip::getUseCount (id), 2);
        EXPECT_TRUE (ControlImageStrip::isCached (id));
        EXPECT_EQ (a->relativeBounds, juce::Rectangle<double> (0.1, 0.2, 0.3, 0.4));
        EXPECT_EQ (a->imageBounds, juce::Rectangle<int> (0, -27, 64, 64));
        // Keeps a reference to the first decode's pixels after both strips are gone.
        firstDecoded = *a->stripImage->image;

        // Destroying one strip lowers the count but keeps the cache entry.
        a.reset();
        EXPECT_EQ (ControlImageStrip::getUseCount (id), 1);
        EXPECT_TRUE (ControlImageStrip::isCached (id));
        // The survivor keeps its image.
        EXPECT_EQ (b->getNumFrames(), 127);
    }

    // With the last strip gone, the entry leaves the cache.
    EXPECT_EQ (ControlImageStrip::getUseCount (id), 0);
    EXPECT_FALSE (ControlImageStrip::isCached (id));

    // The next strip decodes the resource again (the old pixels are still held here).
    const ControlImageStrip c (id, {}, {});
    ASSERT_TRUE (c.hasImage());
    // firstDecoded still holds the old pixels, so a new decode cannot reuse their memory; a
    // different pixel pointer proves that the resource was decoded again.
    EXPECT_NE (c.stripImage->image->getPixelData(), firstDecoded.getPixelData());
    EXPECT_EQ (ControlImageStrip::getUseCount (id), 1);
}

namespace
{
// Fills with black first, so pixels the callback leaves alone read as black.
juce::Image paintSoftware (int w, int h, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    paint (g);
    return image;
}
} // namespace

TEST (ImageStrip, DrawsTheChosenFrameFittedAndShifted)
{
    // A horizontal strip of a red and a green frame, given to a strip by hand.
    juce::Image pair (juce::Image::ARGB, 20, 10, true);
    {
        juce::Graphics g (pair);
        g.setColour (juce::Colours::red);
        g.fillRect (0, 0, 10, 10);
        g.setColour (juce::Colours::lime);
        g.fillRect (10, 0, 10, 10);
    }
    const auto png = uitest::pngWithTextChunks (pair, { "frame_w=10", "frame_h=10" });

    // The image bounds shift the frame by -2 frame pixels vertically; id 0 gives no image, so the
    // decoded pair is set in by hand.
    ControlImageStrip strip (0, {}, { 0, -2, 10, 10 });
    strip.stripImage = std::make_unique<ControlImageStrip::StripImage> (ControlImageStrip::decodeStrip (-77, png.data(), png.size()));
    ASSERT_EQ (strip.getNumFrames(), 2);

    // Area 40 x 60: scale 4, the 40 x 40 frame centred at y = 10, then 2 frame pixels (8) up.
    const auto image = paintSoftware (40, 60, [&] (juce::Graphics& g) { strip.drawFrame (g, 1, { 0.0f, 0.0f, 40.0f, 60.0f }); });
    // Frame 1 is the lime one; shifted 8 px up from y = 10, it covers rows 2 to 41, so row 1 stays
    // black while rows 3 and 40 are lime.
    EXPECT_EQ (image.getPixelAt (20, 1), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (20, 3), juce::Colours::lime);
    EXPECT_EQ (image.getPixelAt (20, 40), juce::Colours::lime);
    EXPECT_EQ (image.getPixelAt (20, 43), juce::Colours::black);

    // Frame indices outside 0..1, the int extremes included, draw nothing.
    for (int frame : { -1, 2, INT_MIN, INT_MAX })
    {
        const auto nothing = paintSoftware (40, 60, [&] (juce::Graphics& g) { strip.drawFrame (g, frame, { 0.0f, 0.0f, 40.0f, 60.0f }); });
        EXPECT_EQ (nothing.getPixelAt (20, 20), juce::Colours::black) << frame;
    }
}

TEST (ImageStrip, ControlPaintsItsFrameOrSolidBlue)
{
    cmn::ParamControlStatic led (nullptr, new ControlImageStrip (cmn::ResourceId::powerLedStrip, {}, { 0, 0, 54, 54 }));
    led.setSize (54, 54);
    // A control with a strip is not opaque, so pixels it does not paint stay transparent.
    EXPECT_FALSE (led.isOpaque());

    // No frame chosen yet: solid blue.
    EXPECT_EQ (led.createComponentSnapshot (led.getLocalBounds()).getPixelAt (27, 27), juce::Colours::blue);

    led.frameIndex = 1;
    // Row 30 compares the LED's lit and dark frames; the lit one must be brighter by more than
    // 0.3.
    const auto on = led.createComponentSnapshot (led.getLocalBounds()).getPixelAt (27, 30);
    led.frameIndex = 0;
    const auto off = led.createComponentSnapshot (led.getLocalBounds()).getPixelAt (27, 30);
    EXPECT_GT (on.getPerceivedBrightness(), off.getPerceivedBrightness() + 0.3f);
    EXPECT_NE (on, juce::Colours::blue);

    led.frameIndex = 2; // beyond the strip: nothing is drawn over the transparent snapshot
    EXPECT_EQ (led.createComponentSnapshot (led.getLocalBounds()).getPixelAt (27, 27).getAlpha(), 0);

    // bypassSwitch gives a strip without an image, so even a chosen frame falls back to solid
    // blue.
    cmn::ParamControlStatic broken (nullptr, new ControlImageStrip (cmn::ResourceId::bypassSwitch, {}, {}));
    broken.setSize (10, 10);
    broken.frameIndex = 0;
    EXPECT_EQ (broken.createComponentSnapshot (broken.getLocalBounds()).getPixelAt (5, 5), juce::Colours::blue);

    cmn::ParamControlStatic bare (nullptr, nullptr);
    // A control without any strip reports itself as opaque.
    EXPECT_TRUE (bare.isOpaque());
}
